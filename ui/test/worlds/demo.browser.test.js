// Demo-mode checks in Chromium: the example world cards and a large picture background
// that lasts only until the reload.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { demoSuite } from '../harness/index.js';

const ctx = demoSuite();

test('the worlds screen shows the four example cards in demo mode', async (t) => {
  await ctx.b.run(t, { url: ctx.site.url }, async (page) => {
    await page.waitForSelector('.of-frame');
    await page.evaluate(() => window.__OSTREL_DC__.handle.instance.setTab('worlds'));
    await page.waitForSelector('text=Тайга у озера');
    const names = await page.$$eval('article', (els) => els.map((e) => e.querySelector('span span, span:nth-child(1)') && e.textContent));
    for (const n of ['Тайга у озера', 'Горная крепость', 'Креативный полигон', 'Техно-завод']) assert.ok(names.some((x) => x && x.includes(n)), n);
    // Only the first two offer the transfer.
    assert.equal(await page.locator('button:has-text("Перенести в установку…")').count(), 2);
  });
});

test('a 3 MB picture becomes the background until the reload, then the stock picture', async (t) => {
  await ctx.b.run(t, { url: ctx.site.url }, async (page) => {
    await page.waitForSelector('.of-frame');
    await page.evaluate(() => {
      const a = window.__OSTREL_DC__.handle.instance;
      a.setTab('settings');
    });
    const input = page.locator('input[type=file][accept^="image"]');
    await input.setInputFiles({ name: 'big.png', mimeType: 'image/png', buffer: Buffer.alloc(3 * 1024 * 1024, 1) });
    await page.waitForFunction(() => /blob:/.test(document.querySelector('.bg-layer').style.backgroundImage));
    assert.equal(await page.evaluate(() => window.__OSTREL_DC__.handle.instance.state.bgFileData), '');
    await page.reload();
    await page.waitForSelector('.of-frame');
    // The stock picture itself, or its blurred copy once that is made.
    await page.waitForFunction(() => {
      const shown = document.querySelector('.bg-layer').style.backgroundImage;
      const copy = window.__OSTREL_DC__.handle.instance.state.bgPainted;
      const stock = /bg-shader-sunset\.webp/;
      return stock.test(shown) || (!!copy && stock.test(copy.src) && shown === `url("${copy.url}")`);
    });
  });
});
