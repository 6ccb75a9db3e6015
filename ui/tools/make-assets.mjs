// Generates the interface's pictures, icons, default skin and sound clips into public/
// (and the window icons into icons/). Run by hand: `npm run make-assets`. Everything is
// drawn here from fixed seeds, so a run on the same tools gives the same bytes; the
// outputs are committed and the build needs neither cwebp nor ffmpeg.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { execFileSync } from 'node:child_process';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { skinTexture } from '../src/pure/skin-texture.js';

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const publicDir = path.join(uiDir, 'public');

// ---------------------------------------------------------------- files

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

// RGBA8 rows to a PNG (filter 0 on every row, maximum compression).
export function encodePng(width, height, rgba) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 4 + 1)] = 0;
    Buffer.from(rgba.buffer, rgba.byteOffset + y * width * 4, width * 4).copy(raw, y * (width * 4 + 1) + 1);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// An icon file holding PNG images, one directory entry each.
export function encodeIco(images) {
  const head = Buffer.alloc(6 + 16 * images.length);
  head.writeUInt16LE(0, 0);
  head.writeUInt16LE(1, 2);
  head.writeUInt16LE(images.length, 4);
  let offset = head.length;
  images.forEach(({ size, png }, i) => {
    const e = 6 + 16 * i;
    head[e] = size >= 256 ? 0 : size;
    head[e + 1] = size >= 256 ? 0 : size;
    head.writeUInt16LE(1, e + 4);
    head.writeUInt16LE(32, e + 6);
    head.writeUInt32LE(png.length, e + 8);
    head.writeUInt32LE(offset, e + 12);
    offset += png.length;
  });
  return Buffer.concat([head, ...images.map((i) => i.png)]);
}

function write(rel, data) {
  const file = path.join(uiDir, rel);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, data);
  console.log(`${rel}  ${data.length} bytes`);
}

function tmpFile(name) {
  return path.join(tmpDir, name);
}
let tmpDir;

// ---------------------------------------------------------------- numbers

function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
// A repeatable value in [0, 1) for integer coordinates.
function hash(seed, x, y = 0) {
  let h = (Math.imul(x | 0, 374761393) + Math.imul(y | 0, 668265263) + Math.imul(seed | 0, 2147483647)) | 0;
  h = Math.imul(h ^ (h >>> 13), 1274126177);
  h ^= h >>> 16;
  return (h >>> 0) / 4294967296;
}
const clamp = (v, a = 0, b = 1) => (v < a ? a : v > b ? b : v);
const lerp = (a, b, t) => a + (b - a) * t;
const smooth = (t) => t * t * (3 - 2 * t);
const smoothstep = (a, b, v) => smooth(clamp((v - a) / (b - a)));

function noise1(seed, x) {
  const i = Math.floor(x);
  return lerp(hash(seed, i), hash(seed, i + 1), smooth(x - i));
}
function noise2(seed, x, y) {
  const i = Math.floor(x);
  const j = Math.floor(y);
  const u = smooth(x - i);
  const v = smooth(y - j);
  return lerp(lerp(hash(seed, i, j), hash(seed, i + 1, j), u), lerp(hash(seed, i, j + 1), hash(seed, i + 1, j + 1), u), v);
}
function fbm1(seed, x, oct = 4) {
  let s = 0;
  let a = 0.5;
  let f = 1;
  let n = 0;
  for (let o = 0; o < oct; o++) {
    s += a * noise1(seed + o * 101, x * f);
    n += a;
    a *= 0.5;
    f *= 2.03;
  }
  return s / n;
}
function fbm2(seed, x, y, oct = 5) {
  let s = 0;
  let a = 0.5;
  let f = 1;
  let n = 0;
  for (let o = 0; o < oct; o++) {
    s += a * noise2(seed + o * 131, x * f, y * f);
    n += a;
    a *= 0.5;
    f *= 2.01;
  }
  return s / n;
}
// Peaks: folded noise, sharp at the top.
function ridge1(seed, x, oct = 4) {
  let s = 0;
  let a = 0.5;
  let f = 1;
  let n = 0;
  for (let o = 0; o < oct; o++) {
    const v = 1 - Math.abs(noise1(seed + o * 71, x * f) * 2 - 1);
    s += a * v * v;
    n += a;
    a *= 0.5;
    f *= 2.1;
  }
  return s / n;
}

// Rolling hills in [0, 1]: contrast-stretched noise, so layers are not flat bands.
const hills = (seed, x, scale) => smooth(clamp((fbm1(seed, x / scale, 3) - 0.3) / 0.4));

const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16) / 255);
const mix = (a, b, t) => [lerp(a[0], b[0], t), lerp(a[1], b[1], t), lerp(a[2], b[2], t)];
const mul = (c, k) => [c[0] * k, c[1] * k, c[2] * k];

// ---------------------------------------------------------------- canvas

class Canvas {
  constructor(w, h) {
    this.w = w;
    this.h = h;
    this.d = new Float32Array(w * h * 3);
  }
  get(x, y) {
    x = clamp(Math.round(x), 0, this.w - 1);
    y = clamp(Math.round(y), 0, this.h - 1);
    const o = (y * this.w + x) * 3;
    return [this.d[o], this.d[o + 1], this.d[o + 2]];
  }
  blend(x, y, c, a = 1) {
    x = Math.floor(x);
    y = Math.floor(y);
    if (x < 0 || y < 0 || x >= this.w || y >= this.h || a <= 0) return;
    const o = (y * this.w + x) * 3;
    const d = this.d;
    d[o] += (c[0] - d[o]) * a;
    d[o + 1] += (c[1] - d[o + 1]) * a;
    d[o + 2] += (c[2] - d[o + 2]) * a;
  }
  add(x, y, c, a) {
    const o = (y * this.w + x) * 3;
    this.d[o] += c[0] * a;
    this.d[o + 1] += c[1] * a;
    this.d[o + 2] += c[2] * a;
  }
  rgba(seed = 7) {
    const out = new Uint8ClampedArray(this.w * this.h * 4);
    for (let i = 0, p = 0; i < this.d.length; i += 3, p += 4) {
      // A touch of ordered noise keeps the wide sky gradients from banding.
      const px = (i / 3) % this.w;
      const py = Math.floor(i / 3 / this.w);
      const dz = (hash(seed, px, py) - 0.5) * 0.9;
      out[p] = clamp(this.d[i]) * 255 + dz + 0.5;
      out[p + 1] = clamp(this.d[i + 1]) * 255 + dz + 0.5;
      out[p + 2] = clamp(this.d[i + 2]) * 255 + dz + 0.5;
      out[p + 3] = 255;
    }
    return out;
  }
}

// Vertical gradient through [position 0..1, colour] stops.
function sky(cv, stops) {
  const cols = stops.map(([p, c]) => [p, hex(c)]);
  for (let y = 0; y < cv.h; y++) {
    const t = y / (cv.h - 1);
    let k = 0;
    while (k < cols.length - 2 && t > cols[k + 1][0]) k++;
    const [p0, c0] = cols[k];
    const [p1, c1] = cols[k + 1];
    const c = mix(c0, c1, smooth(clamp((t - p0) / (p1 - p0 || 1))));
    for (let x = 0; x < cv.w; x++) cv.blend(x, y, c, 1);
  }
}

function glow(cv, cx, cy, r, color, strength, power = 2) {
  const c = hex(color);
  const x0 = Math.max(0, Math.floor(cx - r * 3));
  const x1 = Math.min(cv.w, Math.ceil(cx + r * 3));
  const y0 = Math.max(0, Math.floor(cy - r * 3));
  const y1 = Math.min(cv.h, Math.ceil(cy + r * 3));
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const d = Math.hypot(x - cx, y - cy) / r;
      const a = strength / (1 + Math.pow(d, power) * 4);
      cv.add(x, y, c, a * smoothstep(3, 2, d));
    }
  }
}

// The sun drawn as a square of blocks, the way the game draws it.
function blockSun(cv, cx, cy, size, color, halo) {
  glow(cv, cx, cy, size * 1.2, halo, 0.55, 1.6);
  const c = hex(color);
  const px = size / 8;
  for (let y = Math.floor(cy - size / 2); y < cy + size / 2; y++) {
    for (let x = Math.floor(cx - size / 2); x < cx + size / 2; x++) {
      const i = Math.floor((x - (cx - size / 2)) / px);
      const j = Math.floor((y - (cy - size / 2)) / px);
      const edge = i === 0 || j === 0 || i === 7 || j === 7;
      cv.blend(x, y, edge ? mix(c, hex(halo), 0.5) : c, edge ? 0.85 : 1);
    }
  }
}

function stars(cv, seed, count, yMax, color = '#FFFFFF') {
  const rnd = mulberry32(seed);
  const c = hex(color);
  const s = Math.max(1, Math.round(cv.w / 900));
  for (let n = 0; n < count; n++) {
    const x = Math.floor(rnd() * cv.w);
    const y = Math.floor(Math.pow(rnd(), 1.6) * yMax);
    const a = (0.25 + rnd() * 0.75) * (1 - y / yMax);
    const big = rnd() < 0.12 ? 2 : 1;
    for (let j = 0; j < s * big; j++) for (let i = 0; i < s * big; i++) cv.blend(x + i, y + j, c, a);
  }
}

// Blocky clouds: flat slabs on a grid, lit on top, shaded underneath, thinning with height.
function blockClouds(cv, o) {
  const { seed, y0, y1, cell, cover, top, under, alpha = 0.9, sx = 0.09, sy = 0.22, light = null } = o;
  const ch = Math.max(2, Math.round(cell * (o.flat ?? 0.5)));
  const rows = Math.ceil((y1 - y0) / ch);
  const cols = Math.ceil(cv.w / cell) + 1;
  const isCloud = (i, j) => {
    if (j < 0 || j >= rows) return false;
    const band = Math.sin(Math.PI * ((j + 0.5) / rows));
    return fbm2(seed, i * sx, j * sy, 4) * (0.55 + 0.45 * band) > 1 - cover;
  };
  const ct = hex(top);
  const cu = hex(under);
  for (let j = 0; j < rows; j++) {
    for (let i = 0; i < cols; i++) {
      if (!isCloud(i, j)) continue;
      const lowEdge = !isCloud(i, j + 1);
      const topEdge = !isCloud(i, j - 1);
      const yy = y0 + j * ch;
      const vert = j / rows;
      let c = mix(ct, cu, vert * 0.7);
      if (light) c = mix(c, hex(light.color), light.amount * clamp(1 - Math.abs(i * cell - light.x) / (cv.w * 0.55)) * (0.4 + vert));
      for (let y = yy; y < yy + ch; y++) {
        for (let x = i * cell; x < (i + 1) * cell; x++) {
          let k = c;
          if (lowEdge && y >= yy + ch * 0.55) k = mix(c, cu, 0.65);
          if (topEdge && y < yy + Math.max(1, ch * 0.2)) k = mix(c, [1, 1, 1], 0.25);
          cv.blend(x, y, k, alpha);
        }
      }
    }
  }
}

// Soft high clouds from value noise, for depth behind the blocky ones.
function softClouds(cv, o) {
  const { seed, y0, y1, scale, cover, color, alpha, stretch = 3 } = o;
  const c = hex(color);
  for (let y = Math.max(0, y0); y < Math.min(cv.h, y1); y++) {
    const band = Math.sin(Math.PI * ((y - y0) / (y1 - y0)));
    for (let x = 0; x < cv.w; x++) {
      const n = fbm2(seed, x / (scale * stretch), y / scale, 5);
      const a = smoothstep(1 - cover, 1 - cover + 0.18, n * (0.6 + 0.4 * band));
      if (a > 0) cv.blend(x, y, c, a * alpha);
    }
  }
}

// ---------------------------------------------------------------- blocks

// One landscape layer: columns of blocks with grass, dirt and stone, textured up close
// and fading into the haze with distance.
function terrain(cv, L) {
  const b = L.block;
  const cols = Math.ceil(cv.w / b) + 2;
  const tops = new Int32Array(cols + 2);
  for (let i = -1; i <= cols; i++) tops[i + 1] = Math.round(L.height(i * b + b / 2) / b);
  const top = (i) => tops[clamp(i + 1, 0, cols + 1)];
  const tex = b >= 12 ? b / 8 : 0;
  const grass = hex(L.grass);
  const dirt = hex(L.dirt || '#6B4A32');
  const stone = hex(L.stone || '#6E7378');
  const snow = L.snow ? hex(L.snow) : null;
  const fog = hex(L.fogColor);
  const rim = L.rim ? hex(L.rim) : null;
  for (let i = 0; i < cols; i++) {
    const t0 = top(i);
    const x0 = i * b;
    const snowy = snow && t0 * b < L.snowLine;
    for (let y = Math.max(0, t0 * b); y < cv.h; y++) {
      const row = Math.floor(y / b);
      const depth = row - t0;
      const fy = y - row * b;
      for (let x = x0; x < Math.min(cv.w, x0 + b); x++) {
        const fx = x - x0;
        const tx = tex ? Math.floor(fx / tex) : 0;
        const ty = tex ? Math.floor(fy / tex) : 0;
        let c;
        const hb = hash(L.seed + 3, i, row);
        if (depth === 0) {
          const drip = tex ? (hash(L.seed + 5, i * 8 + tx, row) < 0.45 ? 1 : 0) : 0;
          const line = (snowy ? 3 : 2) + drip;
          c = tex ? (ty < line ? (snowy ? snow : grass) : snowy ? stone : dirt) : snowy ? snow : grass;
        } else if (L.body === 'earth') {
          c = depth <= (L.dirtDepth ?? 3) ? dirt : stone;
        } else if (L.body === 'rock') {
          // A mountainside: snow fields high up, stone with grass ledges below, in patches.
          const p = noise2(L.seed + 7, i * 0.45, row * 0.6);
          const high = snow && y < L.snowLine + (p - 0.5) * b * 10;
          c = high ? (p < 0.8 ? snow : stone) : p < 0.38 ? grass : stone;
        } else {
          // A slope seen from above: grass tops, patches a shade darker.
          const high = snow && y < L.snowLine;
          const p = noise2(L.seed + 7, i * 0.5, row * 0.7);
          c = high ? (p < 0.75 ? snow : stone) : mul(grass, p < 0.35 ? 0.82 : 0.94);
          if (depth === 1 && tex) c = ty < 2 ? mul(grass, 0.84) : c;
        }
        let k = 1 + (hash(L.seed, i, row) - 0.5) * (L.blockJitter ?? 0.08);
        if (tex) k += (hash(L.seed + 9, i * 8 + tx, row * 8 + ty) - 0.5) * (L.texJitter ?? 0.12);
        // Light from the left: exposed left faces lighter, exposed right faces darker.
        if (top(i - 1) > row && fx < Math.max(1, tex || b / 6)) k *= 1.14;
        if (top(i + 1) > row && fx >= b - Math.max(1, tex || b / 6)) k *= 0.84;
        const below = (y - t0 * b) / (L.shadeSpan ?? cv.h * 0.35);
        k *= 1 - (L.depthShade ?? 0.35) * clamp(below);
        let col = mul(c, k);
        if (depth === 0 && rim && fy < Math.max(1, tex || b / 5)) col = mix(col, rim, L.rimAmount ?? 0.4);
        const mist = L.mist ? L.mist * smoothstep(0, L.mistSpan ?? b * 6, y - t0 * b) : 0;
        const f = clamp((L.fog ?? 0) + mist * (1 - (L.fog ?? 0)));
        cv.blend(x, y, mix(col, fog, f), 1);
      }
    }
  }
  return { top, block: b, layer: L };
}

// A block of a layer (with its texture and haze) at grid cell (ci, cj).
function cell(cv, T, ci, cj, color, { jitter = 0.1, seedOff = 0, emissive = false } = {}) {
  const L = T.layer;
  const b = T.block;
  const tex = b >= 12 ? b / 8 : 0;
  const fog = hex(L.fogColor);
  const base = typeof color === 'string' ? hex(color) : color;
  for (let y = cj * b; y < (cj + 1) * b; y++) {
    for (let x = ci * b; x < (ci + 1) * b; x++) {
      let k = 1 + (hash(L.seed + 40 + seedOff, ci, cj) - 0.5) * jitter;
      if (tex) k += (hash(L.seed + 41 + seedOff, ci * 8 + Math.floor((x - ci * b) / tex), cj * 8 + Math.floor((y - cj * b) / tex)) - 0.5) * jitter * 1.3;
      const f = emissive ? (L.fog ?? 0) * 0.4 : L.fog ?? 0;
      cv.blend(x, y, mix(mul(base, k), fog, f), 1);
    }
  }
}

// Trees standing on a layer's columns. Shapes in blocks, drawn bottom up.
function trees(cv, T, o) {
  const { kind, density, seed, from = 0, to = 1 } = o;
  const cols = Math.ceil(cv.w / T.block);
  let last = -99;
  for (let i = Math.floor(cols * from); i < cols * to; i++) {
    if (i - last < (o.gap ?? 3) || hash(seed, i) > density) continue;
    if (o.skip && o.skip(i)) continue;
    last = i;
    const g = T.top(i);
    const r = mulberry32(seed * 7919 + i);
    const leaves = o.leaves || '#2F6B3A';
    const dark = mix(hex(leaves), [0, 0, 0], 0.25);
    const put = (dx, dy, c, opt) => cell(cv, T, i + dx, g - 1 - dy, c, opt);
    if (kind === 'spruce') {
      const h = (o.minH ?? 6) + Math.floor(r() * (o.varH ?? 6));
      for (let y = 0; y < h - 1; y++) put(0, y, o.trunk || '#4A3524');
      // Half widths from the tip down: a stepped cone.
      const profile = [0, 1, 1, 2, 1, 2, 3, 2, 3, 3, 2, 3];
      // Far forests hide their trunks: the branches reach the ground.
      for (let k = 0; k <= h - (o.low ? 1 : 2); k++) {
        const w = profile[Math.min(k, profile.length - 1)];
        for (let dx = -w; dx <= w; dx++) put(dx, h - k, r() < 0.2 ? dark : leaves);
      }
    } else if (kind === 'oak' || kind === 'birch') {
      const h = 5 + Math.floor(r() * 2);
      for (let y = 0; y < h; y++) put(0, y, kind === 'birch' ? (y % 3 === 1 ? '#3A3A34' : '#D8D5C8') : o.trunk || '#5A4129');
      const rows = [[h - 3, 2], [h - 2, 2], [h - 1, 2], [h, 1], [h + 1, 1]];
      for (const [y, w] of rows) {
        for (let dx = -w; dx <= w; dx++) {
          const corner = Math.abs(dx) === w;
          if (corner && (y === h + 1 || ((y === h - 3 || y === h - 1) && r() < 0.5))) continue;
          put(dx, y, r() < 0.2 ? dark : leaves);
        }
      }
    } else if (kind === 'jungle') {
      const h = 9 + Math.floor(r() * 8);
      for (let y = 0; y < h; y++) {
        put(0, y, o.trunk || '#5B4A2A');
        put(1, y, o.trunk || '#5B4A2A', { seedOff: 3 });
      }
      for (let y = h - 2; y <= h + 1; y++) {
        const w = y === h + 1 ? 2 : 4;
        for (let dx = -w; dx <= w + 1; dx++) {
          if (Math.abs(dx - 0.5) > w - 0.5 && r() < 0.5) continue;
          put(dx, y, r() < 0.22 ? dark : leaves);
        }
      }
      // vines
      for (let dx = -4; dx <= 5; dx += 1 + Math.floor(r() * 3)) {
        const len = 1 + Math.floor(r() * 4);
        for (let y = h - 3; y > h - 3 - len; y--) if (r() < 0.85) put(dx, y, mix(hex(leaves), [0.1, 0.3, 0.1], 0.3));
      }
    } else if (kind === 'bush') {
      put(0, 0, leaves);
      if (r() < 0.6) put(1, 0, dark);
      if (r() < 0.4) put(0, 1, leaves);
    }
  }
}

// Pictures drawn from letters on the block grid of a layer, bottom row on the ground.
function structure(cv, T, ci, groundRow, art, palette) {
  const rows = art.length;
  art.forEach((line, j) => {
    [...line].forEach((ch, i) => {
      if (ch === ' ' || !palette[ch]) return;
      const p = palette[ch];
      cell(cv, T, ci + i, groundRow - rows + j, p.c, { jitter: p.j ?? 0.12, emissive: p.e });
    });
  });
}

// Still water: the scene above mirrored, darkened, with horizontal ripples.
function water(cv, yw, o) {
  const tint = hex(o.tint);
  const src = new Float32Array(cv.d);
  const seed = o.seed ?? 3;
  for (let y = Math.ceil(yw); y < cv.h; y++) {
    const dist = (y - yw) / (cv.h - yw);
    for (let x = 0; x < cv.w; x++) {
      const band = Math.floor(y / (2 + Math.floor(dist * 5)));
      const wob = (noise2(seed, x / 260, band * 0.35) - 0.5) * (3 + dist * 16);
      const sy = clamp(Math.round(yw - (y - yw) * 1.0 - 1 + wob * 0.3), 0, cv.h - 1);
      const sx = clamp(Math.round(x + wob), 0, cv.w - 1);
      const o3 = (sy * cv.w + sx) * 3;
      let c = [src[o3], src[o3 + 1], src[o3 + 2]];
      c = mix(c, tint, o.tintAmount + dist * 0.25);
      const streak = noise2(seed + 1, x / 220, y / 2.2);
      c = mul(c, 0.92 + (streak - 0.5) * 0.16);
      cv.blend(x, y, c, 1);
    }
  }
  if (o.sunX !== undefined) {
    // Glitter under the sun: broken horizontal dashes.
    const g = hex(o.glint);
    for (let y = Math.ceil(yw); y < cv.h; y++) {
      const dist = (y - yw) / (cv.h - yw);
      const half = o.glintWidth * (0.3 + dist * 1.4);
      for (let x = Math.floor(o.sunX - half * 2); x < o.sunX + half * 2; x++) {
        if (x < 0 || x >= cv.w) continue;
        const n = noise2(seed + 2, x / 18, y / 1.6);
        const a = smoothstep(0.62, 0.8, n) * clamp(1 - Math.abs(x - o.sunX) / (half * 2)) * (1 - dist * 0.6);
        cv.blend(x, y, g, a * o.glintAmount);
      }
    }
  }
}

// Rainbow of stepped bands, faded towards its feet.
function rainbow(cv, cx, cy, r, band, step, alpha) {
  const colours = ['#E8524A', '#F39A3C', '#F5D547', '#6CCB5F', '#49A7E0', '#5C6BD8', '#9A5CC8'].map(hex);
  for (let y = 0; y < cv.h; y++) {
    for (let x = 0; x < cv.w; x++) {
      const bx = Math.floor(x / step) * step + step / 2;
      const by = Math.floor(y / step) * step + step / 2;
      const d = Math.hypot(bx - cx, by - cy);
      const k = Math.floor((r - d) / band);
      if (k < 0 || k >= colours.length) continue;
      const fade = smoothstep(cy + r * 0.05, cy - r * 0.55, by);
      cv.blend(x, y, colours[k], alpha * fade);
    }
  }
}

// Light shafts from the sun: soft wedges of added light, fading with distance.
function rays(cv, cx, cy, color, strength, seed, reach) {
  const c = hex(color);
  for (let y = 0; y < cv.h; y++) {
    for (let x = 0; x < cv.w; x++) {
      const dx = x - cx;
      const dy = y - cy;
      const d = Math.hypot(dx, dy) / reach;
      if (d > 1) continue;
      const ang = Math.atan2(dy, dx);
      const n = fbm1(seed, (ang + Math.PI) * 9, 3);
      // Mostly upwards: below the sun the shafts die out quickly.
      const below = clamp(1 - Math.max(0, dy) / (reach * 0.12));
      const a = strength * smoothstep(0.42, 0.8, n) * Math.pow(1 - d, 1.6) * smoothstep(0, 0.06, d) * below;
      if (a > 0.002) cv.add(x, y, c, a);
    }
  }
}

function haze(cv, y0, y1, color, amount) {
  const c = hex(color);
  for (let y = Math.max(0, Math.floor(y0)); y < Math.min(cv.h, y1); y++) {
    const a = amount * Math.sin(Math.PI * ((y - y0) / (y1 - y0)));
    for (let x = 0; x < cv.w; x++) cv.blend(x, y, c, a);
  }
}

function vignette(cv, amount) {
  for (let y = 0; y < cv.h; y++) {
    for (let x = 0; x < cv.w; x++) {
      const dx = (x / cv.w - 0.5) * 2;
      const dy = (y / cv.h - 0.5) * 2;
      const v = 1 - amount * smoothstep(0.5, 1.5, Math.hypot(dx * 0.9, dy));
      const o = (y * cv.w + x) * 3;
      cv.d[o] *= v;
      cv.d[o + 1] *= v;
      cv.d[o + 2] *= v;
    }
  }
}

// ---------------------------------------------------------------- pictures

// Each scene draws on a w × h canvas; sizes in the scene are fractions of it, so a
// scene reads the same at any resolution, and blocks stay large enough for thumbnails.
const SCENES = {
  'bg-shader-sunset': {
    size: [2560, 1440],
    draw(cv) {
      const { w, h } = cv;
      const hz = h * 0.655;
      sky(cv, [[0, '#150F36'], [0.2, '#2E1E5C'], [0.38, '#6E3278'], [0.52, '#C8586C'], [0.6, '#F08A58'], [0.655, '#FFCB7E'], [1, '#FFCB7E']]);
      stars(cv, 11, 420, h * 0.3);
      glow(cv, w * 0.6, hz, w * 0.2, '#FF7A48', 0.45, 1.5);
      softClouds(cv, { seed: 21, y0: h * 0.08, y1: h * 0.34, scale: w * 0.07, cover: 0.4, color: '#D8709A', alpha: 0.32 });
      blockClouds(cv, { seed: 5, y0: h * 0.2, y1: h * 0.5, cell: Math.round(w * 0.018), cover: 0.46, sx: 0.075, top: '#FFB08A', under: '#6E3066', alpha: 0.88, light: { x: w * 0.6, color: '#FFD29A', amount: 0.5 } });
      blockSun(cv, w * 0.6, hz - h * 0.14, w * 0.055, '#FFF0C0', '#FFB060');
      const fogA = '#D67A78';
      terrain(cv, { seed: 31, block: 10, height: (x) => hz - h * (0.08 + 0.26 * ridge1(31, x / 720 + 3)), body: 'rock', grass: '#4A4A6A', stone: '#4E4C6A', snow: '#F6D6DE', snowLine: h * 0.46, fog: 0.56, fogColor: fogA, depthShade: 0 });
      haze(cv, hz - h * 0.12, hz + h * 0.02, '#FF9C70', 0.28);
      terrain(cv, { seed: 37, block: 16, height: (x) => hz - h * (0.02 + 0.11 * ridge1(37, x / 560 + 11)) , body: 'rock', grass: '#3A3C58', stone: '#403C58', snow: '#E6B8C8', snowLine: h * 0.5, fog: 0.42, fogColor: '#B0587A', depthShade: 0.1, mist: 0.5, mistSpan: 120 });
      const hills = terrain(cv, { seed: 41, block: 18, height: (x) => hz - h * (0.004 + 0.03 * fbm1(41, x / 420)), grass: '#2C3A44', dirt: '#2E2838', stone: '#2A2638', fog: 0.38, fogColor: '#8A4068', depthShade: 0.1, mist: 0.45, mistSpan: 90, rim: '#FF9A6A', rimAmount: 0.25 });
      trees(cv, hills, { kind: 'spruce', low: true, density: 0.5, seed: 43, gap: 3, minH: 4, varH: 5, leaves: '#23323A', trunk: '#2A2028' });
      rays(cv, w * 0.6, hz - h * 0.14, '#FFB070', 0.13, 13, w * 0.5);
      water(cv, hz, { tint: '#2A1A44', tintAmount: 0.28, sunX: w * 0.6, glint: '#FFE0A0', glintWidth: w * 0.035, glintAmount: 0.85, seed: 5 });
      const shoreL = (x) => (x < w * 0.36 ? h * 0.79 - h * 0.2 * smoothstep(w * 0.36, w * 0.02, x) - h * 0.05 * fbm1(47, x / 260) : h * 1.2);
      const near = terrain(cv, { seed: 47, block: 40, height: shoreL, grass: '#2E4A3A', dirt: '#3A2A2A', stone: '#3A3640', fog: 0.25, fogColor: '#3A2440', depthShade: 0.5, shadeSpan: h * 0.3, rim: '#FFA468', rimAmount: 0.55 });
      trees(cv, near, { kind: 'spruce', density: 0.7, seed: 53, gap: 4, from: 0, to: 0.3, leaves: '#1F3A30', trunk: '#3A2A22' });
      const shoreR = (x) => (x > w * 0.8 ? h * 0.86 - h * 0.12 * smoothstep(w * 0.8, w, x) : h * 1.2);
      const nearR = terrain(cv, { seed: 59, block: 40, height: shoreR, grass: '#2E4A3A', dirt: '#3A2A2A', stone: '#3A3640', fog: 0.25, fogColor: '#3A2440', depthShade: 0.5, shadeSpan: h * 0.25, rim: '#FFA468', rimAmount: 0.5 });
      trees(cv, nearR, { kind: 'oak', density: 0.6, seed: 61, gap: 5, from: 0.82, to: 1, leaves: '#2A4A2C' });
      glow(cv, w * 0.6, hz - h * 0.12, w * 0.09, '#FF9A50', 0.22, 1.4);
      vignette(cv, 0.35);
    },
  },
  'bg-taiga': {
    size: [1920, 960],
    draw(cv) {
      const { w, h } = cv;
      const hz = h * 0.64;
      sky(cv, [[0, '#4C76AA'], [0.35, '#86A8CC'], [0.56, '#CFDCE2'], [0.64, '#F2E6CE'], [1, '#F2E6CE']]);
      glow(cv, w * 0.24, h * 0.24, w * 0.16, '#FFE2B0', 0.4, 1.6);
      softClouds(cv, { seed: 71, y0: h * 0.04, y1: h * 0.3, scale: w * 0.08, cover: 0.42, color: '#F4F6FA', alpha: 0.45 });
      blockClouds(cv, { seed: 74, y0: h * 0.06, y1: h * 0.36, cell: Math.round(w * 0.02), cover: 0.44, sx: 0.1, sy: 0.35, top: '#FFFFFF', under: '#B4C2D4', alpha: 0.9 });
      blockSun(cv, w * 0.24, h * 0.24, w * 0.04, '#FFFBEA', '#FFE8B8');
      rays(cv, w * 0.24, h * 0.24, '#FFF2D0', 0.12, 31, w * 0.6);
      terrain(cv, { seed: 75, block: 8, height: (x) => hz - h * (0.1 + 0.3 * ridge1(75, x / 520 + 7)), body: 'rock', grass: '#5A6E80', stone: '#6A7888', snow: '#F4F8FC', snowLine: hz - h * 0.2, fog: 0.5, fogColor: '#C2D2E0', depthShade: 0 });
      terrain(cv, { seed: 77, block: 12, height: (x) => hz - h * (0.03 + 0.16 * ridge1(77, x / 380 + 2)), body: 'rock', grass: '#4E6A5E', stone: '#66707A', snow: '#EEF4F8', snowLine: hz - h * 0.12, fog: 0.34, fogColor: '#B4C6D4', depthShade: 0.08, mist: 0.3, mistSpan: 110 });
      const forest = terrain(cv, { seed: 79, block: 12, height: (x) => hz + h * 0.02 - h * 0.08 * fbm1(79, x / 300), grass: '#3E6A4E', dirt: '#5A4630', stone: '#55585E', fog: 0.26, fogColor: '#A8BCCB', depthShade: 0.1, mist: 0.3, mistSpan: 140 });
      trees(cv, forest, { kind: 'spruce', low: true, density: 0.75, seed: 81, gap: 2, minH: 4, varH: 5, leaves: '#2E4F3E', trunk: '#4A3A2A' });
      haze(cv, hz - h * 0.04, hz + h * 0.1, '#DDE6EC', 0.22);
      water(cv, hz + h * 0.04, { tint: '#4A6A80', tintAmount: 0.25, seed: 17 });
      const near = terrain(cv, { seed: 83, block: 30, height: (x) => h * 0.84 - h * 0.12 * fbm1(83, x / 380) - h * 0.1 * smoothstep(w * 0.55, w, x) + h * 0.1 * smoothstep(w * 0.25, w * 0.45, x) * smoothstep(w * 0.72, w * 0.55, x), grass: '#4E7A4E', dirt: '#6A4E34', stone: '#5E6066', fog: 0.05, fogColor: '#A8BCCB', depthShade: 0.45, shadeSpan: h * 0.25, rim: '#FFF0C8', rimAmount: 0.3 });
      trees(cv, near, { kind: 'spruce', density: 0.6, seed: 85, gap: 4, minH: 7, varH: 5, leaves: '#24452F', trunk: '#4A3424', skip: (i) => i > 18 && i < 42 });
      vignette(cv, 0.25);
    },
  },
  'news-castle': {
    size: [1280, 720],
    draw(cv) {
      const { w, h } = cv;
      const hz = h * 0.62;
      sky(cv, [[0, '#3E6EB0'], [0.4, '#7FA8D8'], [0.58, '#E8C8A0'], [0.62, '#F7D08E'], [1, '#F7D08E']]);
      glow(cv, w * 0.88, hz - h * 0.2, w * 0.2, '#FFC880', 0.4, 1.6);
      blockClouds(cv, { seed: 91, y0: h * 0.06, y1: h * 0.34, cell: Math.round(w * 0.024), cover: 0.48, sx: 0.06, top: '#FFF6EC', under: '#C8A8B8', alpha: 0.92, light: { x: w * 0.82, color: '#FFD8A0', amount: 0.45 } });
      blockSun(cv, w * 0.88, hz - h * 0.24, w * 0.06, '#FFF6D0', '#FFC070');
      terrain(cv, { seed: 93, block: 8, height: (x) => hz - h * (0.06 + 0.2 * ridge1(93, x / 340 + 5)), body: 'rock', grass: '#6A7A9A', stone: '#7A84A0', snow: '#F6EEF0', snowLine: hz - h * 0.18, fog: 0.5, fogColor: '#D8C4BC', depthShade: 0 });
      rays(cv, w * 0.88, hz - h * 0.24, '#FFE0A8', 0.08, 29, w * 0.7);
      const mid = terrain(cv, { seed: 95, block: 12, height: (x) => hz - h * 0.06 * fbm1(95, x / 200), grass: '#5E8A48', dirt: '#6A4E34', fog: 0.34, fogColor: '#C8C0B0', depthShade: 0.1, mist: 0.3, mistSpan: 60 });
      trees(cv, mid, { kind: 'oak', density: 0.35, seed: 97, gap: 4, leaves: '#3E6E34' });
      const hillTop = h * 0.6;
      const hill = (x) => h * 0.93 - (h * 0.93 - hillTop) * smoothstep(w * 0.12, w * 0.48, x) * smoothstep(w * 1.02, w * 0.72, x) - h * 0.03 * fbm1(99, x / 160);
      const near = terrain(cv, { seed: 99, block: 16, height: hill, grass: '#5C9A44', dirt: '#7A5634', stone: '#707478', fog: 0.04, fogColor: '#C8C0B0', depthShade: 0.4, shadeSpan: h * 0.3, rim: '#FFE2A0', rimAmount: 0.35 });
      const ground = Math.round(hill(w * 0.6) / 16);
      const castle = [
        'B B B               B B B',
        'BBBBB      F        BBBBB',
        'SSSSS      F        SSSSS',
        'SSWSS     KKK       SSWSS',
        'SSSSS    KKKKK      SSSSS',
        'SSSSS    SSSSS      SSSSS',
        'SSWSS    SWSWS      SSWSS',
        'SSSSSB B BSSSSSB B BSSSSS',
        'SSSSSSSSSSSSSSSSSSSSSSSSS',
        'SSSSSSSSSSSSSSSSSSSSSSSSS',
        'SSMSSSSSSSSGGGSSSSSSSSMSS',
        'SSSSSSSSSSGGGGGSSSSSSSSSS',
        'SSSSSSSSSSGGGGGSSSSSSSSSS',
      ];
      const stonePal = { c: '#8E949C', j: 0.22 };
      structure(cv, near, 41, ground + 1, castle, {
        S: stonePal,
        B: stonePal,
        M: { c: '#6E8A5A', j: 0.2 },
        W: { c: '#FFC866', j: 0.1, e: true },
        G: { c: '#2A2624', j: 0.1 },
        K: { c: '#3E5A9A', j: 0.12 },
        F: { c: '#C8463A', j: 0.05 },
      });
      trees(cv, near, { kind: 'oak', density: 0.55, seed: 101, gap: 5, from: 0, to: 0.5, leaves: '#3A7A30' });
      trees(cv, near, { kind: 'oak', density: 0.5, seed: 103, gap: 5, from: 0.83, to: 1, leaves: '#3A7A30' });
      vignette(cv, 0.25);
    },
  },
  'news-rainbow': {
    size: [1280, 720],
    draw(cv) {
      const { w, h } = cv;
      const hz = h * 0.66;
      sky(cv, [[0, '#2F7FD8'], [0.45, '#6FB2EC'], [0.66, '#CDEAF6'], [1, '#CDEAF6']]);
      softClouds(cv, { seed: 111, y0: h * 0.02, y1: h * 0.3, scale: w * 0.09, cover: 0.36, color: '#FFFFFF', alpha: 0.5 });
      rainbow(cv, w * 0.56, hz + h * 0.1, w * 0.4, w * 0.011, 6, 0.42);
      blockClouds(cv, { seed: 117, y0: h * 0.04, y1: h * 0.34, cell: Math.round(w * 0.022), cover: 0.46, sx: 0.1, sy: 0.35, top: '#FFFFFF', under: '#C8D8EA', alpha: 0.96 });
      terrain(cv, { seed: 115, block: 8, height: (x) => hz - h * (0.03 + 0.1 * ridge1(115, x / 300 + 1)), body: 'rock', grass: '#5E9A6A', stone: '#7A8AA0', fog: 0.5, fogColor: '#B8D8EC', depthShade: 0 });
      const mid = terrain(cv, { seed: 117, block: 12, height: (x) => hz + h * 0.04 - h * 0.09 * hills(117, x, 230), grass: '#6AB04C', dirt: '#7A5634', fog: 0.25, fogColor: '#B8D8EC', depthShade: 0.1 });
      trees(cv, mid, { kind: 'birch', density: 0.3, seed: 119, gap: 5, leaves: '#5E9A3C' });
      const near = terrain(cv, { seed: 121, block: 20, height: (x) => h * 0.94 - h * 0.17 * hills(121, x, 260), grass: '#68B845', dirt: '#7E5A36', stone: '#7A7E84', fog: 0, fogColor: '#B8D8EC', depthShade: 0.35, shadeSpan: h * 0.2, rim: '#E8FFB0', rimAmount: 0.35 });
      // Flowers: small squares on the grass.
      const fl = ['#F2D23C', '#E8524A', '#F4F4F4', '#8E6CE0'].map(hex);
      for (let i = 0; i < w / 20; i++) {
        if (hash(123, i) > 0.55) continue;
        const c = fl[Math.floor(hash(125, i) * fl.length)];
        const gy = near.top(i) * 20;
        const fx = i * 20 + 6 + Math.floor(hash(127, i) * 8);
        for (let y = gy - 10; y < gy - 4; y++) for (let x = fx; x < fx + 6; x++) cv.blend(x, y, c, 1);
        for (let y = gy - 4; y < gy; y++) for (let x = fx + 2; x < fx + 4; x++) cv.blend(x, y, hex('#3E7A2C'), 1);
      }
      trees(cv, near, { kind: 'oak', density: 0.45, seed: 129, gap: 7, from: 0, to: 0.25, leaves: '#3E8A34' });
      trees(cv, near, { kind: 'oak', density: 0.45, seed: 131, gap: 7, from: 0.8, to: 1, leaves: '#3E8A34' });
      vignette(cv, 0.2);
    },
  },
  'news-house': {
    size: [1280, 747],
    draw(cv) {
      const { w, h } = cv;
      const hz = h * 0.64;
      sky(cv, [[0, '#141A3A'], [0.3, '#2C2E5E'], [0.5, '#6A4A7A'], [0.6, '#D07C6A'], [0.64, '#F0A870'], [1, '#F0A870']]);
      stars(cv, 141, 160, h * 0.4);
      blockSun(cv, w * 0.8, h * 0.16, w * 0.04, '#F2F0E0', '#8A90C8');
      blockClouds(cv, { seed: 143, y0: h * 0.22, y1: h * 0.44, cell: Math.round(w * 0.022), cover: 0.46, sx: 0.06, top: '#B87A9A', under: '#4A3A6A', alpha: 0.85, light: { x: w * 0.3, color: '#FF9A78', amount: 0.4 } });
      terrain(cv, { seed: 145, block: 8, height: (x) => hz - h * (0.04 + 0.14 * ridge1(145, x / 320 + 9)), grass: '#3A3A5E', stone: '#46465E', fog: 0.6, fogColor: '#A0607A', depthShade: 0 });
      const mid = terrain(cv, { seed: 147, block: 12, height: (x) => hz + h * 0.01 - h * 0.05 * fbm1(147, x / 200), grass: '#24402E', dirt: '#3A2C2A', fog: 0.3, fogColor: '#5A3858', depthShade: 0.45, shadeSpan: h * 0.2 });
      trees(cv, mid, { kind: 'spruce', low: true, density: 0.5, seed: 149, gap: 2, minH: 4, varH: 4, leaves: '#1E3628', trunk: '#2A2020' });
      const ground = (x) => h * 0.86 - h * 0.02 * fbm1(151, x / 300);
      const near = terrain(cv, { seed: 151, block: 20, height: () => h * 0.86, grass: '#3E6A3A', dirt: '#5A4030', stone: '#4A4A52', fog: 0.08, fogColor: '#4A3050', depthShade: 0.5, shadeSpan: h * 0.14, rim: '#F0A070', rimAmount: 0.2 });
      void ground;
      const g = Math.round((h * 0.86) / 20);
      const house = [
        '          CC         ',
        '          CC         ',
        '       rrrCCr        ',
        '      rrrrrrrr       ',
        '     rrrrrrrrrr      ',
        '    rrrrrrrrrrrr     ',
        '   rrrrrrrrrrrrrr    ',
        '  rrrrrrrrrrrrrrrr   ',
        '   LPPPPPPPPPPPPL    ',
        '   LPWWPPPPPPWWPL    ',
        '   LPWWPPDDPPWWPL    ',
        '   LPPPPPDDPPPPPL    ',
        '   LSSSSSDDSSSSSL    ',
      ];
      structure(cv, near, 16, g, house, {
        r: { c: '#6A3A2E', j: 0.16 },
        C: { c: '#7A7A80', j: 0.2 },
        L: { c: '#5A4028', j: 0.16 },
        P: { c: '#B08A5A', j: 0.14 },
        W: { c: '#FFD27A', j: 0.08, e: true },
        D: { c: '#6A4A2C', j: 0.1 },
        S: { c: '#7E8088', j: 0.2 },
      });
      for (const [wx, wy] of [[22, 10], [34, 10]]) glow(cv, wx * 20, wy * 20 + (g - 13) * 20, 60, '#FFB860', 0.3, 2);
      // A gravel path from the door, lit by the windows.
      for (let j = g; j < Math.ceil(h / 20); j++) {
        const k = j - g;
        for (let dx = -1 - Math.floor(k / 2); dx <= Math.floor(k / 2); dx++) cell(cv, near, 25 + dx, j, '#4A463F', { jitter: 0.25 });
      }
      glow(cv, 26 * 20, g * 20 + 10, 150, '#FFB060', 0.22, 1.8);
      // The moon's darker patches.
      for (const [mx, my] of [[-0.18, -0.12], [0.12, 0.08], [-0.05, 0.2]]) {
        const s2 = w * 0.008;
        const cx = w * 0.8 + mx * w * 0.04;
        const cy = h * 0.16 + my * w * 0.04;
        for (let y = Math.floor(cy); y < cy + s2; y++) for (let x = Math.floor(cx); x < cx + s2; x++) cv.blend(x, y, hex('#C8C4B8'), 0.9);
      }
      // Smoke from the chimney.
      softClouds(cv, { seed: 153, y0: (g - 20) * 20, y1: (g - 13) * 20, scale: 26, cover: 0.25, color: '#9A90A8', alpha: 0.25, stretch: 1 });
      trees(cv, near, { kind: 'oak', density: 0.6, seed: 155, gap: 6, from: 0.62, to: 1, leaves: '#2A4A30' });
      trees(cv, near, { kind: 'oak', density: 0.6, seed: 157, gap: 6, from: 0, to: 0.2, leaves: '#2A4A30' });
      // Fireflies.
      const rnd = mulberry32(159);
      for (let n = 0; n < 26; n++) glow(cv, rnd() * w, h * (0.66 + rnd() * 0.2), 5, '#E8FF9A', 0.6, 2);
      vignette(cv, 0.3);
    },
  },
  'shot-taiga': {
    size: [960, 480],
    draw(cv) {
      const { w, h } = cv;
      const hz = h * 0.6;
      sky(cv, [[0, '#4A8CD8'], [0.5, '#8CC0EA'], [0.6, '#D6ECF4'], [1, '#D6ECF4']]);
      blockClouds(cv, { seed: 161, y0: h * 0.06, y1: h * 0.3, cell: 22, cover: 0.48, sx: 0.06, top: '#FFFFFF', under: '#CAD8E6', alpha: 0.95 });
      terrain(cv, { seed: 163, block: 6, height: (x) => hz - h * (0.06 + 0.22 * ridge1(163, x / 260 + 3)), body: 'rock', grass: '#5A7A8A', stone: '#7A8898', snow: '#F6FAFC', snowLine: hz - h * 0.2, fog: 0.45, fogColor: '#C0D6E6', depthShade: 0 });
      const f = terrain(cv, { seed: 165, block: 10, height: (x) => hz - h * 0.07 * fbm1(165, x / 160), grass: '#3E6E4C', dirt: '#5A4630', fog: 0.25, fogColor: '#B0C8D8', depthShade: 0.1 });
      trees(cv, f, { kind: 'spruce', low: true, density: 0.7, seed: 167, gap: 2, leaves: '#2E5440', trunk: '#4A3A2A' });
      water(cv, hz + h * 0.05, { tint: '#2A5A7A', tintAmount: 0.35, seed: 9 });
      const near = terrain(cv, { seed: 169, block: 20, height: (x) => (x < w * 0.3 ? h * 0.78 - h * 0.16 * smoothstep(w * 0.3, 0, x) : x > w * 0.72 ? h * 0.8 - h * 0.14 * smoothstep(w * 0.72, w, x) : h * 1.3), grass: '#4E7E4A', dirt: '#6A4E34', stone: '#666A70', fog: 0, fogColor: '#B0C8D8', depthShade: 0.4, shadeSpan: h * 0.2, rim: '#F0FFD8', rimAmount: 0.25 });
      trees(cv, near, { kind: 'spruce', density: 0.7, seed: 171, gap: 4, leaves: '#24482F', skip: (i) => i > 14 && i < 36 });
      vignette(cv, 0.2);
    },
  },
  'shot-mountains': {
    size: [960, 597],
    draw(cv) {
      const { w, h } = cv;
      const hz = h * 0.7;
      sky(cv, [[0, '#2E6CC0'], [0.5, '#7AB0E4'], [0.7, '#DCEEF8'], [1, '#DCEEF8']]);
      blockSun(cv, w * 0.16, h * 0.14, 36, '#FFFBE8', '#FFF0B8');
      softClouds(cv, { seed: 181, y0: h * 0.02, y1: h * 0.25, scale: 70, cover: 0.38, color: '#FFFFFF', alpha: 0.45 });
      terrain(cv, { seed: 183, block: 8, height: (x) => hz - h * (0.15 + 0.45 * Math.pow(ridge1(183, x / 300 + 4), 1.4)), body: 'rock', grass: '#6A7E96', stone: '#7E8AA0', snow: '#FAFCFF', snowLine: h * 0.42, fog: 0.4, fogColor: '#C4DAEC', depthShade: 0.05 });
      blockClouds(cv, { seed: 185, y0: h * 0.34, y1: h * 0.5, cell: 20, cover: 0.46, sx: 0.06, top: '#FFFFFF', under: '#D0DCEA', alpha: 0.85 });
      terrain(cv, { seed: 187, block: 12, height: (x) => hz + h * 0.04 - h * (0.05 + 0.34 * ridge1(187, x / 260 + 1)), grass: '#5E8E50', dirt: '#6A4E34', stone: '#6E747C', snow: '#F4F8FC', snowLine: h * 0.46, fog: 0.16, fogColor: '#B8D0E2', depthShade: 0.3, shadeSpan: h * 0.4, body: 'rock', rim: '#FFFFFF', rimAmount: 0.25 });
      haze(cv, h * 0.55, h * 0.8, '#E6F0F8', 0.25);
      const near = terrain(cv, { seed: 189, block: 18, height: (x) => h * 0.9 - h * 0.14 * hills(189, x, 180), grass: '#5EA048', dirt: '#7A5634', stone: '#6E7278', fog: 0, fogColor: '#B8D0E2', depthShade: 0.35, shadeSpan: h * 0.2, rim: '#F4FFD0', rimAmount: 0.3 });
      trees(cv, near, { kind: 'spruce', density: 0.35, seed: 191, gap: 6, minH: 5, varH: 4, leaves: '#2E5A38' });
      vignette(cv, 0.2);
    },
  },
  'shot-jungle': {
    size: [960, 480],
    draw(cv) {
      const { w, h } = cv;
      const hz = h * 0.62;
      sky(cv, [[0, '#5AA0D0'], [0.45, '#A8D4D8'], [0.62, '#EEF2C8'], [1, '#EEF2C8']]);
      glow(cv, w * 0.7, h * 0.3, 160, '#FFF6C0', 0.4, 1.6);
      blockClouds(cv, { seed: 201, y0: h * 0.04, y1: h * 0.24, cell: 20, cover: 0.46, sx: 0.06, top: '#FFFFFF', under: '#D6E6DA', alpha: 0.9 });
      const far = terrain(cv, { seed: 203, block: 8, height: (x) => hz - h * (0.05 + 0.14 * fbm1(203, x / 180)), grass: '#4E8A4A', dirt: '#5A4A30', fog: 0.55, fogColor: '#C6DCC4', depthShade: 0 });
      trees(cv, far, { kind: 'jungle', density: 0.5, seed: 205, gap: 6, leaves: '#3E7A3A' });
      haze(cv, hz - h * 0.2, hz + h * 0.05, '#E4F0D0', 0.3);
      const mid = terrain(cv, { seed: 207, block: 12, height: (x) => hz + h * 0.04 - h * 0.06 * fbm1(207, x / 140), grass: '#3E8A3A', dirt: '#5E4A2C', fog: 0.3, fogColor: '#B8D4B4', depthShade: 0.1 });
      trees(cv, mid, { kind: 'jungle', density: 0.55, seed: 209, gap: 7, leaves: '#2E7034', trunk: '#5E4C2C' });
      water(cv, h * 0.8, { tint: '#3A7A6A', tintAmount: 0.4, seed: 13 });
      const near = terrain(cv, { seed: 211, block: 20, height: (x) => (x < w * 0.34 ? h * 0.8 - h * 0.1 * smoothstep(w * 0.34, 0, x) : x > w * 0.78 ? h * 0.82 - h * 0.08 * smoothstep(w * 0.78, w, x) : h * 1.3), grass: '#3E9A3A', dirt: '#6A4E2C', stone: '#5E6A5E', fog: 0, fogColor: '#B8D4B4', depthShade: 0.45, shadeSpan: h * 0.15 });
      trees(cv, near, { kind: 'jungle', density: 0.8, seed: 213, gap: 9, leaves: '#2A6A2E', skip: (i) => i > 13 && i < 39 });
      trees(cv, near, { kind: 'bush', density: 0.8, seed: 215, gap: 2, leaves: '#3A8A34', skip: (i) => i > 15 && i < 38 });
      vignette(cv, 0.2);
    },
  },
};

function drawScene(name) {
  const scene = SCENES[name];
  const [w, h] = scene.size;
  const cv = new Canvas(w, h);
  scene.draw(cv);
  return { w, h, rgba: cv.rgba() };
}

// ---------------------------------------------------------------- the cube

// A green cube seen from the front corner with a cube-shaped notch taken out of its
// front top corner: traced per sample (4 × 4 a pixel) against the three boxes that
// make up the notched solid. Top lightest, right darkest.
const NOTCH = 0.46;
const SOLID = [
  [[0, 0, 0], [1, 1, 1 - NOTCH]],
  [[0, 0, 1 - NOTCH], [1 - NOTCH, 1, 1]],
  [[1 - NOTCH, 0, 1 - NOTCH], [1, 1 - NOTCH, 1]],
];
const FACE_COLOURS = { top: hex('#5BD07A'), left: hex('#2A8040'), right: hex('#1D5C2E') };
const R3 = Math.sqrt(3);
const SCREEN_X = [1 / Math.SQRT2, -1 / Math.SQRT2, 0];
const SCREEN_UP = [-1 / Math.sqrt(6), -1 / Math.sqrt(6), 2 / Math.sqrt(6)];
const VIEW = [-1 / R3, -1 / R3, -1 / R3];

function traceCube(sx, sy) {
  // Screen coordinates in cube units around the cube's centre.
  const o = [0.5, 0.5, 0.5].map((c, k) => c + sx * SCREEN_X[k] + sy * SCREEN_UP[k] - 3 * VIEW[k]);
  let best = Infinity;
  let face = null;
  for (const [lo, hi] of SOLID) {
    let t0 = -Infinity;
    let t1 = Infinity;
    let axis = -1;
    for (let k = 0; k < 3; k++) {
      const a = (lo[k] - o[k]) / VIEW[k];
      const b = (hi[k] - o[k]) / VIEW[k];
      const near = Math.min(a, b);
      if (near > t0) {
        t0 = near;
        axis = k;
      }
      t1 = Math.min(t1, Math.max(a, b));
    }
    if (t0 <= t1 && t0 < best) {
      best = t0;
      face = axis === 2 ? 'top' : axis === 1 ? 'left' : 'right';
    }
  }
  return face;
}

function roundedRectCover(x, y, s, r) {
  const cx = clamp(x, r, s - r);
  const cy = clamp(y, r, s - r);
  return Math.hypot(x - cx, y - cy) <= r;
}

// RGBA of the cube at size px; with a tile, on a dark rounded square with a green line.
function cubeImage(size, { tile = false } = {}) {
  const out = new Uint8ClampedArray(size * size * 4);
  const n = 4;
  const span = tile ? 2.15 : 1.72; // cube units across the picture
  const radius = size * 0.22;
  const line = Math.max(1, size / 32);
  const tileFill = hex('#11161D');
  const tileLine = hex('#5BD07A');
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let r = 0;
      let g = 0;
      let b = 0;
      let a = 0;
      for (let j = 0; j < n; j++) {
        for (let i = 0; i < n; i++) {
          const x = px + (i + 0.5) / n;
          const y = py + (j + 0.5) / n;
          let c = null;
          let ca = 0;
          if (tile && roundedRectCover(x, y, size, radius)) {
            const inner = roundedRectCover(x, y, size, radius) && x >= line && y >= line && x <= size - line && y <= size - line &&
              Math.hypot(x - clamp(x, radius, size - radius), y - clamp(y, radius, size - radius)) <= radius - line;
            c = inner ? tileFill : mix(tileLine, tileFill, 0.25);
            ca = 1;
          }
          const sx = (x / size - 0.5) * span;
          const sy = (0.5 - y / size) * span + (tile ? 0 : 0.0);
          const f = traceCube(sx, sy);
          if (f) {
            c = FACE_COLOURS[f];
            ca = 1;
          }
          if (c) {
            r += c[0] * ca;
            g += c[1] * ca;
            b += c[2] * ca;
            a += ca;
          }
        }
      }
      const o = (py * size + px) * 4;
      if (a > 0) {
        out[o] = (r / a) * 255 + 0.5;
        out[o + 1] = (g / a) * 255 + 0.5;
        out[o + 2] = (b / a) * 255 + 0.5;
      }
      out[o + 3] = (a / (n * n)) * 255 + 0.5;
    }
  }
  return out;
}

// The title bar's logo: a plain cube of three faces, 18 px.
export const LOGO_SVG =
  '<svg class="tb-logo" viewBox="0 0 18 18" width="18" height="18" aria-hidden="true">' +
  '<path d="M9 1.5 16 5.5 9 9.5 2 5.5Z" fill="#5BD07A"/>' +
  '<path d="M2 5.5 9 9.5V17.5L2 13.5Z" fill="#2A8040"/>' +
  '<path d="M16 5.5 9 9.5V17.5L16 13.5Z" fill="#1D5C2E"/></svg>';

// ---------------------------------------------------------------- sounds

const RATE = 48000;
const CLIPS = {
  hover: 0.064,
  click: 0.1,
  toggle: 0.374,
  open: 1.151,
  close: 1.337,
  done: 2.208,
  launch: 2.355,
};

const tone = (f, t) => Math.sin(2 * Math.PI * f * t);
// A soft bell: a few inharmonic partials with their own decays.
const bell = (f, t, decay) =>
  Math.exp(-t / decay) * (tone(f, t) + 0.35 * Math.exp(-t / (decay * 0.5)) * tone(f * 2.01, t) + 0.12 * Math.exp(-t / (decay * 0.3)) * tone(f * 3.02, t));
const env = (t, attack) => (t < 0 ? 0 : t < attack ? t / attack : 1);

function synth(name, length) {
  const n = Math.round(length * RATE);
  const L = new Float32Array(n);
  const R = new Float32Array(n);
  const rnd = mulberry32(1000 + name.length * 17 + name.charCodeAt(0));
  const note = (start, f, decay, gain, pan = 0) => {
    for (let i = Math.floor(start * RATE); i < n; i++) {
      const t = i / RATE - start;
      const v = bell(f, t, decay) * env(t, 0.004) * gain;
      L[i] += v * (1 - pan * 0.5);
      R[i] += v * (1 + pan * 0.5);
    }
  };
  if (name === 'hover') {
    for (let i = 0; i < n; i++) {
      const t = i / RATE;
      const v = Math.exp(-t / 0.012) * tone(2600 - 900 * t / length, t) * env(t, 0.002) * 0.5;
      L[i] = v;
      R[i] = v;
    }
  } else if (name === 'click') {
    for (let i = 0; i < n; i++) {
      const t = i / RATE;
      const f = 1500 * Math.exp(-t * 28) + 520;
      const v = (Math.exp(-t / 0.018) * Math.sin(2 * Math.PI * f * t) + Math.exp(-t / 0.002) * (rnd() - 0.5) * 0.6) * env(t, 0.001);
      L[i] = v;
      R[i] = v;
    }
  } else if (name === 'toggle') {
    note(0, 659.25, 0.07, 0.8, -0.3);
    note(0.09, 987.77, 0.09, 0.7, 0.3);
  } else if (name === 'open') {
    [523.25, 659.25, 783.99, 1046.5].forEach((f, k) => note(k * 0.07, f, 0.28, 0.55, (k - 1.5) * 0.3));
  } else if (name === 'close') {
    [880, 698.46, 587.33, 440].forEach((f, k) => note(k * 0.08, f, 0.3, 0.55, (1.5 - k) * 0.3));
  } else if (name === 'done') {
    [523.25, 659.25, 783.99, 1046.5, 1318.5].forEach((f, k) => note(k * 0.09, f, 0.55, 0.45, (k - 2) * 0.25));
    note(0.5, 261.63, 0.7, 0.35, 0);
  } else if (name === 'launch') {
    // A rising filtered-noise sweep, then a wide major chord.
    let lp = 0;
    for (let i = 0; i < Math.round(0.7 * RATE); i++) {
      const t = i / RATE;
      const k = 0.02 + 0.25 * (t / 0.7);
      lp += k * ((rnd() - 0.5) - lp);
      const v = lp * 1.4 * Math.sin((Math.PI * t) / 0.7) + 0.25 * tone(220 * Math.pow(4, t / 0.7), t) * (t / 0.7);
      L[i] += v * 0.8;
      R[i] += v * 0.8;
    }
    [392, 493.88, 587.33, 783.99].forEach((f, k) => note(0.62 + k * 0.025, f, 0.6, 0.5, (k - 1.5) * 0.4));
    note(0.62, 196, 0.8, 0.4, 0);
  }
  // A small room: two short echoes, a little wider on one side.
  if (length > 0.3) {
    for (const [d, g, side] of [[0.043, 0.22, 1], [0.071, 0.16, -1], [0.11, 0.1, 1]]) {
      const k = Math.round(d * RATE);
      for (let i = n - 1; i >= k; i--) {
        L[i] += L[i - k] * g * (side > 0 ? 1 : 0.7);
        R[i] += R[i - k] * g * (side < 0 ? 1 : 0.7);
      }
    }
  }
  // Short fades at both ends, then peaks at −6 dBFS.
  const fadeIn = Math.round(0.002 * RATE);
  const fadeOut = Math.round(Math.min(0.03, length * 0.25) * RATE);
  let peak = 0;
  for (let i = 0; i < n; i++) {
    const g = Math.min(1, i / fadeIn, (n - 1 - i) / fadeOut);
    L[i] *= g;
    R[i] *= g;
    peak = Math.max(peak, Math.abs(L[i]), Math.abs(R[i]));
  }
  const scale = Math.pow(10, -6 / 20) / (peak || 1);
  const pcm = Buffer.alloc(44 + n * 4);
  pcm.write('RIFF', 0, 'ascii');
  pcm.writeUInt32LE(36 + n * 4, 4);
  pcm.write('WAVEfmt ', 8, 'ascii');
  pcm.writeUInt32LE(16, 16);
  pcm.writeUInt16LE(1, 20);
  pcm.writeUInt16LE(2, 22);
  pcm.writeUInt32LE(RATE, 24);
  pcm.writeUInt32LE(RATE * 4, 28);
  pcm.writeUInt16LE(4, 32);
  pcm.writeUInt16LE(16, 34);
  pcm.write('data', 36, 'ascii');
  pcm.writeUInt32LE(n * 4, 40);
  for (let i = 0; i < n; i++) {
    pcm.writeInt16LE(Math.round(clamp(L[i] * scale, -1, 1) * 32767), 44 + i * 4);
    pcm.writeInt16LE(Math.round(clamp(R[i] * scale, -1, 1) * 32767), 46 + i * 4);
  }
  return pcm;
}

// ---------------------------------------------------------------- main

function toWebp(name, { w, h, rgba }) {
  const png = tmpFile(name + '.png');
  fs.writeFileSync(png, encodePng(w, h, rgba));
  const out = tmpFile(name + '.webp');
  execFileSync('cwebp', ['-quiet', '-q', '82', '-m', '6', '-metadata', 'none', png, '-o', out]);
  return fs.readFileSync(out);
}

function toWebm(name, wav) {
  const src = tmpFile(name + '.wav');
  fs.writeFileSync(src, wav);
  const out = tmpFile(name + '.webm');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', src, '-c:a', 'libopus', '-b:a', '96k', '-fflags', '+bitexact', '-flags:a', '+bitexact', '-map_metadata', '-1', out]);
  return fs.readFileSync(out);
}

export { SCENES, CLIPS, drawScene, cubeImage, synth };

function main(argv) {
  const only = argv.find((a) => a.startsWith('--only='))?.slice(7).split(',');
  const preview = argv.includes('--preview'); // PNGs of the pictures beside the WebP, for looking at
  const want = (key) => !only || only.includes(key);
  tmpDir = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-assets-'));
  try {
    for (const name of Object.keys(SCENES)) {
      if (!want(name)) continue;
      const img = drawScene(name);
      write(`public/assets/img/${name}.webp`, toWebp(name, img));
      if (preview) fs.copyFileSync(tmpFile(name + '.png'), path.join(os.tmpdir(), `preview-${name}.png`));
    }
    if (want('skin')) {
      const skin = skinTexture('night');
      write('public/assets/img/default-skin.png', encodePng(skin.width, skin.height, skin.data));
    }
    if (want('icons')) {
      const sizes = [16, 24, 32, 48, 64, 256];
      write('public/favicon.ico', encodeIco(sizes.map((size) => ({ size, png: encodePng(size, size, cubeImage(size, { tile: true })) }))));
      const bare = sizes.map((size) => ({ size, png: encodePng(size, size, cubeImage(size)) }));
      for (const { size, png } of bare) write(`icons/cube-${size}.png`, png);
      write('icons/icon.ico', encodeIco(bare));
    }
    for (const [name, length] of Object.entries(CLIPS)) {
      if (want('sfx') || want(name)) write(`public/assets/sfx/${name}.webm`, toWebm(name, synth(name, length)));
    }
  } finally {
    fs.rmSync(tmpDir, { recursive: true, force: true });
  }
}

if (import.meta.url === pathToFileURL(process.argv[1] || '').href) main(process.argv.slice(2));
