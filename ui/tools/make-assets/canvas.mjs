// A floating-point RGB canvas that ends as RGBA8 bytes.
import { clamp } from './maths.mjs';
import { hash } from './noise.mjs';

export class Canvas {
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
