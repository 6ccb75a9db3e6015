// The console's window over its lines: only the lines in and near the view exist as rows,
// between the list's top and bottom padding, which stand for the rest, so a flood lays
// out a few dozen rows a frame, not thousands. Heights are measured as rows are drawn; a
// line not yet drawn counts as one text line high.
import { spanTop, spanWindow } from './spans.js';

// OVERSCAN px of rows are drawn beyond each edge so a wheel step or a threaded scroll
// finds them ready.
const OVERSCAN = 400;
const GUESS = 19;

// `lines`: the element holding the rows; `body`: its scrolling box. `make(line)` builds a
// row, `fill(row, line)` gives a row of make's shape another line.
export function createLineWindow({ doc, lines, body, make, fill }) {
  // Rows drawn, by line, in list order; the heights measured at the body's width.
  const drawn = new Map();
  let order = [];
  let refill = false;
  let heights = new WeakMap();
  let unit = GUESS;
  let width = -1;

  const heightOf = (vis) => (i) => heights.get(vis[i]) ?? unit;

  // The rows of `vis` in [w.start, w.end): rows kept from the last draw stay where they
  // are (a selection inside them survives), the rest are refilled from the rows that
  // left or made, and go in before or after the kept ones.
  function place(vis, w) {
    const want = vis.slice(w.start, w.end);
    order = want;
    const keep = refill ? new Set() : new Set(want);
    refill = false;
    const spare = [];
    for (const [line, row] of drawn) {
      if (!keep.has(line)) {
        spare.push(row);
        drawn.delete(line);
      }
    }
    const head = doc.createDocumentFragment();
    const tail = doc.createDocumentFragment();
    let firstKept = null;
    for (const line of want) {
      const old = drawn.get(line);
      if (old) {
        firstKept ??= old;
        continue;
      }
      const row = spare.length ? fill(spare.pop(), line) : make(line);
      drawn.set(line, row);
      (firstKept ? tail : head).appendChild(row);
    }
    for (const row of spare) row.remove();
    if (head.firstChild) lines.insertBefore(head, firstKept);
    if (tail.firstChild) lines.appendChild(tail);
    const top = `${w.before}px`;
    const bottom = `${w.after}px`;
    if (lines.style.paddingTop !== top) lines.style.paddingTop = top;
    if (lines.style.paddingBottom !== bottom) lines.style.paddingBottom = bottom;
  }

  // Reads the drawn rows' heights; answers whether any differs from what was assumed.
  function measure() {
    let changed = false;
    for (const [line, row] of drawn) {
      const h = row.getBoundingClientRect().height;
      // A row of a hidden panel, or of a page without layout, tells nothing.
      if (!(h > 0)) continue;
      if (h < unit - 0.01) {
        unit = h;
        changed = true;
      }
      const known = heights.get(line);
      if (Math.abs(h - (known ?? unit)) > 0.01) changed = true;
      heights.set(line, h);
    }
    return changed;
  }

  // Draws the rows of `vis` in and near the view. Unless the view follows the end or a
  // jump owns it, the first drawn row under the view's top is the reader's anchor: when
  // rows above it change height or leave with the oldest lines, the scroll moves with
  // it, so what is read stays in place.
  function draw(vis, { following, jumping }) {
    if (body.clientWidth !== width) {
      width = body.clientWidth;
      heights = new WeakMap();
    }
    const h = heightOf(vis);
    const origin = lines.offsetTop;
    const height = body.clientHeight;
    let top = body.scrollTop;
    let anchor = null;
    if (!following && !jumping) {
      for (const line of order) {
        const row = drawn.get(line);
        const y = row.offsetTop;
        if (y + row.offsetHeight > top) {
          anchor = { line, into: top - y };
          break;
        }
      }
    }
    const anchored = () => {
      const i = anchor ? vis.indexOf(anchor.line) : -1;
      return i < 0 ? top : origin + spanTop(i, h) + anchor.into;
    };
    top = anchored();
    for (let pass = 0; pass < 3; pass++) {
      place(vis, spanWindow(vis.length, h, { top: top - origin, height, overscan: OVERSCAN, tail: following }));
      const changed = measure();
      top = anchored();
      if (!changed) break;
    }
    if (following) body.scrollTop = body.scrollHeight;
    else if (Math.abs(body.scrollTop - top) > 0.5) body.scrollTop = top;
  }

  // The scroll top that puts line i of `vis` in the middle of the view.
  function middleOf(vis, i) {
    const h = heightOf(vis);
    return Math.max(0, Math.min(body.scrollHeight - body.clientHeight, lines.offsetTop + spanTop(i, h) - (body.clientHeight - h(i)) / 2));
  }

  return {
    draw,
    middleOf,
    // The next draw makes every row anew (another session, search or filter).
    refillAll() {
      refill = true;
    },
    rowOf: (line) => drawn.get(line),
    eachRow: (fn) => drawn.forEach((row, line) => fn(row, line)),
  };
}
