// Long lists in the one template: a list past WINDOW_FROM items shows only the rows in
// and near the view, between two spacers that keep its full height, and each row's
// values are made once and kept while the fields it shows stay the same.
export const WINDOW_FROM = 150;
// Rows drawn above and below the view: a scroll of a few rows, or a key press to the
// next control, finds them drawn already.
const OVERSCAN = 6;
// Items drawn before the list's geometry is known: enough to fill a tall window.
const FIRST = 60;

// `view`: the list's scroll box seen from the list's top (`top` the scrolled-past
// height, `height` the box's), its columns and the height of one row with its gap.
// Answers the items [start, end) to draw and the spacers' heights in px.
export function windowSlice(count, view) {
  if (count <= WINDOW_FROM) return { start: 0, end: count, before: 0, after: 0 };
  if (!view || !(view.pitch > 0)) return { start: 0, end: Math.min(count, FIRST), before: 0, after: 0 };
  const cols = Math.max(1, Math.floor(view.cols) || 1);
  const rows = Math.ceil(count / cols);
  const first = Math.min(rows, Math.max(0, Math.floor(view.top / view.pitch) - OVERSCAN));
  const last = Math.min(rows, Math.max(first + 1, Math.ceil((view.top + view.height) / view.pitch) + OVERSCAN));
  return {
    cols,
    start: first * cols,
    end: Math.min(count, last * cols),
    before: Math.round(first * view.pitch),
    after: Math.round((rows - last) * view.pitch),
  };
}

// Whether the drawn `slice` still holds every row the view shows, with a row to spare
// on each side: a scroll within it needs no new render.
export function covers(slice, count, view) {
  if (!slice || !view || !(view.pitch > 0) || count <= WINDOW_FROM) return !!slice;
  const cols = Math.max(1, Math.floor(view.cols) || 1);
  const first = Math.max(0, Math.floor(view.top / view.pitch) - 1) * cols;
  const last = Math.min(count, (Math.ceil((view.top + view.height) / view.pitch) + 1) * cols);
  return slice.cols === cols && slice.start <= first && slice.end >= last;
}

// One render's row maker for the list `name` of the component `self`: `row(key, fields,
// make)` answers the values made for `key` in the previous render when `fields` are the
// same, else makes them. Rows not asked for in a render are forgotten.
export function rowMemo(self, name) {
  const all = self.__rowMemo || (self.__rowMemo = {});
  const prev = all[name] || new Map();
  const next = new Map();
  all[name] = next;
  return (key, fields, make) => {
    const old = prev.get(key);
    const same = old && old.fields.length === fields.length && old.fields.every((f, i) => Object.is(f, fields[i]));
    const entry = same ? old : { fields, val: make() };
    next.set(key, entry);
    return entry.val;
  };
}

// Rows of differing heights (a console line that wraps), `heightOf(i)` answering row i's
// height, measured or guessed. `view`: `top` the scrolled-past height seen from the first
// row, `height` the box's, `overscan` the px drawn beyond each edge; `tail` puts the view
// at the end whatever `top` says. Answers the rows [start, end) to draw, the spacers'
// heights, the total height and the view's top used.
export function spanWindow(count, heightOf, view) {
  let total = 0;
  for (let i = 0; i < count; i++) total += heightOf(i);
  const height = Math.max(0, view.height || 0);
  const over = Math.max(0, view.overscan || 0);
  const top = view.tail ? Math.max(0, total - height) : Math.min(Math.max(0, view.top || 0), Math.max(0, total - height));
  const from = top - over;
  const to = top + height + over;
  let y = 0;
  let start = 0;
  while (start < count && y + heightOf(start) <= from) y += heightOf(start++);
  const before = y;
  let end = start;
  while (end < count && (y < to || end === start)) y += heightOf(end++);
  return { start, end, before, after: total - y, total, top };
}

// The row under `y` (px from the first row's top) and how far into it `y` lies; past
// the last row, the last row.
export function spanAt(count, heightOf, y) {
  let at = 0;
  for (let i = 0; i < count; i++) {
    const h = heightOf(i);
    if (y < at + h || i === count - 1) return { index: i, into: y - at };
    at += h;
  }
  return { index: -1, into: 0 };
}

// The top of row `index`, px from the first row's top.
export function spanTop(index, heightOf) {
  let y = 0;
  for (let i = 0; i < index; i++) y += heightOf(i);
  return y;
}
