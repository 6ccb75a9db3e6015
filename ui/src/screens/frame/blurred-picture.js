// The window's picture blurred once on the CPU, in place of the dim's blur in every
// frame (see pure/paint.js): made at a fraction of the layer's size (the layer scales
// it up smoothly), cropped as the layer's "cover" crops it, and handed back as a blob:
// address of a PNG. A job with `saturate` is saturated after the blur, as a backdrop
// filter of "blur() saturate()" does.
// The PNG is encoded at once (toDataURL), not by toBlob: an engine may hold toBlob's
// encoding until its main thread is idle, a second or more at start-up when the window
// never is, and until the copies come the glass blurs live in every frame.
import { blurRGBA } from './blur.js';
import { saturation, workScale } from '../../pure/paint.js';

// The pictures being decoded, by address: the background's copy and the glass panels'
// are asked for together, and share one decode. A picture is let go once the last copy
// asked while it was decoding has drawn it.
const decoding = new Map();
async function withPicture(src, doc, draw) {
  let p = decoding.get(src);
  if (!p) {
    const img = doc.createElement('img');
    img.src = src;
    p = { img, ready: img.decode(), users: 0 };
    decoding.set(src, p);
  }
  p.users++;
  try {
    await p.ready;
    return draw(p.img);
  } finally {
    if (--p.users === 0) {
      decoding.delete(src);
      p.img.removeAttribute('src');
    }
  }
}

export function blurredPicture(job, doc = globalThis.document) {
  return withPicture(job.src, doc, (img) => blurredCopy(job, img, doc));
}

function blurredCopy(job, img, doc) {
  const k = workScale(job.blur);
  const cw = Math.max(1, Math.ceil(job.w / k));
  const ch = Math.max(1, Math.ceil(job.h / k));
  const canvas = doc.createElement('canvas');
  canvas.width = cw;
  canvas.height = ch;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  ctx.imageSmoothingQuality = 'high';
  const cover = Math.max(cw / img.naturalWidth, ch / img.naturalHeight);
  const dw = img.naturalWidth * cover;
  const dh = img.naturalHeight * cover;
  ctx.drawImage(img, (cw - dw) / 2, (ch - dh) / 2, dw, dh);
  const pixels = ctx.getImageData(0, 0, cw, ch);
  blurRGBA(pixels.data, cw, ch, job.blur / k);
  if (job.saturate && job.saturate !== 1) saturateRGBA(pixels.data, job.saturate);
  ctx.putImageData(pixels, 0, 0);
  const png = pngBytes(canvas.toDataURL('image/png'));
  // The canvas's pixels go now, not whenever the collector comes by.
  canvas.width = canvas.height = 0;
  return globalThis.URL.createObjectURL(new globalThis.Blob([png], { type: 'image/png' }));
}

// The bytes of a data: address of a PNG in base64; an error for anything else (a canvas
// too large to encode answers "data:,").
export function pngBytes(address) {
  const m = /^data:image\/png;base64,/.exec(address || '');
  if (!m) throw new Error('the picture could not be encoded');
  const text = globalThis.atob(address.slice(m[0].length));
  const out = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
  return out;
}

// In place, on sRGB values as filter effects work on them; `px` clamps and rounds
// (Uint8ClampedArray, as canvas pixels are).
export function saturateRGBA(px, s) {
  const [[a, b, c], [d, e, f], [g, h, i]] = saturation(s);
  for (let o = 0; o < px.length; o += 4) {
    const r = px[o], gr = px[o + 1], bl = px[o + 2];
    px[o] = a * r + b * gr + c * bl;
    px[o + 1] = d * r + e * gr + f * bl;
    px[o + 2] = g * r + h * gr + i * bl;
  }
  return px;
}
