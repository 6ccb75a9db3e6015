// The built page in demo mode: a launch through the bridge fills the console, a
// simulated crash opens its banner, and a demo patch note opens in the reader.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { demoSuite } from '../harness/index.js';

const ctx = demoSuite();

// A loaded machine can take a while over the first page of a fresh browser.
async function ready(page, url) {
  await page.goto(url, { timeout: 60000 });
  await page.waitForFunction(() => window.OstrelBridge && document.querySelector('#app *'), null, { timeout: 30000 });
}

test('a demo launch feeds thirteen lines, the exception among them, and a crash opens the banner', async (t) => {
  await ctx.b.run(t, {}, async (page) => {
    await ready(page, ctx.site.url);
    const result = await page.evaluate(() => window.OstrelBridge.launchMinecraft({
      version: 'Fabric 1.21.4', instanceId: 'demo-survival', instanceName: 'Survival with friends', openConsole: true,
      username: 'Steve', ramGb: 4, javaPath: '',
    }));
    assert.equal(result.mode, 'started');
    await page.waitForFunction(() => document.querySelectorAll('.gc .gc-l').length === 13, null, { timeout: 60000 });
    const levels = await page.$$eval('.gc-l', (rows) => rows.map((r) => [r.dataset.n, r.className]));
    const exception = levels.find(([, cls]) => cls.includes('gc-error'));
    assert.ok(exception, JSON.stringify(levels));
    assert.equal(exception[0], '7');
    assert.equal(await page.locator('.gc-status').textContent(), 'Игра идёт');
    assert.ok(await page.locator('.gc').evaluate((e) => e.classList.contains('is-open')));

    await page.evaluate(() => window.OstrelBridge.simulateGameExit({ crashed: true }));
    await page.locator('.gc-crash').waitFor({ state: 'visible' });
    assert.equal(await page.locator('.gc-crash-title').textContent(), 'Мод Lanternlight сломал отрисовку');
    assert.match(await page.locator('.gc-status').textContent(), /^Аварийное завершение · код 1$/);
    await page.locator('.toast-error').first().waitFor();
    assert.match(await page.locator('.toast-error .toast-title').first().textContent(), /Игра аварийно закрылась \(код 1\)/);
    await page.getByRole('button', { name: 'Показать причину краша' }).click();
    assert.deepEqual(await page.$$eval('.gc-l.is-hit', (rows) => rows.map((r) => r.dataset.n)), ['7']);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.gc').classList.contains('is-open'));
  });
});

test('the console reads English in English, and a demo patch note opens in the reader', async (t) => {
  await ctx.b.run(t, { lang: 'en' }, async (page) => {
    await ready(page, ctx.site.url);
    await page.evaluate(() => window.OstrelBridge.console.open());
    assert.equal(await page.locator('.gc-status').textContent(), 'No sessions started');
    assert.equal(await page.locator('.gc-search').getAttribute('placeholder'), 'Search the log');
    await page.keyboard.press('Escape');
    await page.evaluate(() => window.OstrelBridge.readPatchNotes({ title: 'Minecraft Java Edition 1.21.4', meta: 'Релиз', contentPath: 'demo/1.21.4.json' }));
    await page.locator('.nr-body h3').first().waitFor();
    assert.equal(await page.locator('.nr-body h3').first().textContent(), 'Minecraft: Java Edition 1.21.4');
    assert.equal(await page.locator('.nr-body script').count(), 0);
    assert.equal(await page.locator('.nr-link').getAttribute('href'), '#');
    assert.equal(await page.locator('.nr-foot').textContent(), 'The text comes from the official Mojang feed.');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.nr-veil').isHidden(), true);
  });
});
