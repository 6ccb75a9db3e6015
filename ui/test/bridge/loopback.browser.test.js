// The bridge against the real back end on the loopback server: a launch of the
// fixture's synthetic version on the machine's JVM, the console snapshot, a raw
// answer after a drop, and a patch note from the fake news service. Skipped, with
// the reason, while this build has no `ostrel serve-ui`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { browser, loopback, serveUiAvailable } from '../harness/index.js';

const missing = serveUiAvailable();
const opts = missing ? { skip: `loopback back end unavailable: ${missing}` } : {};

let b;
let lb;
const json = (v) => ({ status: 200, type: 'application/json', body: JSON.stringify(v) });
const NOTE = 'javaPatchNotes/fixture-1.json';
before(async () => {
  if (missing) return;
  b = await browser();
  lb = await loopback({
    version: '1.20.1',
    services: {
      LAUNCHER_CONTENT: {
        '/v2/javaPatchNotes.json': json({ version: 1, entries: [{
          type: 'release', id: 'fixture-1', title: 'Fixture Release 1', shortText: 'A note', date: '2026-06-01T10:00:00Z',
          contentPath: NOTE, version: '1.20.1',
        }] }),
        '/v2/news.json': json({ version: 1, entries: [] }),
        ['/v2/' + NOTE]: json({ body: '<h1>Fixture 1</h1><p>Fixed <b>bugs</b>.</p><script>boom()</script><img src="x.png">' }),
      },
    },
  });
});
after(async () => {
  await lb?.close?.();
  await b?.close();
});

const ready = (page) => page.waitForFunction(() => window.OstrelBridge && window.OstrelBridge.mode === 'http');

test('a launch shows its progress toast, streams game-log lines and ends with the crash reason', opts, async (t) => {
  await b.run(t, { url: lb.url }, async (page) => {
    await ready(page);
    // The fixture's "beta" instance is Release 1.20.1; its game writes a crash report and exits with 255.
    const fx = {
      version: 'Release 1.20.1', instanceId: 'beta', instanceName: 'Beta', javaPath: lb.javaPath,
      jvmArgs: '-Dostrel.fixture=crash-report',
    };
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
    await page.evaluate(() => window.OstrelBridge.console.open('beta'));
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
    const png = path.join(lb.gameDir, 'instances', 'alpha', 'screenshots', '2026-06-01_12.00.00.png');
    await lb.drop('enter', [png]);
    await lb.drop('drop', [png]);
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
    assert.equal(await page.locator('.nr-body h3').textContent(), 'Fixture 1');
    assert.equal(await page.locator('.nr-body strong').textContent(), 'bugs');
  });
});
