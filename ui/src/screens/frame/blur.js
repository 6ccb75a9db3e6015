// A Gaussian blur of RGBA pixels, made of three box passes each way (the usual
// close approximation); pixels past the edges repeat the edge, as a blur of what
// lies behind a surface does.

// The widths of `n` box passes whose sum approximates a Gaussian of `sigma`.
export function boxWidths(sigma, n = 3) {
  const ideal = Math.sqrt((12 * sigma * sigma) / n + 1);
  let lower = Math.floor(ideal);
  if (lower % 2 === 0) lower -= 1;
  const upper = lower + 2;
  const m = Math.round((12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4 * lower - 4));
  return Array.from({ length: n }, (_, i) => (i < m ? lower : upper));
}

// One box pass along rows (step 4, line 4*w) or columns (step 4*w, line 4).
function boxPass(src, dst, count, length, step, line, r) {
  const width = 2 * r + 1;
  const last = (length - 1) * step;
  for (let l = 0; l < count; l++) {
    const base = l * line;
    for (let c = base; c < base + 4; c++) {
      let sum = 0;
      for (let i = -r; i <= r; i++) sum += src[c + Math.min(length - 1, Math.max(0, i)) * step];
      for (let i = 0, o = c; i < length; i++, o += step) {
        dst[o] = Math.round(sum / width);
        const add = i + r + 1, drop = i - r;
        sum += src[c + (add < length ? add * step : last)] - src[c + (drop > 0 ? drop * step : 0)];
      }
    }
  }
}

// Blurs `px` (w × h RGBA, Uint8ClampedArray or Uint8Array) in place.
export function blurRGBA(px, w, h, sigma) {
  if (!(sigma > 0) || w <= 0 || h <= 0) return px;
  const tmp = new px.constructor(px.length);
  for (const size of boxWidths(sigma)) {
    const r = (size - 1) / 2;
    if (r <= 0) continue;
    boxPass(px, tmp, h, w, 4, 4 * w, r);
    boxPass(tmp, px, w, h, 4 * w, 4, r);
  }
  return px;
}
