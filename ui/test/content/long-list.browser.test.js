// A modded install with 5,000 mods in Chromium: the installed list draws the rows in and
// near the view, and a person still reaches every one of them by scrolling or by Tab.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { demoSuite, openDemo } from '../harness/index.js';
import { openScreen } from '../harness/screen-pages.js';
import { unreachable } from '../harness/reach.js';
import { manyMods, modFile } from '../harness/big-lists.js';

const ctx = demoSuite();
const COUNT = 5000;
const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
const drawn = (page) => page.locator('.im-row').count();
const row = (page, i) => page.locator('.im-row', { has: page.locator('.im-f', { hasText: modFile(i) }) });

async function openInstalled(page) {
  await openDemo(page, ctx.site);
  await manyMods(page, 'demo-survival', COUNT);
  await openScreen(page, 'mods', 'demo-survival');
  await page.getByRole('tab', { name: /Установленные/ }).click();
  await row(page, 0).waitFor();
  await page.waitForFunction((n) => document.querySelector('[role="tab"] .tagchip')?.textContent === String(n), COUNT);
  // The first render draws rows before the list's geometry is known; the frame after it
  // measures the list and draws its window.
  await frames(page);
}

test('5,000 mods: a few rows drawn, the list keeps its full height, rows far down are drawn and hit when scrolled to', async (t) => {
  await ctx.b.run(t, { viewport: { width: 1280, height: 768 } }, async (page) => {
    await openInstalled(page);
    assert.ok((await drawn(page)) < 150, `only the rows near the view are drawn (${await drawn(page)})`);
    const height = await page.locator('.of-content').evaluate((e) => e.scrollHeight);
    assert.ok(height > 50 * COUNT / 2, `the list keeps the height of every row (${height})`);

    // A person's wheel, half-way down: the rows there are drawn and each control is the one hit.
    await page.locator('.im-list').hover();
    await page.mouse.wheel(0, height / 2);
    await frames(page);
    await page.waitForFunction(() => document.querySelector('.im-row') && document.querySelector('.im-row .im-f').textContent.localeCompare('mod-01000') > 0);
    assert.deepEqual(await unreachable(page, { scope: '.im-list' }), []);
    // The row at the middle of the view, named by its file (the name it keeps when switched off).
    const base = await page.evaluate(() => {
      const v = document.querySelector('.of-content').getBoundingClientRect();
      const r = document.elementFromPoint(v.left + v.width / 4, v.top + v.height / 2).closest('.im-row');
      return r.querySelector('.im-f').textContent.split(' · ')[0].replace(/\.disabled$/, '');
    });
    const sw = page.locator('.im-row', { has: page.locator('.im-f', { hasText: base }) }).getByRole('switch');
    const was = await sw.getAttribute('aria-checked');
    await sw.click();
    await page.waitForFunction(([f, w]) => {
      const r = [...document.querySelectorAll('.im-row')].find((e) => e.querySelector('.im-f').textContent.startsWith(f));
      return r && r.querySelector('[role="switch"]').getAttribute('aria-checked') !== w;
    }, [base, was]);

    // The foot of the list: the last mod is there and reachable.
    await page.mouse.wheel(0, height);
    await frames(page);
    await row(page, COUNT - 1).waitFor();
    assert.deepEqual(await unreachable(page, { scope: '.im-list' }), []);
    assert.ok((await drawn(page)) < 150);
  });
});

test('Tab walks the rows past the first drawn ones, the focus staying on its row as the list moves', async (t) => {
  await ctx.b.run(t, { viewport: { width: 1024, height: 640 } }, async (page) => {
    await openInstalled(page);
    const first = await drawn(page);
    // Switched, the mod's file takes another name: the focus stays on its switch.
    await row(page, 0).getByRole('switch').click();
    await page.waitForFunction(() => document.querySelector('.im-row [role="switch"]').getAttribute('aria-checked') === 'false');
    assert.equal(await page.evaluate(() => document.activeElement === document.querySelector('.im-row [role="switch"]')), true);
    // Each row has its switch and its delete button.
    for (let k = 0; k < first * 2 + 10; k++) {
      await page.keyboard.press('Tab');
      await frames(page);
    }
    const at = await page.evaluate(() => {
      const f = document.activeElement;
      const r = f.closest('.im-row');
      const box = f.getBoundingClientRect();
      const view = document.querySelector('.of-content').getBoundingClientRect();
      return { label: f.getAttribute('aria-label') || '', file: r ? r.querySelector('.im-f').textContent : '', seen: box.top >= view.top && box.bottom <= view.bottom, box: [box.top, box.bottom, view.top, view.bottom] };
    });
    const want = modFile(first + 5);
    assert.ok(at.file.startsWith(want), `focus on ${want}, not ${at.file || at.label}`);
    assert.equal(at.seen, true, 'the focused control is in the view ' + JSON.stringify(at));
  });
});
