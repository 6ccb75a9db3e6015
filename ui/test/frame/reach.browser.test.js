// Every control a player sees can be reached, at the window's usual size and its least,
// in the demo: each screen, each menu with its items, each dialog, and a dialog's header
// while a toast shows. Clicks are a person's: each waits until its control is the one hit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { demoSuite, openDemo } from '../harness/index.js';
import { seenWhole, sideways, unreachable } from '../harness/reach.js';

const ctx = demoSuite();
const SIZES = [{ width: 1280, height: 768 }, { width: 1024, height: 640 }];
const SCREENS = ['Игра', 'Новости', 'Установки', 'Скины', 'Косметика', 'Серверы', 'Моды и Сборки', 'Скриншоты', 'Миры'];
const TOP_DIALOG = '[role="dialog"][aria-modal="true"]';

async function go(page, name) {
  await page.locator('.side .nav', { hasText: name }).first().click();
  await page.locator('.of-header h1', { hasText: name }).waitFor();
}

const contentAt = (page) => page.locator('.of-content').evaluate((e) => [e.scrollLeft, e.scrollTop]);

for (const viewport of SIZES) {
  const size = `${viewport.width}×${viewport.height}`;

  test(`${size}: every screen opens at its top and each of its controls is the one hit at its centre`, async (t) => {
    await ctx.b.run(t, { viewport }, async (page) => {
      await openDemo(page, ctx.site);
      const seen = {};
      const check = async (what) => {
        assert.deepEqual(await contentAt(page), [0, 0], `${what} opens at its top`);
        seen[what] = await unreachable(page);
        seen[what].push(...(await sideways(page, '.of-content')));
      };
      for (const name of SCREENS) {
        await go(page, name);
        await check(name);
      }
      // The installed content of a modded install.
      await page.locator('.verbtn').click();
      await page.locator('[role="option"]', { hasText: 'Fabric 1.21.4' }).click();
      await go(page, 'Моды и Сборки');
      await page.getByRole('tab', { name: /^Установленные/ }).click();
      seen['Моды и Сборки'].push(...(await unreachable(page)));
      await go(page, 'Настройки');
      for (const sub of ['Кастомизация фона', 'Игра и Графика', 'Система и Лаунчер']) {
        await page.getByRole('tab', { name: sub }).click();
        seen[sub] = await unreachable(page);
      }
      assert.deepEqual(Object.entries(seen).filter(([, v]) => v.length), []);
    });
  });

  test(`${size}: the items of every menu can be clicked; the installs menu closes on Escape and on a click outside`, async (t) => {
    await ctx.b.run(t, { viewport }, async (page) => {
      await openDemo(page, ctx.site);
      const missed = {};
      for (const [open, menu] of [['.acct', '[role="menu"][aria-label="Аккаунты"]'], ['.verbtn', '[role="listbox"][aria-label="Версии игры"]']]) {
        await page.locator(open).click();
        await page.locator(menu).waitFor();
        missed[menu] = await unreachable(page, { scope: menu });
        await page.keyboard.press('Escape');
        await page.locator(menu).waitFor({ state: 'detached' });
      }
      await go(page, 'Установки');
      const buttons = page.locator('button[aria-label^="Действия с «"]');
      const n = await buttons.count();
      assert.ok(n >= 3, `${n} install cards`);
      for (let i = 0; i < n; i++) {
        const label = await buttons.nth(i).getAttribute('aria-label');
        const menu = `[role="menu"][aria-label="${label}"]`;
        await buttons.nth(i).click();
        await page.locator(menu).waitFor();
        assert.deepEqual(await unreachable(page, { scope: menu }), [], menu);
        // Opened in the right-most column too, the screen does not move sideways.
        assert.equal((await contentAt(page))[0], 0, `${label}: the grid moved sideways`);
        if (i % 2) {
          await page.keyboard.press('Escape');
        } else {
          // Outside the menu: over the side panel, where nothing else takes the click.
          const side = await page.locator('.side').boundingBox();
          await page.mouse.click(side.x + side.width / 2, side.y + side.height - 40);
        }
        await page.locator(menu).waitFor({ state: 'detached' });
        assert.equal(await page.locator('.of-header h1').textContent(), 'Установки', 'the click outside only closed the menu');
      }
      assert.deepEqual(Object.entries(missed).filter(([, v]) => v.length), []);
    });
  });

  test(`${size}: the dialogs' controls can be reached and no dialog scrolls sideways`, async (t) => {
    await ctx.b.run(t, { viewport }, async (page) => {
      await openDemo(page, ctx.site);
      const missed = {};
      const look = async (what) => {
        await page.locator(TOP_DIALOG).first().waitFor();
        missed[what] = [...(await unreachable(page, { scope: TOP_DIALOG })), ...(await sideways(page, `${TOP_DIALOG}, ${TOP_DIALOG} *`))];
        await page.keyboard.press('Escape');
        await page.locator(TOP_DIALOG).waitFor({ state: 'detached' });
      };
      await go(page, 'Установки');
      await page.getByRole('button', { name: 'Новая установка' }).click();
      // Its error shows where the click was, not under the dialog's footer.
      await page.locator(TOP_DIALOG).getByRole('button', { name: 'Создать установку' }).click();
      assert.equal(await seenWhole(page.locator(TOP_DIALOG).getByRole('alert')), 'Введите название установки');
      await look('new install');
      const first = page.locator('button[aria-label="Действия с «Survival with friends»"]');
      for (const item of ['Параметры запуска', 'Экспорт в .mrpack', 'Бэкапы миров']) {
        await first.click();
        await page.locator('[role="menu"] [role="menuitem"]', { hasText: item }).first().click();
        await look(item);
      }
      await go(page, 'Серверы');
      await page.getByRole('button', { name: 'Добавить сервер' }).click();
      await look('server');
      await go(page, 'Моды и Сборки');
      await page.getByRole('button', { name: 'Собрать с ИИ' }).first().click();
      await look('AI');
      await page.locator('.acct').click();
      await page.locator('[role="menu"] .item', { hasText: 'Добавить аккаунт' }).click();
      await look('account');
      assert.deepEqual(Object.entries(missed).filter(([, v]) => v.length), []);
    });
  });

  test(`${size}: while a toast shows, the open dialog's header stays in reach`, async (t) => {
    // The demo's sign-in would end on its own after a few seconds and close the dialog;
    // held open, the test does not race a slow machine.
    const held = () => { window.__OSTREL_TEST__ = { demo: { signIn: 600000 } }; };
    await ctx.b.run(t, { viewport, init: [held] }, async (page) => {
      await openDemo(page, ctx.site);
      await page.locator('.acct').click();
      await page.locator('[role="menu"] .item', { hasText: 'Добавить аккаунт' }).click();
      // The demo's sign-in "opens" its page with a toast while the dialog stays.
      await page.locator('.option', { hasText: 'Лицензия Microsoft' }).click();
      await page.locator('.toast', { hasText: 'Здесь откроется страница входа' }).waitFor();
      await page.waitForFunction(() => [...document.querySelectorAll('#toasts .toast')].every((e) => getComputedStyle(e).opacity === '1'));
      assert.deepEqual(await unreachable(page, { scope: `${TOP_DIALOG} > :first-child`, toasts: false }), []);
      await page.locator(`${TOP_DIALOG} button[aria-label="Закрыть"]`).click();
      await page.locator(TOP_DIALOG).waitFor({ state: 'detached' });
    });
  });
}

test('a toast under the pointer stays past its time, and the click lands on it, not on the button behind', async (t) => {
  await ctx.b.run(t, { viewport: { width: 1024, height: 640 } }, async (page) => {
    // The page's clock is the test's: the toast's time passes when the test says so.
    await page.clock.install();
    await openDemo(page, ctx.site);
    await go(page, 'Установки');
    // The demo answers a folder with a toast of the usual 4.2 s.
    await page.locator('button[aria-label="Открыть папку установки"]').first().click();
    const shown = page.locator('.toast', { hasText: 'Здесь откроется папка' });
    await shown.waitFor();
    const close = shown.locator('.toast-close');
    await close.hover();
    const box = await close.boundingBox();
    await page.clock.runFor(5000);
    assert.equal(await shown.count(), 1, 'the toast under the pointer is still there');
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await shown.waitFor({ state: 'detached' });
    assert.equal(await page.locator('[role="dialog"]').count(), 0, 'nothing behind the toast took the click');
    // Once the pointer has left, the next toast goes in its own time again.
    await page.mouse.move(10, 600);
    await page.locator('button[aria-label="Открыть папку установки"]').first().click();
    await shown.waitFor();
    await page.clock.runFor(5000);
    await shown.waitFor({ state: 'detached', timeout: 60000 });
  });
});
