// Pixel work on 64×64 RGBA skins (Uint8ClampedArray, 4 bytes a pixel, rows of 64).
// The page only decodes and encodes; every move of pixels is here.
export const W = 64;

export const blank = () => new Uint8ClampedArray(W * W * 4);

// A decoded image of width w (64) and height h (64 or 32) at the top left of a 64×64 skin.
export function place(src, w, h) {
  const out = blank();
  for (let y = 0; y < Math.min(h, W); y++) {
    out.set(src.subarray(y * w * 4, y * w * 4 + Math.min(w, W) * 4), y * W * 4);
  }
  return out;
}

const at = (x, y) => (y * W + x) * 4;

// Copies a w×h block from (sx, sy) of `src` to (dx, dy) of `dst`, mirrored when asked.
export function copyBlock(src, dst, sx, sy, w, h, dx, dy, mirror = false) {
  for (let j = 0; j < h; j++) {
    for (let i = 0; i < w; i++) {
      const s = at(sx + (mirror ? w - 1 - i : i), sy + j);
      const d = at(dx + i, dy + j);
      dst[d] = src[s];
      dst[d + 1] = src[s + 1];
      dst[d + 2] = src[s + 2];
      dst[d + 3] = src[s + 3];
    }
  }
}

function clear(buf, x, y, w, h) {
  for (let j = y; j < y + h; j++) buf.fill(0, at(x, j), at(x + w, j));
}

// The skin dialog's quick form of an old 64×32 skin: right limbs copied as they are.
export function copyLegacyLimbs(buf) {
  const out = buf.slice();
  copyBlock(buf, out, 0, 16, 16, 16, 16, 48);
  copyBlock(buf, out, 40, 16, 16, 16, 32, 48);
  return out;
}

export const isSlim = (buf) => buf[at(55, 20) + 3] === 0;

// The standard conversion of a 64×32 skin: each face of the left limbs is the right
// limb's face mirrored, the two sides exchanged.
export const LEGACY_BLOCKS = [
  [4, 16, 20, 48, 4, 4], [8, 16, 24, 48, 4, 4], [0, 20, 24, 52, 4, 12], [4, 20, 20, 52, 4, 12],
  [8, 20, 16, 52, 4, 12], [12, 20, 28, 52, 4, 12],
  [44, 16, 36, 48, 4, 4], [48, 16, 40, 48, 4, 4], [40, 20, 40, 52, 4, 12], [44, 20, 36, 52, 4, 12],
  [48, 20, 32, 52, 4, 12], [52, 20, 44, 52, 4, 12],
];

export function legacyToModern(buf) {
  const out = buf.slice();
  for (const [sx, sy, dx, dy, w, h] of LEGACY_BLOCKS) copyBlock(buf, out, sx, sy, w, h, dx, dy, true);
  return out;
}

export const ARM_AREAS = [[40, 16], [32, 48], [40, 32], [48, 48]];

// Copies a 3-wide block to a 4-wide one, repeating its last column.
function widen(src, dst, sx, sy, h, dx, dy) {
  copyBlock(src, dst, sx, sy, 3, h, dx, dy);
  copyBlock(src, dst, sx + 2, sy, 1, h, dx + 3, dy);
}

export function widenArms(buf) {
  const out = buf.slice();
  for (const [x, y] of ARM_AREAS) {
    clear(out, x, y, 16, 16);
    widen(buf, out, x + 4, y, 4, x + 4, y);
    widen(buf, out, x + 7, y, 4, x + 8, y);
    copyBlock(buf, out, x, y + 4, 4, 12, x, y + 4);
    widen(buf, out, x + 4, y + 4, 12, x + 4, y + 4);
    copyBlock(buf, out, x + 7, y + 4, 4, 12, x + 8, y + 4);
    widen(buf, out, x + 11, y + 4, 12, x + 12, y + 4);
  }
  return out;
}

export function narrowArms(buf) {
  const out = buf.slice();
  for (const [x, y] of ARM_AREAS) {
    clear(out, x, y, 16, 16);
    copyBlock(buf, out, x + 4, y, 3, 4, x + 4, y);
    copyBlock(buf, out, x + 8, y, 3, 4, x + 7, y);
    copyBlock(buf, out, x, y + 4, 4, 12, x, y + 4);
    copyBlock(buf, out, x + 4, y + 4, 3, 12, x + 4, y + 4);
    copyBlock(buf, out, x + 8, y + 4, 4, 12, x + 7, y + 4);
    copyBlock(buf, out, x + 12, y + 4, 3, 12, x + 11, y + 4);
  }
  return out;
}

// The launch payload's two arm models from one 64×64 skin of the given model.
export function variants(buf, slim) {
  return slim ? { slim: buf, wide: widenArms(buf) } : { wide: buf, slim: narrowArms(buf) };
}

// Width and height from a PNG's IHDR, or null when the bytes are no PNG.
const SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];
export function pngSize(bytes) {
  if (!bytes || bytes.length < 24) return null;
  for (let i = 0; i < 8; i++) if (bytes[i] !== SIGNATURE[i]) return null;
  if (String.fromCharCode(bytes[12], bytes[13], bytes[14], bytes[15]) !== 'IHDR') return null;
  const u32 = (o) => ((bytes[o] << 24) | (bytes[o + 1] << 16) | (bytes[o + 2] << 8) | bytes[o + 3]) >>> 0;
  return { width: u32(16), height: u32(20) };
}

export const SKIN_FILE_LIMIT = 1024 * 1024;
export const skinSizeOk = (s) => !!s && s.width === 64 && (s.height === 64 || s.height === 32);
