// The cube of the icons and the logo.
import { clamp, hex, mix } from './maths.mjs';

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
export function cubeImage(size, { tile = false } = {}) {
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
