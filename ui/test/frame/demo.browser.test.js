// The frame in demo mode: every tab's title and subtitle, the veil closing all menus, and
// the window's picture and glass as drawn with and without a GPU.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { act, demoSuite, openDemo } from '../harness/index.js';

const ctx = demoSuite();
const ready = (page) => openDemo(page, ctx.site);

const TITLES = [
  ['Игра', null],
  ['Новости', 'Обновления игры и лаунчера'],
  ['Установки', 'Профили версий, загрузчики и папки игры'],
  ['Скины', 'Гардероб и загрузка своих скинов'],
  ['Косметика', 'Плащи, аксессуары и ауры — примерка на 3D-модели'],
  ['Серверы', 'Ваши серверы и прямое подключение'],
  ['Моды и Сборки', /^Устанавливаются в: .+ \(.+\)$/],
  ['Скриншоты', 'Снимки экрана выбранной установки'],
  ['Миры', 'Сохранения и резервные копии'],
];

test('every tab shows its title and subtitle; the active entry is marked', async (t) => {
  await ctx.b.run(t, {}, async (page) => {
    await ready(page);
    const nav = page.locator('nav[aria-label="Разделы лаунчера"] .nav');
    assert.equal(await nav.count(), 9);
    for (let i = 0; i < TITLES.length; i++) {
      const [title, sub] = TITLES[i];
      await nav.nth(i).click();
      await page.locator('.of-header h1', { hasText: title }).waitFor();
      assert.equal(await nav.nth(i).getAttribute('aria-current'), 'page');
      const p = page.locator('.of-header p');
      if (sub === null) assert.equal(await p.count(), 0);
      else if (sub instanceof RegExp) assert.match(await p.textContent(), sub);
      else assert.equal(await p.textContent(), sub);
    }
    await page.locator('.side .nav', { hasText: 'Настройки' }).click();
    await page.locator('.of-header h1', { hasText: 'Настройки' }).waitFor();
    assert.equal(await page.locator('.of-header p').textContent(), 'Фон, графика, система и лаунчер');
    assert.equal(await page.locator('.nav .nbadge', { hasText: 'new' }).count(), 1);
  });
});

test('the veil closes the account menu, the version menu and the bell panel', async (t) => {
  await ctx.b.run(t, {}, async (page) => {
    await ready(page);
    const veil = page.locator('button.menu-veil');
    assert.equal(await veil.count(), 0);
    for (const [open, menu] of [
      ['.acct', '[role="menu"][aria-label="Аккаунты"]'],
      ['.verbtn', '[role="listbox"][aria-label="Версии игры"]'],
      ['.of-header button[aria-label^="Уведомления"]', '.nf-panel'],
    ]) {
      await page.locator(open).click();
      await page.locator(menu).waitFor();
      assert.equal(await veil.getAttribute('aria-label'), 'Закрыть меню');
      await veil.click({ position: { x: 600, y: 300 } });
      await page.locator(menu).waitFor({ state: 'detached' });
      assert.equal(await veil.count(), 0);
    }
    // Opening the version menu closes the account menu.
    await page.locator('.acct').click();
    await page.locator('.verbtn').click({ force: true });
    assert.equal(await page.locator('[role="menu"][aria-label="Аккаунты"]').count(), 0);
    // The background reaches past the edges but the page never scrolls.
    const scroll = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth, document.documentElement.scrollHeight, document.documentElement.clientHeight]);
    assert.equal(scroll[0], scroll[1]);
    assert.equal(scroll[2], scroll[3]);
  });
});

test('menu rows stand above the veil: a version picked from the menu becomes the selected one', async (t) => {
  await ctx.b.run(t, {}, async (page) => {
    await ready(page);
    await page.locator('.verbtn').click();
    const rows = page.locator('[role="listbox"] [role="option"]');
    const last = rows.last();
    const name = (await last.locator('span span').first().textContent()).trim();
    await last.click();
    await page.locator('[role="listbox"]').waitFor({ state: 'detached' });
    assert.equal((await page.locator('.verbtn span span').nth(1).textContent()).trim(), name);
  });
});

test('the model breathes and the halo bobs until "Анимации интерфейса" is switched off', async (t) => {
  await ctx.b.run(t, {}, async (page) => {
    await ready(page);
    await act(page, (a) => a.wearCos('hat', 'halo'));
    await page.locator('.stage .halo-bob').waitFor({ state: 'attached' });
    const moving = () => page.evaluate(() => ['.stage .breathe', '.stage .halo-bob'].map((sel) => {
      const e = document.querySelector(sel);
      return [getComputedStyle(e).animationName, e.getAnimations().filter((x) => x.playState === 'running').length > 0];
    }));
    assert.deepEqual((await moving()).map(([, run]) => run), [true, true]);
    await page.locator('.side .nav', { hasText: 'Настройки' }).click();
    await page.locator('button', { hasText: 'Система и Лаунчер' }).click();
    await page.locator('button[role="switch"]', { hasText: 'Анимации интерфейса' }).click();
    await page.locator('nav .nav', { hasText: 'Игра' }).click();
    await page.locator('.stage .breathe').waitFor({ state: 'attached' });
    assert.deepEqual(await moving(), [['none', false], ['none', false]]);
  });
});

test('Escape closes the dialog on top, else the open menus', async (t) => {
  await ctx.b.run(t, {}, async (page) => {
    await ready(page);
    await page.locator('.side .nav', { hasText: 'Установки' }).click();
    await page.locator('button', { hasText: 'Новая установка' }).click();
    const ni = page.locator('[role="dialog"][aria-label="Новая установка"]');
    await ni.locator('input[aria-label="Название"]').focus();
    await page.keyboard.press('Escape');
    await ni.waitFor({ state: 'detached' });

    // The account menu, then the add dialog opened from it: one Escape each.
    await page.locator('.acct').click();
    const accounts = page.locator('[role="menu"][aria-label="Аккаунты"]');
    await accounts.waitFor();
    await page.keyboard.press('Escape');
    await accounts.waitFor({ state: 'detached' });
    assert.equal(await page.locator('button.menu-veil').count(), 0);
    await page.locator('.acct').click();
    await accounts.locator('button', { hasText: 'Добавить аккаунт' }).click();
    const add = page.locator('[role="dialog"][aria-modal="true"]');
    await add.waitFor();
    await page.keyboard.press('Escape');
    await add.waitFor({ state: 'detached' });
    assert.equal(await act(page, (a) => a.state.tab), 'installs');
  });
});

test('told that no GPU draws, the page blurs its picture once and no surface blurs what is behind it', async (t) => {
  const software = () => Object.defineProperty(window, '__OSTREL_PAINT__', { value: 'software' });
  await ctx.b.run(t, { init: [software], viewport: { width: 1280, height: 768 } }, async (page) => {
    await ready(page);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.paint), 'software');
    // The copy: a blob: picture a quarter of the layer's size (the window and 12 px past each edge).
    const copyWidth = () =>
      page.evaluate(async () => {
        const m = /^url\("(blob:[^"]+)"\)$/.exec(document.querySelector('.bg-layer').style.backgroundImage);
        if (!m) return 0;
        const img = new Image();
        img.src = m[1];
        await img.decode();
        return img.naturalWidth;
      });
    const waitWidth = async (want) => {
      // The copy comes after a decode and a blur, which a loaded machine can take seconds over.
      for (const end = Date.now() + 60000; Date.now() < end && (await copyWidth()) !== want;) await page.waitForTimeout(50);
      assert.equal(await copyWidth(), want);
    };
    await waitWidth(Math.ceil(1304 / 4));
    const blurred = await page.evaluate(() =>
      [...document.querySelectorAll('*')].filter((el) => {
        const cs = getComputedStyle(el);
        return (cs.backdropFilter && cs.backdropFilter !== 'none') || (cs.webkitBackdropFilter && cs.webkitBackdropFilter !== 'none');
      }).map((el) => el.className),
    );
    assert.deepEqual(blurred, []);
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.bg-layer')).filter), 'none');
    // A new window size gets its own copy once the size has settled.
    await page.setViewportSize({ width: 1024, height: 640 });
    await waitWidth(Math.ceil(1048 / 4));
  });
});

test('where a GPU draws, nothing is blurred by the page: the dim and the glass panels blur live and follow the slider at once', async (t) => {
  await ctx.b.run(t, { viewport: { width: 1280, height: 768 } }, async (page) => {
    await ready(page);
    const look = () =>
      page.evaluate(() => {
        const blurOf = (el) => { const cs = getComputedStyle(el); return cs.backdropFilter || cs.webkitBackdropFilter || 'none'; };
        return {
          picture: document.querySelector('.bg-layer').style.backgroundImage,
          dim: blurOf(document.querySelector('.bg-dim')),
          side: blurOf(document.querySelector('.side')),
          bar: blurOf(document.querySelector('.titlebar')),
          foot: blurOf(document.querySelector('.of-bar')),
          copy: window.__OSTREL_DC__.handle.instance.state.bgPainted,
        };
      });
    const first = await look();
    // The chosen picture itself, not a copy of it.
    assert.match(first.picture, /^url\("\/assets\/img\/[\w-]+\.webp"\)$/);
    assert.equal(first.dim, 'blur(8px)');
    assert.match(first.side, /^blur\(22px\) saturate\(1\.5\)$/);
    assert.equal(first.bar, 'blur(16px)');
    assert.equal(first.foot, first.side);
    assert.equal(first.copy, null);

    await page.locator('.side .nav', { hasText: 'Настройки' }).click();
    const slider = page.getByRole('slider', { name: 'Размытие (Blur)' });
    await slider.focus();
    await page.keyboard.press('ArrowRight');
    const moved = await look();
    assert.deepEqual(moved, { ...first, dim: 'blur(9px)' });
    // Nor is a copy made later, once the value has settled.
    await page.waitForTimeout(1000);
    assert.deepEqual(await look(), moved);
  });
});
