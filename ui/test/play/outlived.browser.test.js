// A game that outlives the launcher process that started it: the page served by
// another launcher process shows it running and notices its end. Skipped, with
// the reason, while this build has no `ostrel serve-ui`.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { loopbackSuite } from '../harness/index.js';
import { ostrelBin } from '../harness/loopback.js';

const ctx = loopbackSuite({ version: '1.20.1' });

// The game runs until the test ends it; this bounds it should the test fail first.
const GAME_MS = 300000;
const seed = () => {
  const rec = { versionId: 'beta', opts: { hide: false, offlineSkin: false, backup: false, sound: false } };
  return `if (!sessionStorage.getItem('seeded')) { sessionStorage.setItem('seeded', '1'); localStorage.setItem('ostrel.vizovide.v1', ${JSON.stringify(JSON.stringify(rec))}); }`;
};

test('a game started by a launcher that was then killed shows "В ИГРЕ" and its end brings back the play button', ctx.opts, async (t) => {
  const { b, lb } = ctx;
  // The other launcher: a command-line launch that waits for its game, killed once the game runs.
  const args = { version: 'Release 1.20.1', instanceId: 'beta', instanceName: 'Beta', javaPath: lb.javaPath,
    jvmArgs: `-Dostrel.fixture=sleep -Dostrel.fixture.ms=${GAME_MS}` };
  const other = spawn(ostrelBin(), ['invoke', 'launch_minecraft', JSON.stringify(args)], { env: lb.env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  other.stdout.on('data', (d) => (out += d));
  other.stderr.on('data', (d) => (err = (err + d).slice(-4000)));
  t.after(() => other.kill('SIGKILL'));
  // Until the game's process exists the folder's record names the other launcher
  // itself, which then counts as the running game: killed that early, no game is left.
  const recordFile = path.join(lb.gameDir, 'instances', 'beta', '.ostrel-game.json');
  const gameRecord = () => {
    try {
      const r = JSON.parse(fs.readFileSync(recordFile, 'utf8'));
      return r.pid !== other.pid ? r : null;
    } catch {
      return null;
    }
  };
  const deadline = Date.now() + 90000;
  let record;
  while (!(record = gameRecord()) || !(await lb.invoke('running_games')).includes('beta')) {
    assert.ok(Date.now() < deadline && other.exitCode === null, `the other launcher: ${out} ${err}`);
    await new Promise((r) => setTimeout(r, 200));
  }
  other.kill('SIGKILL');
  await new Promise((r) => (other.exitCode !== null || other.signalCode ? r() : other.once('exit', r)));
  // The game goes on; its process is the one its record names.
  const endGame = () => {
    try {
      process.kill(record.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  };
  t.after(endGame);

  await b.run(t, { url: lb.url, init: [seed()] }, async (page) => {
    const play = page.locator('.play .play-l1');
    await page.locator('.verbtn', { hasText: 'Release 1.20.1' }).waitFor({ timeout: 60000 });
    await page.waitForFunction(() => document.querySelector('.play .play-l1')?.textContent === 'В ИГРЕ', null, { timeout: 60000 });
    // The play button refuses a second start of the same instance.
    await page.locator('.play').click();
    await page.locator('.toast', { hasText: 'Игра уже идёт' }).first().waitFor({ timeout: 60000 });
    assert.equal(await play.textContent(), 'В ИГРЕ');
    // Nobody tells the page of the end; it notices the process is gone.
    endGame();
    await page.waitForFunction(() => /^ИГРАТЬ/.test(document.querySelector('.play .play-l1')?.textContent), null, { timeout: 60000 });
    assert.deepEqual(await lb.invoke('running_games'), []);
  });
});
