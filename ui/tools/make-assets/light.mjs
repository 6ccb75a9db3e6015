// Light laid over a finished scene: rainbows, sun shafts, haze and vignette.
import { clamp, smoothstep, hex } from './maths.mjs';
import { fbm1 } from './noise.mjs';

// Rainbow of stepped bands, faded towards its feet.
export function rainbow(cv, cx, cy, r, band, step, alpha) {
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
export function rays(cv, cx, cy, color, strength, seed, reach) {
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

export function haze(cv, y0, y1, color, amount) {
  const c = hex(color);
  for (let y = Math.max(0, Math.floor(y0)); y < Math.min(cv.h, y1); y++) {
    const a = amount * Math.sin(Math.PI * ((y - y0) / (y1 - y0)));
    for (let x = 0; x < cv.w; x++) cv.blend(x, y, c, a);
  }
}

export function vignette(cv, amount) {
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
