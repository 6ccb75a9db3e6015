// Long lists in the one template: a list past WINDOW_FROM items shows only the rows in
// and near the view, between two spacers that keep its full height, and each row's
// values are made once and kept while the fields it shows stay the same.
export const WINDOW_FROM = 60;
// How far past each edge of the view rows are drawn, in px: a wheel step, or a key
// press to the next control, finds them drawn already. A distance rather than a row
// count, so that tall cards are not drawn a whole view ahead (each drawn row is work in
// every frame that changes the list).
const OVERSCAN = 400;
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
  const over = Math.max(1, Math.ceil(OVERSCAN / view.pitch));
  const first = Math.min(rows, Math.max(0, Math.floor(view.top / view.pitch) - over));
  const last = Math.min(rows, Math.max(first + 1, Math.ceil((view.top + view.height) / view.pitch) + over));
  return {
    cols,
    start: first * cols,
    end: Math.min(count, last * cols),
    before: Math.round(first * view.pitch),
    after: Math.round((rows - last) * view.pitch),
  };
}

// Whether a view wants the very rows of the drawn `slice`: rows are drawn and dropped
// a row at a time as they come near the view, so any other slice is a new render.
export const sameSlice = (slice, next) => !!slice && next.start === slice.start && next.end === slice.end && next.cols === slice.cols;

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
