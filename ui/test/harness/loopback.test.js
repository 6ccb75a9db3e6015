// The harness against the real back end. Without `ostrel serve-ui` these tests
// are skipped and say why; they never pass silently.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { browser, loopback, serveUiAvailable } from './index.js';
import { fixtureBin, ostrelBin } from './loopback.js';

const noFixture = !fs.existsSync(fixtureBin()) || !fs.existsSync(ostrelBin()) ? `needs ${fixtureBin()} and ${ostrelBin()} (run ./scripts/build)` : false;

test('the fixture writer fills a game folder that the back end lists', { skip: noFixture, timeout: 60000 }, () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-fx-'));
  try {
    const game = path.join(home, '.minecraft');
    const r = spawnSync(fixtureBin(), [game], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    const summary = JSON.parse(r.stdout);
    assert.deepEqual(summary.instances, ['alpha', 'beta']);
    assert.ok(fs.existsSync(summary.mrpack));
    const env = { PATH: process.env.PATH, HOME: home, APPDATA: home, XDG_CONFIG_HOME: path.join(home, 'cfg') };
    const run = (name, args) => {
      const out = spawnSync(ostrelBin(), ['invoke', name, JSON.stringify(args)], { encoding: 'utf8', env, timeout: 30000 });
      assert.equal(out.status, 0, `${name}: ${out.stdout} ${out.stderr}`);
      return JSON.parse(out.stdout.trim().split('\n').pop());
    };
    const list = run('list_instances', {});
    assert.deepEqual(list.map((i) => i.id).sort(), ['alpha', 'beta']);
    assert.deepEqual(run('list_mods', { instanceId: 'alpha' }).map((m) => [m.file, m.enabled]).sort(), [
      ['fixture-mod-1.0.jar', true],
      ['old-mod-0.9.jar.disabled', false],
    ]);
    assert.deepEqual(run('saved_servers', {}).map((s) => s.name), ['Fixture Server', 'Second Server']);
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
});

const unavailable = serveUiAvailable();

test('the skeleton runs on the loopback back end and its buttons reach the window', { skip: unavailable || false, timeout: 90000 }, async (t) => {
  const lb = await loopback();
  const b = await browser();
  try {
    await b.run(t, { url: lb.url }, async (page) => {
      await page.waitForSelector('.tb-btn');
      assert.ok(await page.locator('meta[name="ostrel-transport"]').count());
      await page.locator('.tb-btn').first().click();
      // The click reaches the back end through the page's command channel.
      const deadline = Date.now() + 30000;
      let ops = await lb.windowOps();
      while (!JSON.stringify(ops).includes('minimize') && Date.now() < deadline) {
        await new Promise((r) => setTimeout(r, 50));
        ops = await lb.windowOps();
      }
      assert.ok(JSON.stringify(ops).includes('minimize'), JSON.stringify(ops));
    });
  } finally {
    await b.close();
    await lb.close();
  }
});
