// The ground of a scene: block landscapes, trees, block pictures and water.
import { clamp, smoothstep, hex, mix, mul } from './maths.mjs';
import { mulberry32, hash, noise2 } from './noise.mjs';

// One landscape layer: columns of blocks with grass, dirt and stone, textured up close
// and fading into the haze with distance.
export function terrain(cv, L) {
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
export function cell(cv, T, ci, cj, color, { jitter = 0.1, seedOff = 0, emissive = false } = {}) {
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
export function trees(cv, T, o) {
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
export function structure(cv, T, ci, groundRow, art, palette) {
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
export function water(cv, yw, o) {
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
