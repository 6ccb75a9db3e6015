// Where a long list lies in its scrolling box, read once a frame after a scroll or a
// resize and handed to the list's logic, which draws the rows in and near the view.
import { sameSlice, windowSlice } from '../pure/windowed.js';

function scrollBox(el) {
  const win = el.ownerDocument.defaultView;
  for (let p = el.parentElement; p; p = p.parentElement) {
    const o = win.getComputedStyle(p).overflowY;
    if (o === 'auto' || o === 'scroll') return p;
  }
  return el.ownerDocument.scrollingElement || el.ownerDocument.documentElement;
}

// `el`: the list's wrapper, holding the top spacer, the grid of rows and the bottom spacer.
export function watchList(el, onView) {
  const win = el.ownerDocument.defaultView;
  const box = scrollBox(el);
  const grid = el.children[1];
  let queued = false;
  let stopped = false;
  const measure = () => {
    queued = false;
    if (stopped || !el.isConnected || !grid) return;
    const cs = win.getComputedStyle(grid);
    const cols = Math.max(1, String(cs.gridTemplateColumns || '').split(' ').filter((t) => t && t !== 'none').length);
    const gap = parseFloat(cs.rowGap) || 0;
    const rows = Math.ceil(grid.children.length / cols);
    const pitch = rows ? (grid.offsetHeight + gap) / rows : 0;
    const top = box.getBoundingClientRect().top - el.getBoundingClientRect().top;
    onView({ top, height: box.clientHeight, cols, pitch });
  };
  const soon = () => {
    if (queued || stopped) return;
    queued = true;
    win.requestAnimationFrame(measure);
  };
  box.addEventListener('scroll', soon, { passive: true });
  const ro = typeof win.ResizeObserver === 'function' ? new win.ResizeObserver(soon) : null;
  if (ro) {
    ro.observe(box);
    if (grid) ro.observe(grid);
  }
  soon();
  return () => {
    stopped = true;
    box.removeEventListener('scroll', soon);
    if (ro) ro.disconnect();
  };
}

// The logic's side of the list `name` of `count` items: the slice to draw, the spacers'
// styles and the wrapper's ref (one function for the component's life, so the engine
// does not detach and attach it on every render).
export function listWindow(self, name, count) {
  const all = self.__lists || (self.__lists = {});
  let w = all[name];
  if (!w) {
    w = all[name] = { view: null, slice: null, count: 0, stop: null };
    w.ref = (el) => {
      if (w.stop) w.stop();
      w.stop = el ? watchList(el, (view) => {
        // Rows are drawn and dropped a row at a time as they come near the view, so no
        // frame has to build many at once; a pitch that moved by a rounding draws nothing anew.
        if (sameSlice(w.slice, windowSlice(w.count, view)) && Math.abs(view.pitch - (w.view ? w.view.pitch : 0)) < 2) return;
        w.view = view;
        self.forceUpdate();
      }) : null;
    };
  }
  w.count = count;
  w.slice = windowSlice(count, w.view);
  return {
    ...w.slice,
    ref: w.ref,
    beforeStyle: `height: ${w.slice.before}px`,
    afterStyle: `height: ${w.slice.after}px`,
  };
}
