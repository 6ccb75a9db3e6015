// The window's engine with the built page: the three font families resolve once used and
// an interface clip loads its metadata. Skipped, with the reason, without WebKitGTK's driver.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { webkitSuite } from '../harness/webdriver.js';

const ctx = webkitSuite();

test('WebKitGTK resolves the three families and loads a clip', ctx.opts, async () => {
  const { site, web } = ctx;
  await web.open(site.url);
  const fonts = await web.async(`const done = arguments[arguments.length - 1];
    const faces = ['400 14px Onest', '600 17px Unbounded', '400 12px "JetBrains Mono"'];
    Promise.all(faces.map((f) => document.fonts.load(f, 'Играть Play')))
      .then((loaded) => done(faces.map((f, i) => [f, loaded[i].length > 0, document.fonts.check(f, 'Играть Play')])))
      .catch((e) => done(String(e)));`);
  assert.deepEqual(fonts, [
    ['400 14px Onest', true, true],
    ['600 17px Unbounded', true, true],
    ['400 12px "JetBrains Mono"', true, true],
  ]);
  const clip = await web.async(`const done = arguments[arguments.length - 1];
    const a = new Audio('/assets/sfx/toggle.webm');
    a.preload = 'auto';
    a.addEventListener('loadedmetadata', () => done(['loadedmetadata', Math.round(a.duration * 100) / 100]));
    a.addEventListener('error', () => done(['error', a.error && a.error.code]));
    a.load();`);
  assert.equal(clip[0], 'loadedmetadata', JSON.stringify(clip));
  assert.ok(Math.abs(clip[1] - 0.37) <= 0.03, String(clip[1]));
});
