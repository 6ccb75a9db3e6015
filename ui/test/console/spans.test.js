// The console's window over rows of differing heights: which rows are drawn for a view,
// what the spacers stand for, and where a row's top lies.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spanTop, spanWindow } from '../../src/screens/console/spans.js';

// Ten rows of 20 px with a tall one (row 3, 60 px): 240 px in all.
const h = (i) => (i === 3 ? 60 : 20);

test('the rows drawn for a view cover it and the overscan, the spacers the rest', () => {
  const cases = [
    // view, [start, end, before, after]
    [{ top: 0, height: 40 }, [0, 2, 0, 200]],
    [{ top: 70, height: 40, overscan: 0 }, [3, 4, 60, 120]],
    [{ top: 70, height: 40, overscan: 30 }, [2, 5, 40, 100]],
    [{ top: 0, height: 40, tail: true }, [8, 10, 200, 0]],
    [{ top: 60, height: 40, tail: true, overscan: 20 }, [7, 10, 180, 0]],
    // Past the end, the last view's worth.
    [{ top: 9999, height: 40 }, [8, 10, 200, 0]],
    [{ top: 0, height: 500 }, [0, 10, 0, 0]],
  ];
  for (const [view, [start, end, before, after]] of cases) {
    const w = spanWindow(10, h, view);
    assert.deepEqual([w.start, w.end, w.before, w.after], [start, end, before, after], JSON.stringify(view));
    assert.equal(w.before + spanTop(w.end, h) - spanTop(w.start, h) + w.after, 240);
  }
  assert.deepEqual(spanWindow(0, h, { top: 0, height: 100 }), { start: 0, end: 0, before: 0, after: 0, total: 0, top: 0 });
  // A view of no height (a hidden panel) still draws the row at its top.
  const none = spanWindow(10, h, { top: 85, height: 0 });
  assert.deepEqual([none.start, none.end], [3, 4]);
});

test("a row's top is the heights above it", () => {
  assert.deepEqual([0, 3, 4, 10].map((i) => spanTop(i, h)), [0, 60, 120, 240]);
});
