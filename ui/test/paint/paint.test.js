// The blur of the window's picture and the background drawn from it where the CPU alone
// draws.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { blurRGBA, boxWidths } from '../../src/screens/frame/blur.js';
import { paintJob, paintedBackground, workScale } from '../../src/pure/paint.js';
import { blurredPicture, pngBytes } from '../../src/screens/frame/blurred-picture.js';
import { backgroundOf } from '../../src/screens/settings/settings.js';

const grey = (w, h, f) => {
  const px = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 4;
      px.fill(f(x, y), i, i + 3);
      px[i + 3] = 255;
    }
  return px;
};
const at = (px, w, x, y) => px[(y * w + x) * 4];

test('three box passes stand for a Gaussian of the asked spread', () => {
  for (const sigma of [0.8, 2, 5.5, 8]) {
    const widths = boxWidths(sigma);
    assert.equal(widths.length, 3);
    for (const wd of widths) assert.equal(wd % 2, 1, `odd widths for ${sigma}`);
    // The passes' variances add up to sigma² within one step of the width.
    const variance = widths.reduce((v, wd) => v + (wd * wd - 1) / 12, 0);
    assert.ok(Math.abs(Math.sqrt(variance) - sigma) < 0.6, `${sigma}: ${widths}`);
  }
});

test('the blur spreads a point evenly, keeps a flat picture and repeats its edges', () => {
  const w = 31, h = 21;
  const point = grey(w, h, (x, y) => (x === 15 && y === 10 ? 255 : 0));
  blurRGBA(point, w, h, 2);
  assert.ok(at(point, w, 15, 10) > 0 && at(point, w, 15, 10) < 255);
  for (const d of [1, 2, 3]) {
    assert.equal(at(point, w, 15 - d, 10), at(point, w, 15 + d, 10), `left and right at ${d}`);
    assert.equal(at(point, w, 15, 10 - d), at(point, w, 15, 10 + d), `above and below at ${d}`);
    assert.ok(at(point, w, 15 + d, 10) <= at(point, w, 15 + d - 1, 10), `falling off at ${d}`);
  }
  assert.equal(at(point, w, 0, 0), 0, 'nothing reaches the far corner');
  // Alpha of an opaque picture stays opaque.
  assert.equal(point[3], 255);

  const flat = grey(w, h, () => 90);
  blurRGBA(flat, w, h, 6);
  assert.ok(flat.every((v, i) => v === (i % 4 === 3 ? 255 : 90)), 'a flat picture, edges included, is unchanged');

  // A bright left half: the edge column stays bright (edges repeat, nothing dark comes in from outside).
  const half = grey(w, h, (x) => (x < 15 ? 200 : 20));
  blurRGBA(half, w, h, 3);
  assert.equal(at(half, w, 0, 10), 200);
  assert.equal(at(half, w, w - 1, 10), 20);
  assert.ok(at(half, w, 14, 10) < 200 && at(half, w, 15, 10) > 20);

  const untouched = grey(4, 4, (x) => x * 60);
  assert.deepEqual(blurRGBA(untouched.slice(), 4, 4, 0), untouched);
});

const base = { bgMode: 'image', bgColor: '#14202B', bgPreset: 'obsidian', bgBlur: 8, bgDim: 55, bgFileUrl: '', bgFileType: '' };

test('which backgrounds need a blurred copy, and of what', () => {
  const stock = paintJob(backgroundOf(base), 1280, 768);
  assert.deepEqual(stock, { src: '/assets/img/bg-shader-sunset.webp', blur: 8, w: 1304, h: 792, key: '8|1304x792|/assets/img/bg-shader-sunset.webp' });
  const own = paintJob(backgroundOf({ ...base, bgMode: 'file', bgFileUrl: 'blob:ostrel://app/1', bgFileType: 'image', bgBlur: 3 }), 1024, 640);
  assert.equal(own.src, 'blob:ostrel://app/1');
  assert.equal(own.blur, 3);
  for (const patch of [{ bgBlur: 0 }, { bgMode: 'color', bgColor: '#102030' }, { bgMode: 'preset' }, { bgMode: 'file', bgFileUrl: 'blob:x', bgFileType: 'video' }])
    assert.equal(paintJob(backgroundOf({ ...base, ...patch }), 1280, 768), null, JSON.stringify(patch));
  assert.deepEqual([1, 2, 3, 8, 24].map(workScale), [1, 1, 1, 4, 4]);
});

test('the background drawn without a GPU: nothing, then the last copy; the filter only if no copy of it could be made', () => {
  const bg = backgroundOf(base);
  const job = paintJob(bg, 1280, 768);
  const states = [
    ['before the copy', null, { backgroundImage: 'none' }],
    ['with its copy', { src: job.src, blur: 8, url: 'blob:ostrel://app/c' }, { backgroundImage: 'url("blob:ostrel://app/c")' }],
    // The slider moved: the last copy stays until the new one is ready.
    ['a copy of another blur', { src: job.src, blur: 3, url: 'blob:ostrel://app/o' }, { backgroundImage: 'url("blob:ostrel://app/o")' }],
    ['no copy could be made', { src: job.src, blur: 8, url: null }, { backgroundImage: bg.layer.backgroundImage, filter: 'blur(8px)', inset: '-28px' }],
    ['no copy could be made of another picture', { src: '/assets/img/other.webp', blur: 8, url: null }, { backgroundImage: 'none' }],
  ];
  for (const [name, painted, layer] of states) {
    const out = paintedBackground(bg, painted, job);
    assert.deepEqual(out.layer, { ...layer, willChange: 'auto' }, name);
    assert.deepEqual(out.dim, { background: bg.dim.background }, `${name}: the dim blurs nothing`);
  }
  // A colour is drawn as it is, only without the blur behind the dim.
  const colour = backgroundOf({ ...base, bgMode: 'color', bgColor: '#102030' });
  assert.deepEqual(paintedBackground(colour, null, null).layer, { ...colour.layer, willChange: 'auto' });
  // The same inputs give the same record: the template sees no change.
  const painted = { src: job.src, blur: 8, url: 'blob:ostrel://app/c' };
  assert.equal(paintedBackground(bg, painted, job), paintedBackground(bg, painted, paintJob(bg, 1280, 768)));
});

test('a copy is the PNG of the canvas\'s address; an address that holds no PNG is an error', () => {
  const png = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 255, 128]);
  const address = 'data:image/png;base64,' + Buffer.from(png).toString('base64');
  assert.deepEqual(pngBytes(address), png);
  // "data:," is what a canvas too large to encode answers.
  for (const bad of ['data:,', 'data:image/jpeg;base64,/9j/', 'image/png;base64,iVBORw0KGgo=', '', undefined]) {
    assert.throws(() => pngBytes(bad), /could not be encoded/, String(bad));
  }
});

// A document whose pictures decode when told to, and whose canvases record nothing.
function fakeDocument() {
  const pictures = [];
  const doc = {
    pictures,
    createElement(tag) {
      if (tag === 'img') {
        let done, failed;
        const img = { naturalWidth: 40, naturalHeight: 20, decode: () => new Promise((r, j) => { done = r; failed = j; }), removeAttribute(a) { if (a === 'src') delete this.src; } };
        pictures.push({ img, decoded: () => done(), failed: (e) => failed(e) });
        return img;
      }
      return {
        getContext: () => ({ drawImage() {}, getImageData: (x, y, w, h) => ({ data: new Uint8ClampedArray(w * h * 4) }), putImageData() {} }),
        toDataURL: () => 'data:image/png;base64,iVBORw0KGgo=',
      };
    },
  };
  return doc;
}

test('a copy decodes its picture and lets it go once drawn, or once its decode fails', async () => {
  const doc = fakeDocument();
  const job = { src: '/assets/img/a.webp', blur: 8, w: 64, h: 32 };
  const made = blurredPicture(job, doc);
  assert.equal(doc.pictures.length, 1);
  assert.equal(doc.pictures[0].img.src, job.src);
  doc.pictures[0].decoded();
  const url = await made;
  assert.ok(url.startsWith('blob:'));
  assert.equal(doc.pictures[0].img.src, undefined, 'let go once drawn');
  URL.revokeObjectURL(url);
  const broken = blurredPicture(job, doc);
  doc.pictures[1].failed(new Error('not a picture'));
  await assert.rejects(broken, /not a picture/);
  assert.equal(doc.pictures[1].img.src, undefined, 'let go when it cannot be read');
});
