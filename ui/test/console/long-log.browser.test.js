// The console with a long log in Chromium, driven as a person drives it: the wheel, the
// search field, the crash button, the follow button, a drag over the text. Only the
// lines near the view are drawn, so each check also asks whether what should be seen
// is on the screen and on top.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { demoSuite, modules } from '../harness/index.js';

const ctx = demoSuite(modules);

// Every seventh line is long enough to wrap, so rows differ in height; a few words occur
// once, far from the end.
const PAGE = `
window.lineText = (n) => {
  let t = '[12:00:' + String(n % 60).padStart(2, '0') + '] [Render thread/INFO]: line ' + n;
  if (n % 7 === 0) t += ' ' + 'wrapped words for a long line '.repeat(8);
  if (n === 123) t += ' Lanternlight failed to bind its atlas';
  return t;
};
window.levelOf = (n) => ({ 3: 'error', 4: 'trace', 5: 'warn', 9: 'fatal' })[n % 10] || 'info';
window.feed = async (from, count) => {
  for (let n = from; n < from + count; n += 500) {
    const lines = [];
    for (let k = n; k < Math.min(from + count, n + 500); k++) lines.push({ n: k, level: levelOf(k), text: lineText(k), err: false });
    window.gc.push({ instanceId: 'i', lines, skipped: 0 });
  }
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
};
`;

async function withConsole(t, fn) {
  await ctx.b.run(t, { url: ctx.site.url }, async (page) => {
    for (const sheet of ['styles/file/parts/tokens', 'styles/file/parts/base', 'screens/console/console']) await page.addStyleTag({ url: `/src/${sheet}.css` });
    await page.addScriptTag({ content: PAGE });
    await page.evaluate(async () => {
      const { createConsole } = await import('/src/screens/console/console.js');
      window.copied = [];
      window.gc = createConsole({ clipboard: async (text) => { window.copied.push(text); } });
      window.gc.begin('i', 'Survival', { open: true });
    });
    await page.locator('.gc.is-open').waitFor();
    await fn(page);
  });
}

const row = (page, n) => page.locator(`.gc-l[data-n="${n}"]`);

// Where the row lies when all of it is inside the log's box and it is the element under
// its own centre; null when it is not drawn, out of the box or covered.
function seen(page, n) {
  return page.evaluate((k) => {
    const r = document.querySelector(`.gc-l[data-n="${k}"]`);
    if (!r) return null;
    const box = document.querySelector('.gc-body').getBoundingClientRect();
    const at = r.getBoundingClientRect();
    if (at.top < box.top - 0.5 || at.bottom > box.bottom + 0.5 || at.height < 1) return null;
    const hit = document.elementFromPoint(at.left + 80, (at.top + at.bottom) / 2);
    return hit && r.contains(hit) ? { top: at.top, bottom: at.bottom, mid: (at.top + at.bottom) / 2, box: { top: box.top, bottom: box.bottom } } : null;
  }, n);
}

async function waitSeen(page, n, what) {
  const end = Date.now() + 60000;
  for (;;) {
    const s = await seen(page, n);
    if (s) return s;
    if (Date.now() > end) throw new Error(`line ${n} never came into view: ${what}`);
    await page.waitForTimeout(50);
  }
}

// Wheels the log, in steps that shorten as line `n` nears, until it is seen.
async function wheelTo(page, n) {
  for (let i = 0; i < 400; i++) {
    const s = await seen(page, n);
    if (s) return s;
    const dy = await page.evaluate((k) => {
      const box = document.querySelector('.gc-body').getBoundingClientRect();
      const target = document.querySelector(`.gc-l[data-n="${k}"]`);
      if (target) {
        const at = target.getBoundingClientRect();
        if (at.top < box.top) return at.top - box.top - 20;
        if (at.bottom > box.bottom) return at.bottom - box.bottom + 20;
      }
      // Not drawn: a step by the guessed distance, short enough not to pass over it.
      const first = [...document.querySelectorAll('.gc-l')].find((e) => e.getBoundingClientRect().bottom > box.top);
      const dist = first ? (k - Number(first.dataset.n)) * 16 : -3000;
      return Math.max(-3000, Math.min(3000, dist));
    }, n);
    await page.mouse.wheel(0, dy);
    await frames(page);
  }
  throw new Error(`the wheel never brought line ${n} into view`);
}

const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

test('the wheel scrolls up a long log to an old line, which stays put while new lines push the oldest out', async (t) => {
  await withConsole(t, async (page) => {
    await page.evaluate(() => window.feed(1, 3000));
    await waitSeen(page, 3000, 'the newest line after the batches');
    assert.ok(await page.locator('.gc-l').count() < 200, 'only the lines near the view are drawn');
    await page.locator('.gc-body').hover();
    const spot = await wheelTo(page, 1001);
    assert.match(await row(page, 1001).locator('.gc-t').textContent(), /line 1001 wrapped words/);
    // 2,500 more lines push the first 500 out: what is read stays where it is.
    await page.evaluate(() => window.feed(3001, 2500));
    await frames(page);
    const after = await seen(page, 1001);
    assert.ok(after, 'line 1001 left the view');
    assert.ok(Math.abs(after.top - spot.top) <= 1, `line 1001 moved from ${spot.top} to ${after.top}`);
    assert.equal(await page.locator('.gc-follow').textContent(), '2500 новых строк');
    // Up to the first line kept.
    await wheelTo(page, 501);
    assert.equal(await row(page, 500).count(), 0);
  });
});

test('a search finds a line far up the log and shows it marked; emptying it goes back to the end', async (t) => {
  await withConsole(t, async (page) => {
    await page.evaluate(() => window.feed(1, 5000));
    const field = page.getByRole('searchbox', { name: 'Поиск по логу' });
    await field.click();
    await field.pressSequentially('LANTERNLIGHT');
    // A slow machine may search a part of the word first: the whole word's mark is the end.
    await page.locator('.gc-l mark', { hasText: /^Lanternlight$/ }).waitFor();
    await waitSeen(page, 123, 'the only line with the word');
    assert.equal(await page.locator('.gc-l').count(), 1);
    assert.deepEqual(await row(page, 123).locator('mark').allTextContents(), ['Lanternlight']);
    await page.locator('.gc-foot', { hasText: 'показано 1' }).waitFor();
    await field.press('Control+a');
    await field.press('Backspace');
    await waitSeen(page, 5000, 'the newest line once the search is gone');
    assert.equal(await page.locator('.gc-l mark').count(), 0);
  });
});

test('the crash button glides to the reason\'s line far up, marks it in the middle of the view and it is reachable', async (t) => {
  await withConsole(t, async (page) => {
    await page.evaluate(() => window.feed(1, 5000));
    // The line is hidden by a filter first: the jump brings it back.
    await page.getByRole('radio', { name: 'Предупреждения' }).click();
    await page.evaluate(() => window.gc.end({
      instanceId: 'i', crashed: true, code: 1,
      reason: { title: 'Мод сломал отрисовку', hint: 'Выключите мод', line: 2100 },
    }));
    await page.getByRole('button', { name: 'Показать причину краша' }).click();
    const spot = await waitSeen(page, 2100, 'the reason\'s line after the jump');
    assert.ok(await row(page, 2100).evaluate((e) => e.classList.contains('is-hit')));
    assert.equal(await page.locator('.gc-l.is-hit').count(), 1);
    assert.equal(await page.getByRole('radio', { name: 'Все' }).getAttribute('aria-checked'), 'true');
    // It settles in the middle, give or take a row.
    await page.waitForTimeout(400);
    const still = await seen(page, 2100);
    const middle = (still.box.top + still.box.bottom) / 2;
    assert.ok(Math.abs(still.mid - middle) < 24, `the line's middle ${still.mid} against the view's ${middle} (first seen at ${spot.mid})`);
    await row(page, 2100).click();
    // The view does not run back to the end with the next lines.
    await page.evaluate(() => window.feed(5001, 100));
    assert.ok(await seen(page, 2100), 'new lines took the view away');
  });
});

test('following keeps the newest line in view through a stream; the follow button brings a reader back', async (t) => {
  await withConsole(t, async (page) => {
    await page.evaluate(() => window.feed(1, 2000));
    // A stream of small batches, one a frame.
    await page.evaluate(async () => {
      for (let k = 0; k < 40; k++) {
        await new Promise((r) => requestAnimationFrame(r));
        const from = 2001 + k * 50;
        const lines = Array.from({ length: 50 }, (_, i) => ({ n: from + i, level: window.levelOf(from + i), text: window.lineText(from + i) }));
        window.gc.push({ instanceId: 'i', lines, skipped: 0 });
      }
    });
    await frames(page);
    const last = await waitSeen(page, 4000, 'the newest line while following');
    assert.ok(last.bottom >= last.box.bottom - 30, 'the newest line sits at the bottom');
    assert.equal(await page.locator('.gc-follow').isHidden(), true);
    await page.locator('.gc-body').hover();
    await page.mouse.wheel(0, -600);
    await frames(page);
    await page.evaluate(() => window.feed(4001, 30));
    const follow = page.locator('.gc-follow');
    await follow.waitFor();
    assert.equal(await follow.textContent(), '30 новых строк');
    assert.equal(await seen(page, 4030), null);
    await follow.click();
    await waitSeen(page, 4030, 'the newest line after the follow button');
    assert.equal(await follow.isHidden(), true);
  });
});

test('"Копировать" copies every line the filter keeps, drawn or not; a drag selects what is seen and keeps it while lines arrive', async (t) => {
  await withConsole(t, async (page) => {
    await page.evaluate(() => window.feed(1, 4000));
    await page.getByRole('radio', { name: 'Ошибки' }).click();
    await page.getByRole('button', { name: 'Копировать' }).click();
    await page.waitForFunction(() => window.copied.length === 1);
    const want = await page.evaluate(() => {
      const out = [];
      for (let n = 1; n <= 4000; n++) if (['error', 'fatal', 'trace'].includes(window.levelOf(n))) out.push(window.lineText(n));
      return out.join('\n');
    });
    assert.equal(await page.evaluate(() => window.copied[0]), want);

    await page.getByRole('radio', { name: 'Все' }).click();
    await page.locator('.gc-body').hover();
    await page.mouse.wheel(0, -400);
    await frames(page);
    // Drag from one line's text to a line three below it.
    const ns = await page.$$eval('.gc-l', (rows) => {
      const box = document.querySelector('.gc-body').getBoundingClientRect();
      return rows.filter((r) => {
        const at = r.getBoundingClientRect();
        return at.top >= box.top + 20 && at.bottom <= box.bottom - 20;
      }).map((r) => Number(r.dataset.n));
    });
    assert.ok(ns.length >= 4, `lines in view: ${ns}`);
    const [from, to] = [ns[0], ns[3]];
    const a = await row(page, from).locator('.gc-t').boundingBox();
    const b = await row(page, to).locator('.gc-t').boundingBox();
    await page.mouse.move(a.x + 2, a.y + 6);
    await page.mouse.down();
    await page.mouse.move(a.x + 200, (a.y + b.y) / 2, { steps: 4 });
    await page.mouse.move(b.x + 60, b.y + 6, { steps: 4 });
    await page.mouse.up();
    const picked = await page.evaluate(() => String(window.getSelection()));
    for (const n of [from + 1, from + 2]) assert.ok(picked.includes(await page.evaluate((k) => window.lineText(k), n)), `line ${n} in the selection`);
    await page.evaluate(() => window.feed(4001, 600));
    await frames(page);
    assert.equal(await page.evaluate(() => String(window.getSelection())), picked, 'the selection survived the new lines');
  });
});

// A long chatty game numbers its lines past a million: the number column keeps them on
// one text line, so their rows are as high as those of six-digit lines.
test('seven-digit line numbers keep their rows one text line high', async (t) => {
  await withConsole(t, async (page) => {
    await page.evaluate(() => window.feed(999990, 20));
    const height = (n) => row(page, n).evaluate((r) => r.getBoundingClientRect().height);
    const [six, seven] = [await height(999998), await height(1000001)];
    assert.ok(six > 0 && Math.abs(seven - six) < 0.5, `${six} px against ${seven} px`);
  });
});
