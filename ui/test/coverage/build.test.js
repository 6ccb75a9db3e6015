import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { checkBuild, inlineProblems } from '../../tools/check-build.mjs';
import { ensureBuild } from '../harness/index.js';

test('the built page has the documented shape and every asset it names', async () => {
  const dist = await ensureBuild();
  assert.deepEqual(checkBuild(dist), []);
  const html = fs.readFileSync(path.join(dist, 'index.html'), 'utf8');
  const order = [
    /<!doctype html>/i, /<html lang="ru">/, /<meta charset="utf-8"/, /<meta name="viewport" content="width=device-width, initial-scale=1"/,
    /<link rel="icon" href="\/favicon.ico" sizes="any"/, /<title>Ostrel Vizovide<\/title>/,
    /<script type="module" crossorigin src="\/assets\/index-[\w-]{8}\.js"><\/script>/,
    /<link rel="stylesheet" crossorigin href="\/assets\/index-[\w-]{8}\.css">/,
    /<div id="app"><\/div>/, /<div id="toasts" class="toasts" aria-live="polite"><\/div>/,
  ];
  let at = 0;
  for (const re of order) {
    const m = re.exec(html.slice(at));
    assert.ok(m, `${re} not found after position ${at}`);
    at += m.index + m[0].length;
  }
  assert.equal((html.match(/<script/g) || []).length, 1);
  const assets = fs.readdirSync(path.join(dist, 'assets'));
  assert.equal(assets.filter((n) => n.endsWith('.js')).length, 1, 'one script chunk');
  const fonts = assets.filter((n) => /^(onest|unbounded|jetbrains-mono)-[\w-]+-\d00-normal-[\w-]{8}\.woff2?$/.test(n));
  assert.equal(fonts.length, 98);
  const css = fs.readFileSync(path.join(dist, 'assets', assets.find((n) => n.endsWith('.css'))), 'utf8');
  assert.equal((css.match(/@font-face/g) || []).length, 55);
  assert.equal((css.match(/url\(data:font\//g) || []).length, 12);
  for (const l of ['onest', 'unbounded', 'jetbrains-mono']) assert.ok(fs.existsSync(path.join(dist, 'licenses', `${l}-LICENSE.txt`)));
  const js = fs.readFileSync(path.join(dist, 'assets', assets.find((n) => n.endsWith('.js'))), 'utf8');
  assert.ok(!/modulepreload/.test(js), 'no module-preload polyfill');
});

test('the build check refuses missing assets and inline code', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-check-'));
  try {
    fs.mkdirSync(path.join(dir, 'assets', 'sfx'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'assets', 'index-aaaaaaaa.js'), 'new Audio("/assets/sfx/" + n); fetch("/assets/img/gone.webp")');
    fs.writeFileSync(path.join(dir, 'assets', 'index-aaaaaaaa.css'), 'a{background:url(/assets/img/there.webp)}');
    fs.mkdirSync(path.join(dir, 'assets', 'img'));
    fs.writeFileSync(path.join(dir, 'assets', 'img', 'there.webp'), 'x');
    fs.writeFileSync(path.join(dir, 'index.html'), '<script type="module" src="/assets/index-aaaaaaaa.js"></script><link href="/assets/index-bbbbbbbb.css">');
    assert.deepEqual(checkBuild(dir).sort(), [
      'assets/index-aaaaaaaa.js names /assets/img/gone.webp, which the build does not hold',
      'assets/index-aaaaaaaa.js names /assets/sfx/, which the build does not hold',
      'index.html names /assets/index-bbbbbbbb.css, which the build does not hold',
    ]);
    assert.deepEqual(inlineProblems('<script>alert(1)</script><style>a{}</style><p style="x" onclick="y">'), [
      'inline script in the page', 'inline style element in the page', 'inline style attribute in the page', 'inline event handler in the page',
    ]);
    assert.deepEqual(inlineProblems('<script type="module" crossorigin src="/a.js"></script>'), []);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
