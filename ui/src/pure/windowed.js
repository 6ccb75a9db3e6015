// Long lists draw only the rows in and near the view, between two spacers that keep the
// list's full height: the template's long lists past WINDOW_FROM items, by whole rows of
// a grid, and the console, by lines of differing heights. Both take their rows from
// rowsMeeting.
export const WINDOW_FROM = 60;
// How far past each edge of the view rows are drawn, in px: a wheel step, or a key
// press to the next control, finds them drawn already. A distance rather than a row
// count, so that tall cards are not drawn a whole view ahead (each drawn row is work in
// every frame that changes the list).
const OVERSCAN = 400;
// Items drawn before the list's geometry is known: enough to fill a tall window.
const FIRST = 60;

// The rows [start, end) of `count`, row i `heightOf(i)` px high, that meet the span
// [from, to) measured from the first row's top; at least one while there are any.
// Answers them with the heights of the rows before and after them. `total`: the height
// of all rows, where the caller has summed it already.
export function rowsMeeting(count, heightOf, from, to, total) {
  let all = total;
  if (all === undefined) {
    all = 0;
    for (let i = 0; i < count; i++) all += heightOf(i);
  }
  let y = 0;
  let start = 0;
  while (start < count && y + heightOf(start) <= from) y += heightOf(start++);
  const before = y;
  let end = start;
  while (end < count && (y < to || end === start)) y += heightOf(end++);
  return { start, end, before, after: all - y, total: all };
}

// `view`: the list's scroll box seen from the list's top (`top` the scrolled-past
// height, `height` the box's), its columns and the height of one row with its gap.
// Answers the items [start, end) to draw and the spacers' heights in px. Whole rows
// are drawn past each edge, at least one.
export function windowSlice(count, view) {
  if (count <= WINDOW_FROM) return { start: 0, end: count, before: 0, after: 0 };
  if (!view || !(view.pitch > 0)) return { start: 0, end: Math.min(count, FIRST), before: 0, after: 0 };
  const cols = Math.max(1, Math.floor(view.cols) || 1);
  const rows = Math.ceil(count / cols);
  const pitch = view.pitch;
  const over = Math.max(1, Math.ceil(OVERSCAN / pitch)) * pitch;
  const r = rowsMeeting(rows, () => pitch, view.top - over, view.top + view.height + over, rows * pitch);
  return {
    cols,
    start: r.start * cols,
    end: Math.min(count, r.end * cols),
    before: Math.round(r.before),
    after: Math.round(r.after),
  };
}

// Whether a view wants the very rows of the drawn `slice`: rows are drawn and dropped
// a row at a time as they come near the view, so any other slice is a new render.
export const sameSlice = (slice, next) => !!slice && next.start === slice.start && next.end === slice.end && next.cols === slice.cols;
