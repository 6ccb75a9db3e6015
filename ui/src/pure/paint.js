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

// What `make(picture, w, h)` gives for a background at a window size (the layer's
// size: the window and 12 px past each edge), kept per background record (those are
// cached by their state) and size: a picture may be a data: address of megabytes, not
// to be scanned again for every render.
function perSize(memo, bg, winW, winH, make) {
  if (!bg) return null;
  const w = Math.max(1, Math.round(winW)) + 24;
  const h = Math.max(1, Math.round(winH)) + 24;
  const hit = memo.get(bg);
  if (hit && hit.w === w && hit.h === h) return hit.value;
  const m = /^url\("([^"]+)"\)$/.exec((bg.layer && bg.layer.backgroundImage) || '');
  const value = make(m && m[1], w, h);
  memo.set(bg, { w, h, value });
  return value;
}

// The blurred copy a background needs: the picture, its blur and the layer's size;
// none for a colour or no blur.
const jobs = new WeakMap();
export function paintJob(bg, winW, winH) {
  return perSize(jobs, bg, winW, winH, (src, w, h) => {
    const blur = blurOf(bg.dim);
    return src && blur > 0 ? { src, blur, w, h, key: `${blur}|${w}x${h}|${src}` } : null;
  });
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

const still = { bg: null, painted: null, value: null };

// The background as drawn where a GPU draws: a still picture is blurred once there too,
// so that no frame redoes the dim's blur of the whole window behind everything. Until
// the copy of this very picture and blur is ready, and for a video or a colour, the
// dim blurs what is behind it as it is.
export function stillBackground(bg, painted, job) {
  const ready = job && painted && painted.url && painted.src === job.src && painted.blur === job.blur;
  if (!ready) return bg;
  if (still.bg === bg && still.painted === painted) return still.value;
  const value = { ...bg, layer: { ...bg.layer, backgroundImage: `url("${painted.url}")` }, dim: unblurred(bg.dim) };
  Object.assign(still, { bg, painted, value });
  return value;
}

// The backdrop filters (blur, saturation) of the panels that lie over the window's
// picture alone: the side panel and the bar under the content (`glass`), the title bar
// (`bar`).
export const GLASS = {
  glass: { blur: 22, saturate: 1.5 },
  bar: { blur: 16, saturate: 1 },
};

// The saturation matrix of filter effects, rows for red, green and blue.
export function saturation(s) {
  return [
    [0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s],
    [0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s],
    [0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s],
  ];
}

const clamp255 = (v) => Math.max(0, Math.min(255, Math.round(v)));
const RGBA = /^rgba?\(\s*(\d+(?:\.\d+)?)\s*,\s*(\d+(?:\.\d+)?)\s*,\s*(\d+(?:\.\d+)?)\s*(?:,\s*(\d*(?:\.\d+)?)\s*)?\)$/;

// The dim's colour as the panel's filter leaves it: the colour saturated, its alpha kept.
function glassDim(background, s) {
  const m = RGBA.exec(String(background || '').trim());
  if (!m) return null;
  const c = [Number(m[1]), Number(m[2]), Number(m[3])];
  const [r, g, b] = saturation(s).map((row) => clamp255(row[0] * c[0] + row[1] * c[1] + row[2] * c[2]));
  return `rgba(${r}, ${g}, ${b}, ${m[4] === undefined || m[4] === '' ? 1 : Number(m[4])})`;
}

// The copies of a still picture that the glass panels show in place of blurring what
// lies behind them in every frame. What they blur is the dim (one colour) over the
// picture under the dim's blur; blur and saturation are linear, so that is the
// saturated dim over one copy of the picture under both blurs (their squares add),
// saturated. None for a video or a colour, or a dim that is not one colour.
const glassMemo = new WeakMap();
export function glassJobs(bg, winW, winH) {
  return perSize(glassMemo, bg, winW, winH, (src, w, h) => {
    if (!src) return null;
    const under = blurOf(bg.dim);
    const jobs = {};
    for (const [name, g] of Object.entries(GLASS)) {
      const dim = glassDim(bg.dim && bg.dim.background, g.saturate);
      if (!dim) return null;
      const blur = Math.round(Math.hypot(under, g.blur) * 100) / 100;
      jobs[name] = { src, blur, saturate: g.saturate, w, h, dim, key: `${blur}|${g.saturate}|${w}x${h}|${src}` };
    }
    return jobs;
  });
}

// The panels' styles once their copies of this very picture and blur are ready: the
// copy, the dim's colour and the window's size (the sheet draws them as the fill over
// the dim over the copy, fixed where the window's picture is); null for a panel that
// blurs what lies behind it until then.
const glassLook = new Map();
export function glassStyles(jobs, painted) {
  const out = {};
  for (const name of Object.keys(GLASS)) {
    const job = jobs && jobs[name];
    const copy = painted && painted[name];
    const ready = job && copy && copy.url && copy.src === job.src && copy.blur === job.blur && copy.saturate === job.saturate;
    if (!ready) {
      out[name] = null;
      continue;
    }
    const key = `${name}|${copy.url}|${job.dim}|${job.w}x${job.h}`;
    let style = glassLook.get(name);
    if (!style || style.key !== key) {
      style = { key, value: { '--glass-pic': `url("${copy.url}")`, '--glass-dim': job.dim, '--glass-size': `${job.w}px ${job.h}px` } };
      glassLook.set(name, style);
    }
    out[name] = style.value;
  }
  return out;
}
