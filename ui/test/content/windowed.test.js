import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { WINDOW_FROM, sameSlice, windowSlice } from '../../src/pure/windowed.js';

describe('the windowed list', () => {
  test('the slice covers the view and a few rows around it; the spacers keep the rest of the height', () => {
    const view = (top, cols = 2) => ({ top, height: 700, cols, pitch: 70 });
    const cases = [
      // count, view, want [start, end, before, after]
      [WINDOW_FROM, view(5000), [0, WINDOW_FROM, 0, 0]],
      [5000, null, [0, 60, 0, 0]],
      [5000, view(0), [0, 32, 0, (2500 - 16) * 70]],
      // The list starts 300 px down the view: only 400 px of it show.
      [5000, view(-300), [0, 24, 0, (2500 - 12) * 70]],
      [5000, view(70 * 1000 + 10), [2 * 994, 2 * 1017, 994 * 70, (2500 - 1017) * 70]],
      [5000, view(70 * 2500), [2 * 2494, 5000, 2494 * 70, 0]],
      [5001, view(70 * 2500), [2 * 2494, 5001, 2494 * 70, 0]],
      [1000, view(70 * 200, 1), [194, 216, 194 * 70, (1000 - 216) * 70]],
      // Tall cards are drawn as far past the edges, three rows here rather than six.
      [1000, { top: 164 * 100 + 10, height: 528, cols: 3, pitch: 164 }, [3 * 97, 3 * 107, 97 * 164, (334 - 107) * 164]],
      // A row taller than the distance still has one drawn beyond each edge.
      [1000, { top: 900 * 10 + 10, height: 528, cols: 1, pitch: 900 }, [9, 12, 9 * 900, (1000 - 12) * 900]],
    ];
    for (const [count, v, want] of cases) {
      const s = windowSlice(count, v);
      assert.deepEqual([s.start, s.end, s.before, s.after], want, `${count} at ${v && v.top}`);
      if (v && count > WINDOW_FROM) {
        const rows = Math.ceil(count / v.cols);
        const drawnRows = Math.ceil((s.end - s.start) / v.cols);
        assert.equal(s.before + drawnRows * v.pitch + s.after, rows * v.pitch, 'the list keeps its full height');
      }
    }
  });

  test('a scroll that keeps the wanted rows keeps the slice; one that brings or drops a row, or a new column count, does not', () => {
    const view = (top, cols = 2) => ({ top, height: 700, cols, pitch: 70 });
    // The view's top 10 px into a row: its first and last rows show in part.
    const at = 70 * 1000 + 10;
    const s = windowSlice(5000, view(at));
    const cases = [
      // view, same slice
      [view(at + 20), true],
      [view(at - 5), true],
      [view(at + 70), false],
      [view(at - 70), false],
      [view(at, 3), false],
    ];
    for (const [v, want] of cases) assert.equal(sameSlice(s, windowSlice(5000, v)), want, `${v.top} in ${v.cols} columns`);
    assert.equal(sameSlice(null, s), false, 'nothing drawn yet');
  });
});
