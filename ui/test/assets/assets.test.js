// The generated files as the page and the window receive them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { skinTexture } from '../../src/pure/skin-texture.js';
import { decodePng } from '../harness/png.js';

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const read = (rel) => fs.readFileSync(path.join(ui, rel));

function webpSize(buf) {
  assert.equal(buf.toString('ascii', 0, 4), 'RIFF');
  assert.equal(buf.toString('ascii', 8, 12), 'WEBP');
  const kind = buf.toString('ascii', 12, 16);
  if (kind === 'VP8 ') return [buf.readUInt16LE(26) & 0x3fff, buf.readUInt16LE(28) & 0x3fff];
  if (kind === 'VP8L') {
    const b = buf.readUInt32LE(21);
    return [(b & 0x3fff) + 1, ((b >> 14) & 0x3fff) + 1];
  }
  assert.equal(kind, 'VP8X');
  return [buf.readUIntLE(24, 3) + 1, buf.readUIntLE(27, 3) + 1];
}

// The generated pictures are all 8-bit RGBA.
function decodeRgba(buf) {
  const png = decodePng(buf);
  assert.equal(png.channels, 4, 'RGBA');
  return png;
}

// Matroska elements: [id, payload] pairs, walking into the masters named.
function ebml(buf, masters, start = 0, end = buf.length, out = []) {
  const vint = (at, keepMarker) => {
    const first = buf[at];
    let len = 1;
    while (len <= 8 && !(first & (0x80 >> (len - 1)))) len++;
    let v = keepMarker ? first : first & (0xff >> len);
    for (let i = 1; i < len; i++) v = v * 256 + buf[at + i];
    return [v, len];
  };
  let at = start;
  while (at < end) {
    const [id, il] = vint(at, true);
    const [size, sl] = vint(at + il, false);
    const body = at + il + sl;
    const unknown = size === 2 ** (7 * sl) - 1;
    const stop = unknown ? end : Math.min(end, body + size);
    if (masters.includes(id)) ebml(buf, masters, body, stop, out);
    else out.push([id, buf.subarray(body, stop)]);
    at = stop;
  }
  return out;
}
const float = (b) => (b.length === 4 ? b.readFloatBE(0) : b.readDoubleBE(0));
const uint = (b) => b.reduce((v, x) => v * 256 + x, 0);

test('pictures have their sizes', () => {
  const sizes = {
    'bg-shader-sunset': [2560, 1440],
    'bg-taiga': [1920, 960],
    'news-castle': [1280, 720],
    'news-rainbow': [1280, 720],
    'news-house': [1280, 747],
    'shot-taiga': [960, 480],
    'shot-mountains': [960, 597],
    'shot-jungle': [960, 480],
  };
  for (const [name, size] of Object.entries(sizes)) {
    assert.deepEqual(webpSize(read(`public/assets/img/${name}.webp`)), size, name);
  }
});

test('the default skin is the night texture, pixel for pixel', () => {
  const png = decodeRgba(read('public/assets/img/default-skin.png'));
  const want = skinTexture('night');
  assert.equal(png.width, 64);
  assert.equal(png.height, 64);
  assert.deepEqual(Buffer.from(png.data), Buffer.from(want.data));
  // The face's first pixel is the hair; the overlay layer stays transparent.
  assert.deepEqual([...want.data.subarray((8 * 64 + 8) * 4, (8 * 64 + 8) * 4 + 4)], [0x3b, 0x2a, 0x1e, 255]);
  assert.equal(want.data[(8 * 64 + 40) * 4 + 3], 0);
  assert.deepEqual(skinTexture('unknown').data, want.data);
});

test('the icon holds six PNG images of 16 to 256 px', () => {
  for (const file of ['public/favicon.ico', 'icons/icon.ico']) {
    const ico = read(file);
    assert.equal(ico.readUInt16LE(2), 1);
    const count = ico.readUInt16LE(4);
    assert.equal(count, 6);
    const sizes = [];
    for (let i = 0; i < count; i++) {
      const e = 6 + 16 * i;
      const png = ico.subarray(ico.readUInt32LE(e + 12), ico.readUInt32LE(e + 12) + ico.readUInt32LE(e + 8));
      const img = decodeRgba(png);
      assert.equal(img.width, img.height);
      assert.equal(ico[e] || 256, img.width);
      sizes.push(img.width);
    }
    assert.deepEqual(sizes, [16, 24, 32, 48, 64, 256], file);
  }
  // The bare cube is opaque at its centre and leaves the corners transparent.
  const big = decodeRgba(read('icons/cube-256.png'));
  assert.equal(big.data[(128 * 256 + 128) * 4 + 3], 255);
  assert.equal(big.data[3], 0);
});

test('clips are Opus in WebM, 48 kHz stereo, at their lengths', () => {
  const lengths = { hover: 0.064, click: 0.1, toggle: 0.374, open: 1.151, close: 1.337, done: 2.208, launch: 2.355 };
  const SEGMENT = 0x18538067;
  const INFO = 0x1549a966;
  const TRACKS = 0x1654ae6b;
  const ENTRY = 0xae;
  const AUDIO = 0xe1;
  for (const [name, seconds] of Object.entries(lengths)) {
    const els = new Map(ebml(read(`public/assets/sfx/${name}.webm`), [0x1a45dfa3, SEGMENT, INFO, TRACKS, ENTRY, AUDIO]));
    assert.equal(els.get(0x4282).toString(), 'webm', name);
    assert.equal(els.get(0x86).toString(), 'A_OPUS', name);
    assert.equal(float(els.get(0xb5)), 48000, name);
    assert.equal(uint(els.get(0x9f)), 2, name);
    const scale = els.has(0x2ad7b1) ? uint(els.get(0x2ad7b1)) : 1e6;
    const duration = (float(els.get(0x4489)) * scale) / 1e9;
    assert.ok(Math.abs(duration - seconds) <= 0.02, `${name}: ${duration} s`);
  }
});
