import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LEGACY_BLOCKS, blank, copyLegacyLimbs, isSlim, legacyToModern, narrowArms, place, pngSize, variants, widenArms } from '../../src/screens/skins/skin-pixels.js';
import { skinTexture, BUILTIN_SKINS } from '../../src/pure/skin-texture.js';

const px = (buf, x, y) => Array.from(buf.subarray((y * 64 + x) * 4, (y * 64 + x) * 4 + 4));
// A skin whose every pixel names its own place: r = x, g = y.
function marked(h = 64) {
  const b = new Uint8ClampedArray(64 * h * 4);
  for (let y = 0; y < h; y++) for (let x = 0; x < 64; x++) b.set([x, y, 100, 255], (y * 64 + x) * 4);
  return b;
}

test('a 64×32 skin in the dialog gets its right limbs copied unmirrored', () => {
  const buf = copyLegacyLimbs(place(marked(32), 64, 32));
  assert.deepEqual(px(buf, 16, 48), [0, 16, 100, 255]);
  assert.deepEqual(px(buf, 31, 63), [15, 31, 100, 255]);
  assert.deepEqual(px(buf, 32, 48), [40, 16, 100, 255]);
  assert.deepEqual(px(buf, 47, 50), [55, 18, 100, 255]);
  assert.deepEqual(px(buf, 0, 40), [0, 0, 0, 0]);
  // (55, 20) lies in the copied arm block, so the dialog reads it as Classic.
  assert.equal(isSlim(buf), false);
});

test('the launch conversion mirrors each face and swaps the sides, block by block', () => {
  const buf = legacyToModern(place(marked(32), 64, 32));
  for (const [sx, sy, dx, dy, w, h] of LEGACY_BLOCKS) {
    for (const [i, j] of [[0, 0], [w - 1, h - 1], [1, 2]]) {
      assert.deepEqual(px(buf, dx + i, dy + j), [sx + w - 1 - i, sy + j, 100, 255], `${sx},${sy} → ${dx},${dy} at ${i},${j}`);
    }
  }
  // The right leg's outer side (0, 20) becomes the left leg's inner side (24, 52).
  assert.deepEqual(px(buf, 24, 52), [3, 20, 100, 255]);
});

test('a Slim skin keeps its own image and gets 4-pixel arms for "wide"', () => {
  const slim = marked();
  for (const [x, y] of [[40, 16], [32, 48], [40, 32], [48, 48]]) {
    for (let j = 0; j < 16; j++) for (let i = 14; i < 16; i++) slim[((y + j) * 64 + x + i) * 4 + 3] = 0;
  }
  assert.equal(isSlim(slim), true);
  const v = variants(slim, true);
  assert.equal(v.slim, slim);
  const w = v.wide;
  // Front: three columns, the last repeated.
  assert.deepEqual([px(w, 44, 20)[0], px(w, 46, 20)[0], px(w, 47, 20)[0]], [44, 46, 46]);
  // Left side moved from x+7 to x+8, back from x+11 to x+12 and widened.
  assert.deepEqual(px(w, 48, 20).slice(0, 2), [47, 20]);
  assert.deepEqual([px(w, 52, 20)[0], px(w, 55, 20)[0]], [51, 53]);
  assert.equal(px(w, 55, 20)[3], 255);
  // Bottom moved from x+7 to x+8.
  assert.deepEqual([px(w, 48, 16)[0], px(w, 51, 16)[0]], [47, 49]);
  assert.equal(isSlim(w), false);
});

test('a Classic skin is narrowed for "slim" and keeps its own image for "wide"', () => {
  const classic = marked();
  const v = variants(classic, false);
  assert.equal(v.wide, classic);
  const s = narrowArms(classic);
  assert.deepEqual(v.slim, s);
  assert.deepEqual(px(s, 47, 21).slice(0, 2), [48, 21]); // left side from x+8 to x+7
  assert.deepEqual(px(s, 51, 21).slice(0, 2), [52, 21]); // back from x+12 to x+11
  assert.equal(px(s, 54, 21)[3], 0);
  assert.equal(isSlim(s), true);
  assert.deepEqual(widenArms(blank()), blank());
});

test('the PNG header gives the size; anything else is no PNG', () => {
  const head = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0, 64, 0, 0, 0, 32]);
  assert.deepEqual(pngSize(head), { width: 64, height: 32 });
  assert.equal(pngSize(new Uint8Array(24)), null);
  assert.equal(pngSize(head.slice(0, 20)), null);
});

test('built-in textures: face rows, sleeves and shoes', () => {
  const { data } = skinTexture('kira');
  const def = BUILTIN_SKINS.kira;
  const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16)).concat(255);
  const rows = def.rows.split(' ');
  for (const [i, j] of [[0, 0], [1, 4], [2, 4], [4, 6], [7, 7]]) assert.deepEqual(px(data, 8 + i, 8 + j), hex(def.palette[rows[j][i]]));
  // Sleeves: the first four rows of each arm strip are the shirt, below them skin.
  for (const [x, y] of [[40, 16], [32, 48]]) {
    assert.deepEqual(px(data, x + 5, y + 7), hex(def.shirt));
    assert.deepEqual(px(data, x + 5, y + 8), hex(def.palette.P));
  }
  // Shoes: the last two rows of each leg strip.
  for (const [x, y] of [[0, 16], [16, 48]]) {
    assert.deepEqual(px(data, x + 6, y + 14), hex('#4A4F57'));
    assert.deepEqual(px(data, x + 6, y + 13), hex(def.trousers));
  }
  assert.deepEqual(px(data, 24, 16), hex(def.shirt));
  assert.deepEqual(px(data, 23, 21), hex(def.palette.P));
  assert.deepEqual(skinTexture('nope').data, skinTexture('night').data);
});
