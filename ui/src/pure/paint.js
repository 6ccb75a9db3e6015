// Whether the CPU alone draws the page: the window says so before any page script runs
// where no GPU draws (software GL). The page then leaves out the blurs its compositor
// would redo for every frame, which there cost seconds at the start and memory for as
// long as they show, and blurs its picture once instead; where a GPU composites, every
// blur is the compositor's, live. Every part that draws otherwise asks here.
export const softwarePaint = () => globalThis.__OSTREL_PAINT__ === 'software';

// How much smaller the blurred copy is made: the blur takes the detail that size
// would keep.
export const workScale = (blur) => Math.max(1, Math.min(4, Math.floor(blur / 2)));

const blurOf = (dim) => {
  const m = /^blur\((\d+(?:\.\d+)?)px\)$/.exec((dim && (dim.backdropFilter || dim.WebkitBackdropFilter)) || '');
  return m ? Number(m[1]) : 0;
};

// The blurred copy a background needs: the picture, its blur and the layer's size (the
// window and 12 px past each edge); none for a colour or no blur. Kept per background
// record (those are cached by their state) and size: a picture may be a data: address
// of megabytes, not to be scanned again for every render.
const jobs = new WeakMap();
export function paintJob(bg, winW, winH) {
  if (!bg) return null;
  const w = Math.max(1, Math.round(winW)) + 24;
  const h = Math.max(1, Math.round(winH)) + 24;
  const hit = jobs.get(bg);
  if (hit && hit.w === w && hit.h === h) return hit.value;
  const m = /^url\("([^"]+)"\)$/.exec((bg.layer && bg.layer.backgroundImage) || '');
  const src = m && m[1];
  const blur = blurOf(bg.dim);
  const value = src && blur > 0 ? { src, blur, w, h, key: `${blur}|${w}x${h}|${src}` } : null;
  jobs.set(bg, { w, h, value });
  return value;
}

// The dim's style without its blur of what lies behind it.
const unblurred = (style) => {
  const { backdropFilter, WebkitBackdropFilter, ...dim } = style || {};
  return dim;
};

const memo = { bg: null, painted: null, key: null, value: null };

// The background as drawn without a GPU: the dim loses its blur of what lies behind
// (the picture alone); the layer shows the last blurred copy made (`painted`: {src,
// blur, url}; while the slider moves or the window is resized, the last one until
// the new one is ready), nothing before the first, and the picture under a painted
// filter if no copy could be made of it. The layer leaves compositing, which its
// parallax does not need there.
export function paintedBackground(bg, painted, job) {
  const key = job ? job.key : '';
  if (memo.bg === bg && memo.painted === painted && memo.key === key) return memo.value;
  const dim = unblurred(bg.dim);
  const layer = { ...bg.layer, willChange: 'auto' };
  if (job) {
    const mine = painted && painted.src === job.src && painted.blur === job.blur;
    if (painted && painted.url) {
      layer.backgroundImage = `url("${painted.url}")`;
    } else if (mine) {
      layer.filter = `blur(${job.blur}px)`;
      layer.inset = `${-(12 + 2 * job.blur)}px`;
    } else {
      layer.backgroundImage = 'none';
    }
  }
  const value = { ...bg, layer, dim };
  Object.assign(memo, { bg, painted, key, value });
  return value;
}
