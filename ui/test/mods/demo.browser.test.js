// Demo-mode checks of the catalogue in Chromium: the CurseForge samples, one of them
// downloadable only from the site.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { demoSuite } from '../harness/index.js';
import { openScreen, toasts, waitToast } from '../harness/screen-pages.js';

const ctx = demoSuite();

const card = (page, title) => page.locator('article', { has: page.locator('.mr-title', { hasText: title }) });

test('the site-only CurseForge sample offers its page; its refused download names the site; another installs', async (t) => {
  await ctx.b.run(t, { url: ctx.site.url }, async (page) => {
    await openScreen(page, 'mods', 'demo-survival');
    await page.getByRole('radio', { name: 'CurseForge' }).click();
    const blocked = card(page, 'Deep Dark Atlas').locator('.modbtn');
    await blocked.waitFor();
    assert.equal(await blocked.textContent(), 'Открыть на CurseForge');
    await blocked.click();
    await page.getByText('Здесь откроется ссылка: https://www.curseforge.com/minecraft/mc-mods/deep-dark-atlas').waitFor();

    // Asked to install anyway (as a hit whose flag is not known), the sample refuses it as blocked.
    await page.evaluate(() => {
      const a = window.__OSTREL_DC__.handle.instance;
      const hit = a.state.mr.hits.find((h) => h.title === 'Deep Dark Atlas');
      return a.installHit({ ...hit, allowDistribution: undefined });
    });
    await waitToast(page, 'Deep Dark Atlas: только с сайта CurseForge');
    const refused = (await toasts(page)).find((x) => x.title === 'Deep Dark Atlas: только с сайта CurseForge');
    assert.deepEqual([refused.kind, refused.text], ['info', 'автор разрешил скачивать «Deep Dark Atlas» только с сайта CurseForge. Скачайте файл на сайте и положите его в папку установки.']);
    assert.equal(await page.locator('.toast-info .toast-action').last().textContent(), 'Открыть на CurseForge');

    const other = card(page, 'Builders Toolkit').locator('.modbtn');
    await other.click();
    await page.waitForFunction(() => [...document.querySelectorAll('article')].some((a) => a.textContent.includes('Builders Toolkit') && a.querySelector('.modbtn')?.textContent === 'Установлен ✓'));
    await waitToast(page, 'Builders Toolkit → «Survival with friends»');

    // The installed mark arms on the first click and goes back when the second never comes.
    await other.click();
    await page.waitForFunction(() => [...document.querySelectorAll('.modbtn.is-confirm')].some((b) => b.textContent === 'Удалить?'));
    await page.waitForFunction(() => [...document.querySelectorAll('article')].some((a) => a.textContent.includes('Builders Toolkit') && a.querySelector('.modbtn')?.textContent === 'Установлен ✓'), null, { timeout: 10000 });
    await other.click();
    await other.click();
    await page.waitForFunction(() => [...document.querySelectorAll('article')].some((a) => a.textContent.includes('Builders Toolkit') && a.querySelector('.modbtn')?.textContent === 'Установить'));
    await waitToast(page, 'Мод удалён');
  });
});

test('the play bar counts the mods again after an install and a removal in the catalogue', async (t) => {
  await ctx.b.run(t, { url: ctx.site.url }, async (page) => {
    await openScreen(page, 'mods', 'demo-survival');
    const bar = page.locator('.of-main > footer');
    const count = async () => Number((/(\d+) мод/.exec(await bar.textContent()) || [])[1] || 0);
    // The installed view reads the folder, and the instance list again when its count differs.
    await page.getByRole('tab', { name: /Установленные/ }).click();
    await page.waitForFunction(() => {
      const s = window.__OSTREL_DC__.handle.instance.state;
      const files = (s.instMods || {})['demo-survival'];
      const inst = (s.instances || []).find((i) => i.id === 'demo-survival');
      return files && inst && inst.mods === files.filter((m) => m.enabled).length && /\d+ мод/.test(document.querySelector('.of-main > footer').textContent);
    });
    const before = await count();
    await page.getByRole('tab', { name: 'Каталог' }).click();
    await page.getByRole('radio', { name: 'CurseForge' }).click();
    const btn = card(page, 'Builders Toolkit').locator('.modbtn');
    await btn.click();
    await waitToast(page, 'Builders Toolkit → «Survival with friends»');
    await page.waitForFunction((n) => new RegExp(n + ' мод').test(document.querySelector('.of-main > footer').textContent), before + 1);
    await btn.click();
    await page.locator('.modbtn.is-confirm').waitFor();
    await btn.click();
    await waitToast(page, 'Мод удалён');
    await page.waitForFunction((n) => new RegExp(n + ' мод').test(document.querySelector('.of-main > footer').textContent), before);
  });
});

test('at 1024×640 a search folds the filters: the first result and its install button show without scrolling', async (t) => {
  await ctx.b.run(t, { url: ctx.site.url, viewport: { width: 1024, height: 640 } }, async (page) => {
    await openScreen(page, 'mods', 'demo-survival');
    await page.getByRole('searchbox', { name: 'Поиск по каталогу' }).click();
    await page.keyboard.type('light');
    const btn = card(page, 'Lanternlight').locator('.modbtn');
    await btn.waitFor();
    assert.equal(await page.locator('.of-content').evaluate((el) => el.scrollTop), 0);
    // The button itself is what lies at its centre, above the play bar, once the
    // results have come in and stopped moving.
    // Looked up anew each time: the list is drawn again as the search narrows.
    const free = await page
      .waitForFunction((name) => {
        const el = [...document.querySelectorAll('article')].find((a) => a.textContent.includes(name))?.querySelector('.modbtn');
        if (!el) return false;
        const r = el.getBoundingClientRect();
        const bar = document.querySelector('.of-main > footer').getBoundingClientRect();
        return r.bottom <= bar.top && r.bottom <= window.innerHeight && document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('.modbtn') === el;
      }, 'Lanternlight', { timeout: 60000 })
      .then(() => true, () => false);
    assert.ok(free, 'the install button is in view and uncovered');
    assert.equal(await page.locator('.of-content').evaluate((el) => el.scrollTop), 0);
    assert.equal(await page.getByRole('combobox', { name: 'Сортировка' }).isVisible(), false);
    const fold = page.getByRole('button', { name: 'Фильтры' });
    await fold.click();
    await page.getByRole('combobox', { name: 'Сортировка' }).waitFor();
    assert.equal(await fold.getAttribute('aria-expanded'), 'true');
  });
});
