// Where the CPU alone draws, the window's picture blurred once, in place of the dim's
// blur in every frame (see pure/paint.js): made at a fraction of the layer's size (the
// layer scales it up smoothly), cropped as the layer's "cover" crops it, and handed back
// as a blob: address of a PNG.
// The PNG is encoded at once (toDataURL), not by toBlob: an engine may hold toBlob's
// encoding until its main thread is idle, a second or more at start-up when the window
// never is, and until the copy comes the picture is not shown.
import { blurRGBA } from './blur.js';
import { workScale } from '../../pure/paint.js';

export async function blurredPicture(job, doc = globalThis.document) {
  const img = doc.createElement('img');
  img.src = job.src;
  try {
    await img.decode();
    return blurredCopy(job, img, doc);
  } finally {
    img.removeAttribute('src');
  }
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
