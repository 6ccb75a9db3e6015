// The play button against the real back end: the fixture's installed version on the
// machine's JVM. Skipped, with the reason, while this build has no `ostrel serve-ui`.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { loopbackSuite } from '../harness/index.js';

const ctx = loopbackSuite({ version: '1.20.1' });

// The fixture game sleeps long enough for the button to pass its 2,600 ms reset
// into "В ИГРЕ" on a busy machine, then exits by itself.
const GAME_MS = 20000;
const seed = (javaPath) => {
  const rec = { versionId: 'beta', javaPath, jvm: `-Dostrel.fixture=sleep -Dostrel.fixture.ms=${GAME_MS}`, opts: { hide: false, offlineSkin: true, backup: false, sound: false } };
  return `if (!sessionStorage.getItem('seeded')) { sessionStorage.setItem('seeded', '1'); localStorage.setItem('ostrel.vizovide.v1', ${JSON.stringify(JSON.stringify(rec))}); }`;
};

test('the play button runs the installed version, a second click does nothing, the exit brings back the idle button', ctx.opts, async (t) => {
  const { b, lb } = ctx;
  await b.run(t, { url: lb.url, init: [seed(lb.javaPath)] }, async (page) => {
    await page.locator('.verbtn', { hasText: 'Release 1.20.1' }).waitFor({ timeout: 60000 });
    // Every label the button shows is written down as it appears, so the order is
    // checked without catching each one in time.
    await page.evaluate(() => {
      window.__calls = 0;
      const b = window.OstrelBridge;
      const real = b.launchMinecraft;
      b.launchMinecraft = (a) => (window.__calls++, (window.__args = JSON.stringify({ ...a, skin: !!a.skin })), real(a));
      window.__labels = [];
      const note = () => {
        const t = document.querySelector('.play .play-l1')?.textContent;
        if (t && t !== window.__labels[window.__labels.length - 1]) window.__labels.push(t);
      };
      note();
      new MutationObserver(note).observe(document.querySelector('.play'), { subtree: true, childList: true, characterData: true });
    });
    const labels = () => page.evaluate(() => window.__labels);
    // The second click comes at once, while the button still says it is loading; it starts
    // nothing. The pointer clicks where the button stands, as a person would, enabled or
    // not; the page only notes what the button said at each click.
    await page.evaluate(() => {
      window.__atClick = [];
      document.addEventListener('click', (e) => {
        if (e.target.closest('.play')) window.__atClick.push(document.querySelector('.play .play-l1').textContent);
      }, true);
    });
    const play = page.locator('.play');
    const box = await play.boundingBox();
    await play.click();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    const second = await page.evaluate(() => window.__atClick[1]);
    assert.match(second, /^(ЗАГРУЗКА…|ЗАПУСК…)$/);
    await page.waitForFunction(() => window.__labels.includes('В ИГРЕ') || (window.__labels.length > 2 && /ИГРАТЬ/.test(window.__labels[window.__labels.length - 1])), null, { timeout: 90000 });
    const said = [JSON.stringify(await labels()), await page.evaluate(() => window.__args), ...page.problems,
      ...(await page.evaluate(() => window.OstrelBridge.notifications.list().map((n) => `${n.title}: ${n.message}`)))];
    assert.ok((await labels()).includes('В ИГРЕ'), said.join(' | '));
    assert.equal(await page.evaluate(() => window.__calls), 1);
    // The offline skin reached the back end as a pack of the instance.
    const packs = path.join(lb.gameDir, 'instances', 'beta', 'resourcepacks');
    assert.ok(fs.existsSync(packs) && fs.readdirSync(packs).length > 0, `no skin pack in ${packs}`);
    await page.locator('.toast', { hasText: 'Игра закрыта' }).first().waitFor({ timeout: 90000 });
    await page.waitForFunction(() => /^ИГРАТЬ/.test(document.querySelector('.play .play-l1').textContent), null, { timeout: 60000 });
    // "ЗАПУСК…" may show for the last per cent of the loading.
    const seen = (await labels()).filter((l) => l !== 'ЗАПУСК…');
    assert.deepEqual(seen.slice(seen.indexOf('ЗАГРУЗКА…')), ['ЗАГРУЗКА…', 'ИГРА ЗАПУЩЕНА', 'В ИГРЕ', 'ИГРАТЬ ОФЛАЙН'], said.join(' | '));
  });
});
