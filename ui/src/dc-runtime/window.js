// A long list of the template as a component of its own. It keeps where its rows lie in
// their scrolling box, read once a frame after a scroll or a resize, and draws only the
// rows in and near the view: a scroll renders this list alone, and a row that leaves the
// view leaves nothing behind it. The app's render hands it the whole list and, when the
// rows need values made for them, the function that makes one row's.
import { Component, Fragment, createElement } from 'preact/compat';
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

// Props: `node` the compiled <sc-window>, `ctx` the render context around it, `at` its
// key, `draw` the runtime's renderNodes. Its body sees, under the name `as`, the rows to
// draw, the wrapper's ref (one function for the list's life, so the engine does not
// detach and attach it on every render) and the two spacers' styles.
export class WindowedList extends Component {
  constructor(props) {
    super(props);
    this.view = null;
    this.slice = null;
    this.count = 0;
    this.stop = null;
    this.ref = (el) => {
      if (this.stop) this.stop();
      this.stop = el ? watchList(el, (view) => this.moved(view)) : null;
    };
  }

  // Rows are drawn and dropped a row at a time as they come near the view, so no frame
  // has to build many at once; a pitch that moved by a rounding draws nothing anew.
  moved(view) {
    if (sameSlice(this.slice, windowSlice(this.count, view)) && Math.abs(view.pitch - (this.view ? this.view.pitch : 0)) < 2) return;
    this.view = view;
    this.forceUpdate();
  }

  componentWillUnmount() {
    if (this.stop) this.stop();
    this.stop = null;
  }

  render({ node, ctx, at, draw }) {
    const list = node.list(ctx) || [];
    const make = node.row(ctx);
    const slice = windowSlice(list.length, this.view);
    this.count = list.length;
    this.slice = slice;
    const rows = [];
    for (let i = slice.start; i < slice.end; i++) rows.push(typeof make === 'function' ? make(list[i], i) : list[i]);
    const own = { rows, ref: this.ref, before: `height: ${slice.before}px`, after: `height: ${slice.after}px` };
    return createElement(Fragment, null, draw(node.children, { vals: ctx.vals, locals: { ...ctx.locals, [node.as]: own } }, at + '.'));
  }
}
