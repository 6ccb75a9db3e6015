// The console's lines differ in height (a line that wraps): their window is the long
// lists' rowsMeeting over heights measured or guessed.
import { rowsMeeting } from '../../pure/windowed.js';

// `heightOf(i)` answers row i's height. `view`: `top` the scrolled-past height seen from
// the first row, `height` the box's, `overscan` the px drawn beyond each edge; `tail` puts
// the view at the end whatever `top` says. Answers the rows [start, end) to draw, the
// spacers' heights, the total height and the view's top used.
export function spanWindow(count, heightOf, view) {
  let total = 0;
  for (let i = 0; i < count; i++) total += heightOf(i);
  const height = Math.max(0, view.height || 0);
  const over = Math.max(0, view.overscan || 0);
  const top = view.tail ? Math.max(0, total - height) : Math.min(Math.max(0, view.top || 0), Math.max(0, total - height));
  return { ...rowsMeeting(count, heightOf, top - over, top + height + over, total), top };
}

// The top of row `index`, px from the first row's top.
export function spanTop(index, heightOf) {
  let y = 0;
  for (let i = 0; i < index; i++) y += heightOf(i);
  return y;
}
