// Start-up and drops against the real back end on the loopback server. Skipped, with
// the reason, while this build has no `ostrel serve-ui`.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { act, loopbackSuite, toastShown, until } from '../harness/index.js';

const ctx = loopbackSuite();
const { opts } = ctx;

const RECORDED = [{ id: 'rec-one', install: 'Записанная', name: 'Release 1.21.1' }];
const prefs = `localStorage.setItem('ostrel.vizovide.v1', ${JSON.stringify(JSON.stringify({ customInstalls: RECORDED }))});`;

test('start-up creates the recorded installs on disk and empties the record', opts, async (t) => {
  const { b, lb } = ctx;
  await b.run(t, { url: lb.url, init: [`if (!sessionStorage.getItem('seeded')) { sessionStorage.setItem('seeded', '1'); ${prefs} }`] }, async (page) => {
    await page.waitForFunction(() => {
      const s = window.__OSTREL_DC__?.handle.instance?.state;
      return s && Array.isArray(s.instances) && s.customInstalls.length === 0;
    });
    const ids = await page.evaluate(() => window.__OSTREL_DC__.handle.instance.state.instances.map((i) => i.id));
    assert.ok(ids.includes('rec-one'), ids.join(','));
    assert.ok(fs.existsSync(path.join(lb.gameDir, 'instances', 'rec-one')));
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('ostrel.vizovide.v1')).customInstalls);
    assert.deepEqual(stored, []);
  });
});

test('a shell drop of a PNG is read by read_skin_png; of a text file, refused', opts, async (t) => {
  const { b, lb } = ctx;
  const skin = path.join(lb.sandbox, 'Steve.png');
  fs.writeFileSync(skin, Buffer.from('89504e470d0a1a0a', 'hex'));
  const notes = path.join(lb.sandbox, 'notes.txt');
  fs.writeFileSync(notes, 'x');
  await b.run(t, { url: lb.url }, async (page) => {
    await page.waitForSelector('.stage');
    await page.evaluate(() => {
      window.__dropped = [];
      window.OstrelBridge.onSkinDrop(async (f) => window.__dropped.push([f.name, f.type, f.size]));
    });
    const drop = (phase, paths) => lb.drop(phase, paths);
    await drop('enter', [skin]);
    await page.waitForFunction(() => !document.querySelector('.drop-veil').hidden);
    await drop('drop', [skin]);
    await page.waitForFunction(() => window.__dropped.length === 1);
    assert.deepEqual(await page.evaluate(() => window.__dropped[0]), ['Steve.png', 'image/png', 8]);
    await drop('enter', [notes]);
    await page.waitForFunction(() => document.querySelector('.drop-card').classList.contains('is-bad'));
    await drop('drop', [notes]);
    await page.waitForSelector('.toast.toast-info');
  });
});

// The pack's path reaches import_modpack only as the drop gave it: the page gate
// lets through a file of the last drop.
test('a shell drop of a .mrpack is imported as a new install', opts, async (t) => {
  const { b, lb } = ctx;
  await b.run(t, { url: lb.url }, async (page) => {
    await page.waitForSelector('.stage');
    await lb.drop('enter', [lb.fixture.mrpack]);
    await page.waitForFunction(() => !document.querySelector('.drop-veil').hidden);
    await lb.drop('drop', [lb.fixture.mrpack]);
    await toastShown(page, 'Сборка «Fixture Pack» установлена', { timeout: 60000 });
    await until(page, (a) => !a.state.importBusy && a.state.instances.some((i) => i.name === 'Fixture Pack' && i.id === a.state.versionId));
    const id = await act(page, (a) => a.state.versionId);
    assert.equal(fs.readFileSync(path.join(lb.gameDir, 'instances', id, 'config', 'fixture.txt'), 'utf8'), 'fixture');
  });
});
