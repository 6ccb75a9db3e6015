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

// The top of row `index`, px from the first row's top.
export function spanTop(index, heightOf) {
  let y = 0;
  for (let i = 0; i < index; i++) y += heightOf(i);
  return y;
}
