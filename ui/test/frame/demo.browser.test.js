// The frame in demo mode: every tab's title and subtitle, the veil closing all menus, and
// the window's picture and glass as drawn with and without a GPU.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { act, demoSuite, openDemo } from '../harness/index.js';
import { decodePng } from '../harness/png.js';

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

test('where a GPU draws, the still picture is blurred once: the dim and the glass panels blur live only until the copies of the chosen blur show', async (t) => {
  await ctx.b.run(t, { viewport: { width: 1280, height: 768 } }, async (page) => {
    await ready(page);
    const look = () =>
      page.evaluate(() => {
        const blurOf = (el) => { const cs = getComputedStyle(el); return cs.backdropFilter || cs.webkitBackdropFilter || 'none'; };
        const panel = (el) => (/url\("blob:/.test(getComputedStyle(el).backgroundImage) ? 'copy' : blurOf(el));
        return {
          copy: /^url\("blob:/.test(document.querySelector('.bg-layer').style.backgroundImage),
          dim: blurOf(document.querySelector('.bg-dim')),
          side: panel(document.querySelector('.side')),
          bar: panel(document.querySelector('.titlebar')),
          foot: panel(document.querySelector('.of-bar')),
        };
      });
    const settle = async (want) => {
      let got;
      for (const end = Date.now() + 60000; Date.now() < end;) {
        got = await look();
        if (Object.keys(want).every((k) => got[k] === want[k])) break;
        await page.waitForTimeout(50);
      }
      return got;
    };
    const painted = { copy: true, dim: 'none', side: 'copy', bar: 'copy', foot: 'copy' };
    assert.deepEqual(await settle(painted), painted, 'the picture is shown blurred, and the panels over it show their copies');

    await page.locator('.side .nav', { hasText: 'Настройки' }).click();
    const slider = page.getByRole('slider', { name: 'Размытие (Blur)' });
    await slider.focus();
    await page.keyboard.press('ArrowRight');
    // At once the live blurs of the new value, then their own copies.
    const moved = await look();
    assert.equal(moved.dim, 'blur(9px)');
    assert.equal(moved.copy, false);
    assert.match(moved.side, /^blur\(22px\) saturate\(1\.5\)$/);
    assert.equal(moved.bar, 'blur(16px)');
    assert.equal(moved.foot, moved.side);
    assert.deepEqual(await settle(painted), painted);
    // A colour has nothing to blur once: the panels blur live, and the copies of the
    // picture are let go; the picture again brings new ones.
    const kinds = page.getByRole('radiogroup', { name: 'Готовые фоны' });
    await kinds.getByRole('radio', { name: 'Свой цвет' }).click();
    const colour = await settle({ copy: false, side: moved.side, bar: 'blur(16px)' });
    assert.deepEqual([colour.copy, colour.side, colour.bar, colour.foot], [false, moved.side, 'blur(16px)', moved.side]);
    assert.equal(await act(page, (a) => a.state.glassPainted), null);
    await kinds.getByRole('radio', { name: 'Закат (шейдеры)' }).click();
    assert.deepEqual(await settle(painted), painted);
  });
});

// The panels drawn from their copies look as their live blur of the window's picture:
// a copy out of place, of another blur or not saturated shows here.
test('the glass panels drawn from their copies match their live blur', async (t) => {
  await ctx.b.run(t, { viewport: { width: 1280, height: 768 } }, async (page) => {
    await ready(page);
    const panels = { side: '.glass.side', bar: '.titlebar', foot: '.of-bar' };
    // What the sheets give a panel that shows no copy: an element of the panel's own
    // classes without the painted one (the copies may be shown already).
    const live = await page.evaluate((sel) => Object.fromEntries(Object.entries(sel).map(([k, s]) => {
      const el = document.querySelector(s);
      const probe = document.createElement(el.localName);
      probe.className = [...el.classList].filter((c) => c !== 'is-painted').join(' ');
      el.parentElement.append(probe);
      const blur = getComputedStyle(probe).backdropFilter;
      probe.remove();
      return [k, blur];
    })), panels);
    assert.match(live.side, /blur/);
    await page.waitForFunction((sel) => Object.values(sel).every((s) => document.querySelector(s).classList.contains('is-painted')), panels);
    // Only what shows through the panels is compared: their fills and contents are left
    // out, nothing moves.
    await page.addStyleTag({ content: '*{transition:none!important;animation:none!important} .side > *, .titlebar > *, .of-bar > *{visibility:hidden!important} .side, .titlebar, .of-bar{--glass-fill:transparent!important}' });
    const shot = async () => {
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const out = {};
      for (const [k, s] of Object.entries(panels)) {
        const box = await page.locator(s).boundingBox();
        // Inside the rounded corners and the border.
        const clip = { x: box.x + 16, y: box.y + 2, width: box.width - 32, height: box.height - 4 };
        out[k] = decodePng(await page.screenshot({ clip }));
      }
      return out;
    };
    const copies = await shot();
    await page.addStyleTag({ content: Object.entries(panels).map(([k, s]) => `${s}.is-painted{background:var(--glass-fill)!important;backdrop-filter:${live[k]}!important}`).join('\n') });
    const blurred = await shot();
    for (const k of Object.keys(panels)) {
      const a = copies[k].data, b = blurred[k].data;
      assert.equal(a.length, b.length);
      let sum = 0, worst = 0;
      for (let i = 0; i < a.length; i++) {
        const d = Math.abs(a[i] - b[i]);
        sum += d;
        worst = Math.max(worst, d);
      }
      const mean = sum / a.length;
      assert.ok(mean < 1.5 && worst < 24, `${k}: mean ${mean.toFixed(2)}, worst ${worst}`);
    }
  });
});
