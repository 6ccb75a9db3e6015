// The bridge against the real back end on the loopback server: a launch of the
// fixture's synthetic version on the machine's JVM, the console snapshot, a raw
// answer after a drop, and a patch note from the fake news service. Skipped, with
// the reason, while this build has no `ostrel serve-ui`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { browser, loopback, serveUiAvailable } from '../harness/index.js';

const missing = serveUiAvailable();
const opts = missing ? { skip: `loopback back end unavailable: ${missing}` } : {};

let b;
let lb;
before(async () => {
  if (missing) return;
  b = await browser();
  // The fixture game crashes after writing its lines, with a reason the back end recognises.
  lb = await loopback({ installedVersion: true, fixtureMode: 'crash' });
});
after(async () => {
  await lb?.close?.();
  await b?.close();
});

const ready = (page) => page.waitForFunction(() => window.OstrelBridge && window.OstrelBridge.mode === 'http');

test('a launch shows its progress toast, streams game-log lines and ends with the crash reason', opts, async (t) => {
  await b.run(t, { url: lb.url }, async (page) => {
    await ready(page);
    const fx = lb.fixture;
    const percents = await page.evaluate(async (f) => {
      const seen = [];
      window.__exits = [];
      window.OstrelBridge.onGameExit((ev) => window.__exits.push(ev));
      await window.OstrelBridge.launchMinecraft({
        version: f.version, instanceId: f.instanceId, instanceName: f.instanceName, username: 'Steve', ramGb: 1,
        jvmArgs: f.jvmArgs, priority: 'normal', hideVizovide: false, backup: '', discord: false, server: null, skin: null,
        javaPath: f.javaPath, openConsole: true, onProgress: (p) => seen.push(p.percent),
      });
      return seen;
    }, fx);
    assert.ok(percents.length > 0, 'no download-progress reached the caller');
    await page.waitForFunction(() => document.querySelectorAll('.gc-l').length > 0, null, { timeout: 30000 });
    await page.waitForFunction(() => window.__exits.length === 1, null, { timeout: 60000 });
    const ev = await page.evaluate(() => window.__exits[0]);
    assert.equal(ev.crashed, true);
    assert.ok(ev.reason && ev.reason.line, JSON.stringify(ev.reason));
    await page.locator('.gc-crash').waitFor({ state: 'visible' });
    await page.locator('.toast-error .toast-action', { hasText: 'Показать причину' }).click();
    const hit = await page.$$eval('.gc-l.is-hit', (rows) => rows.map((r) => Number(r.dataset.n)));
    assert.deepEqual(hit, [ev.reason.line]);

    // A cleared session comes back from the back end's own buffer.
    const before = await page.locator('.gc-l').count();
    await page.getByRole('button', { name: 'Очистить' }).click();
    assert.equal(await page.locator('.gc-l').count(), 0);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.querySelector('.gc').hidden);
    await page.evaluate((id) => window.OstrelBridge.console.open(id), fx.instanceId);
    await page.waitForFunction((n) => document.querySelectorAll('.gc-l').length === n, before);
  });
});

test('a dropped skin reaches the page as the bytes of read_skin_png', opts, async (t) => {
  await b.run(t, { url: lb.url }, async (page) => {
    await ready(page);
    await page.evaluate(() => {
      window.__skins = [];
      window.OstrelBridge.onSkinDrop(async (file) => {
        const head = Array.from(new Uint8Array(await file.arrayBuffer()).slice(0, 4));
        window.__skins.push({ name: file.name, type: file.type, head });
      });
    });
    await lb.drop([lb.fixture.skinPng]);
    await page.waitForFunction(() => window.__skins.length === 1);
    const got = await page.evaluate(() => window.__skins[0]);
    assert.equal(got.type, 'image/png');
    assert.deepEqual(got.head, [137, 80, 78, 71]);
  });
});

test('a patch note from the fake news service opens in the reader', opts, async (t) => {
  await b.run(t, { url: lb.url }, async (page) => {
    await ready(page);
    const item = await page.evaluate(async () => {
      const feed = await window.OstrelBridge.newsFeed(true);
      return feed.items.find((i) => i.contentPath);
    });
    assert.ok(item, 'the fake feed has no patch note');
    await page.evaluate((i) => window.OstrelBridge.readPatchNotes({ title: i.title, meta: i.version, contentPath: i.contentPath }), item);
    await page.locator('.nr-body :is(p, h3, li)').first().waitFor();
    assert.equal(await page.locator('.nr-body script, .nr-body img').count(), 0);
    assert.equal(await page.locator('.nr-title').textContent(), item.title);
  });
});
