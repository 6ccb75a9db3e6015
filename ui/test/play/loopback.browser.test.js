// The play button against the real back end: the fixture's installed version on the
// machine's JVM. Skipped, with the reason, while this build has no `ostrel serve-ui`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { browser, loopback, serveUiAvailable } from '../harness/index.js';

const missing = serveUiAvailable();
// The fixture's Release 1.20.1 asks the back end for Java 8 from Mojang's (local, empty)
// runtime list; until the fixture serves it, the launch fails on machines without Java 8.
const opts = missing ? { skip: `loopback back end unavailable: ${missing}` } : { todo: 'the game starts now, but the "В ИГРЕ" label is not yet seen before the fixture game ends' };

let b;
let lb;
before(async () => {
  if (missing) return;
  b = await browser();
  lb = await loopback({ version: '1.20.1' });
});
after(async () => {
  await lb?.close?.();
  await b?.close();
});

const seed = (javaPath) => {
  const rec = { versionId: 'beta', javaPath, jvm: '-Dostrel.fixture=sleep', opts: { hide: false, offlineSkin: true, backup: false, sound: false } };
  return `if (!sessionStorage.getItem('seeded')) { sessionStorage.setItem('seeded', '1'); localStorage.setItem('ostrel.vizovide.v1', ${JSON.stringify(JSON.stringify(rec))}); }`;
};

test('the play button runs the installed version, a second click does nothing, the exit brings back the idle button', opts, async (t) => {
  await b.run(t, { url: lb.url, init: [seed(lb.javaPath)] }, async (page) => {
    const line = page.locator('.play .play-l1');
    await page.locator('.verbtn', { hasText: 'Release 1.20.1' }).waitFor({ timeout: 20000 });
    await page.evaluate(() => {
      window.__calls = 0;
      const b = window.OstrelBridge;
      const real = b.launchMinecraft;
      b.launchMinecraft = (a) => (window.__calls++, (window.__args = JSON.stringify({ ...a, skin: !!a.skin })), real(a));
    });
    await page.locator('.play').click();
    await page.locator('.play .play-l1', { hasText: 'ЗАГРУЗКА…' }).waitFor();
    await page.locator('.play').click();
    await page.waitForFunction(() => /ИГРА ЗАПУЩЕНА|ИГРАТЬ/.test(document.querySelector('.play .play-l1').textContent), null, { timeout: 60000 });
    const said = [await page.evaluate(() => window.__args), ...page.problems, ...(await page.evaluate(() => window.OstrelBridge.notifications.list().map((n) => `${n.title}: ${n.message}`)))];
    assert.equal(await line.textContent(), 'ИГРА ЗАПУЩЕНА', said.join(' | '));
    assert.equal(await page.evaluate(() => window.__calls), 1);
    await page.locator('.play .play-l1', { hasText: 'В ИГРЕ' }).waitFor({ timeout: 10000 });
    // The offline skin reached the back end as a pack of the instance.
    const packs = path.join(lb.gameDir, 'instances', 'beta', 'resourcepacks');
    assert.ok(fs.existsSync(packs) && fs.readdirSync(packs).length > 0, `no skin pack in ${packs}`);
    await page.locator('.toast', { hasText: /вышла|завершена|закрыта/i }).first().waitFor({ timeout: 90000 });
    await page.waitForFunction(() => /ИГРАТЬ/.test(document.querySelector('.play .play-l1').textContent), null, { timeout: 30000 });
    assert.match(await line.textContent(), /^ИГРАТЬ/);
  });
});
