// The sky of a scene: gradients, sun, stars and clouds.
import { clamp, smooth, smoothstep, hex, mix } from './maths.mjs';
import { mulberry32, fbm2 } from './noise.mjs';

// Vertical gradient through [position 0..1, colour] stops.
export function sky(cv, stops) {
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

export function glow(cv, cx, cy, r, color, strength, power = 2) {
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
export function blockSun(cv, cx, cy, size, color, halo) {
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

export function stars(cv, seed, count, yMax, color = '#FFFFFF') {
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
export function blockClouds(cv, o) {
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
export function softClouds(cv, o) {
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
