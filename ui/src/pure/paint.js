// Set by the window before any page script runs when no GPU draws (software GL):
// the page then leaves out the blurs its compositor would redo for every frame,
// which there cost seconds at the start and memory for as long as they show.
export const softwarePaint = () => globalThis.__OSTREL_PAINT__ === 'software';

// How much smaller the blurred copy is made: the blur takes the detail that size
// would keep.
export const workScale = (blur) => Math.max(1, Math.min(4, Math.floor(blur / 2)));

const blurOf = (dim) => {
  const m = /^blur\((\d+(?:\.\d+)?)px\)$/.exec((dim && (dim.backdropFilter || dim.WebkitBackdropFilter)) || '');
  return m ? Number(m[1]) : 0;
};

// The blurred copy a background needs: the picture, its blur and the layer's size
// (the window and 12 px past each edge); none for a colour or no blur.
export function paintJob(bg, winW, winH) {
  const m = /^url\("([^"]+)"\)$/.exec((bg && bg.layer && bg.layer.backgroundImage) || '');
  const blur = blurOf(bg && bg.dim);
  if (!m || !(blur > 0)) return null;
  const w = Math.max(1, Math.round(winW)) + 24;
  const h = Math.max(1, Math.round(winH)) + 24;
  return { src: m[1], blur, w, h, key: `${blur}|${w}x${h}|${m[1]}` };
}

const memo = { bg: null, painted: null, key: null, value: null };

// The background as drawn without a GPU: the dim loses its blur of what lies behind
// (the picture alone); the layer shows the picture's blurred copy once it is made
// (`painted`: {src, blur, url}; after a window resize the last copy until the new
// one), nothing before, and the picture under a painted filter if no copy could be
// made. The layer leaves compositing, which its parallax does not need there.
export function paintedBackground(bg, painted, job) {
  const key = job ? job.key : '';
  if (memo.bg === bg && memo.painted === painted && memo.key === key) return memo.value;
  const { backdropFilter, WebkitBackdropFilter, ...dim } = bg.dim || {};
  const layer = { ...bg.layer, willChange: 'auto' };
  if (job) {
    const mine = painted && painted.src === job.src && painted.blur === job.blur;
    if (mine && painted.url) {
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
