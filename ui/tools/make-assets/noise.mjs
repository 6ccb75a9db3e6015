// Repeatable randomness: a seeded generator, coordinate hashes and value noise.
import { clamp, lerp, smooth } from './maths.mjs';

export function mulberry32(seed) {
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
export function hash(seed, x, y = 0) {
  let h = (Math.imul(x | 0, 374761393) + Math.imul(y | 0, 668265263) + Math.imul(seed | 0, 2147483647)) | 0;
  h = Math.imul(h ^ (h >>> 13), 1274126177);
  h ^= h >>> 16;
  return (h >>> 0) / 4294967296;
}

function noise1(seed, x) {
  const i = Math.floor(x);
  return lerp(hash(seed, i), hash(seed, i + 1), smooth(x - i));
}
export function noise2(seed, x, y) {
  const i = Math.floor(x);
  const j = Math.floor(y);
  const u = smooth(x - i);
  const v = smooth(y - j);
  return lerp(lerp(hash(seed, i, j), hash(seed, i + 1, j), u), lerp(hash(seed, i, j + 1), hash(seed, i + 1, j + 1), u), v);
}
export function fbm1(seed, x, oct = 4) {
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
export function fbm2(seed, x, y, oct = 5) {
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
export function ridge1(seed, x, oct = 4) {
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
export const hills = (seed, x, scale) => smooth(clamp((fbm1(seed, x / scale, 3) - 0.3) / 0.4));
