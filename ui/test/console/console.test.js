import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createConsole, LIMIT } from '../../src/screens/console/console.js';
import { dom } from '../harness/dom.js';
import { toastSpy } from '../bridge/recording.js';
import { ruPlural } from './plural.js';


// A console in a happy-dom page with hand-driven timers and a scroll box of known size.
function setup(extra = {}) {
  const page = dom();
  const timers = [];
  const toast = toastSpy();
  const folders = [];
  const c = createConsole({
    doc: page.document, win: page.window, plural: ruPlural, toast,
    raf: (cb) => cb(),
    setTimeout: (fn, ms) => {
      timers.push({ fn, ms });
      return timers.length;
    },
    clearTimeout: (id) => {
      if (timers[id - 1]) timers[id - 1].fn = null;
    },
    ...extra,
  });
  c.configure({ openFolder: (p) => folders.push(p), loadSnapshot: async () => [] });
  const runTimers = () => {
    for (const t of timers.splice(0)) t.fn?.();
  };
  const q = (sel) => page.document.querySelector(sel);
  const qa = (sel) => Array.from(page.document.querySelectorAll(sel));
  return { c, page, timers, runTimers, toast, folders, q, qa, close: page.close };
}

const lines = (from, count, level = 'info', text = (n) => `line ${n}`) =>
  Array.from({ length: count }, (_, i) => ({ n: from + i, level, text: text(from + i), err: false }));

// Gives the body a fixed geometry so the follow logic can be driven.
function scrollBox(body, { height = 300, content = 3000 } = {}) {
  let top = 0;
  Object.defineProperty(body, 'clientHeight', { get: () => height, configurable: true });
  Object.defineProperty(body, 'scrollHeight', { get: () => content, configurable: true });
  Object.defineProperty(body, 'scrollTop', { get: () => top, set: (v) => { top = Math.min(v, content - height); }, configurable: true });
  return {
    scrollTo(v, win) {
      top = v;
      body.dispatchEvent(new win.Event('scroll'));
    },
    get top() {
      return top;
    },
  };
}

describe('sessions and lines', () => {
  test('a batch for an unknown instance creates a running session named by its id', () => {
    const { c, q, close } = setup();
    c.push({ instanceId: 'foreign', lines: lines(1, 2), skipped: 0 });
    const s = c.sessions.get('foreign');
    assert.equal(s.name, 'foreign');
    assert.equal(s.state, 'running');
    c.open('foreign');
    assert.equal(q('.gc-name').textContent, 'foreign');
    assert.equal(q('.gc-status').textContent, 'Игра идёт');
    close();
  });

  test('the 5,001st line drops the first from the session and the panel', (t) => {
    const { c, q, qa, page, close } = setup();
    t.after(close);
    c.begin('i', 'One', { open: true });
    c.push({ instanceId: 'i', lines: lines(1, 4000), skipped: 0 });
    c.push({ instanceId: 'i', lines: lines(4001, 1001), skipped: 0 });
    const s = c.sessions.get('i');
    assert.equal(s.lines.length, LIMIT);
    assert.equal(s.lines[0].n, 2);
    let rows = qa('.gc-l');
    assert.ok(rows.length < 100, `${rows.length} rows drawn for the lines near the view`);
    assert.equal(rows.at(-1).dataset.n, '5001');
    scrollBox(q('.gc-body')).scrollTo(0, page.window);
    rows = qa('.gc-l');
    assert.equal(rows[0].dataset.n, '2');
  });

  // A flood keeps the panel's own rows: the rows whose lines leave the view are refilled
  // for the new lines, so no row is left detached for the collector.
  test('past the limit the panel refills its rows for the new lines', (t) => {
    const { c, q, qa, page, close } = setup();
    t.after(close);
    c.begin('i', 'One', { open: true });
    c.push({ instanceId: 'i', lines: lines(1, LIMIT, 'warn'), skipped: 0 });
    const first = new Set(qa('.gc-l'));
    const odd = (n) => (n % 2 ? 'other' : 'error');
    c.push({ instanceId: 'i', lines: lines(LIMIT + 1, 1200).map((l) => ({ ...l, level: odd(l.n) })), skipped: 0 });
    const rows = qa('.gc-l');
    assert.equal(rows.length, first.size);
    assert.ok(rows.every((r) => first.has(r)), 'a row was made anew');
    const last = rows.at(-1), before = rows.at(-2);
    assert.deepEqual([last.dataset.n, last.querySelector('.gc-n').textContent, last.querySelector('.gc-t').textContent],
      [String(LIMIT + 1200), String(LIMIT + 1200), `line ${LIMIT + 1200}`]);
    assert.equal(last.className, 'gc-l gc-error');
    assert.equal(last.title, 'Ошибка');
    // A level without a title leaves none from the row's earlier line.
    assert.equal(before.className, 'gc-l gc-other');
    assert.equal(before.hasAttribute('title'), false);
    assert.equal(last.childNodes.length, 2);
    scrollBox(q('.gc-body')).scrollTo(0, page.window);
    assert.equal(qa('.gc-l')[0].dataset.n, '1201');
  });

  // A flood's batches wait for the frame: one append, the overflow out first, then
  // the footer and the scroll, whatever the number of batches.
  test('the batches of one frame land together, past the limit in one trim', (t) => {
    const frames = [];
    const { c, q, qa, page, close } = setup({ raf: (cb) => frames.push(cb) });
    t.after(close);
    const run = () => frames.splice(0).forEach((f) => f());
    c.begin('i', 'One', { open: true });
    run();
    c.push({ instanceId: 'i', lines: lines(1, 4990), skipped: 0 });
    run();
    const kept = qa('.gc-l');
    for (let b = 0; b < 40; b++) c.push({ instanceId: 'i', lines: lines(4991 + b * 25, 25), skipped: b === 3 ? 4 : 0 });
    assert.equal(frames.length, 1, 'one frame asked for all the batches');
    assert.equal(qa('.gc-l').at(-1).dataset.n, '4990', 'rows came before the frame');
    assert.doesNotMatch(q('.gc-foot').textContent, /пропущено/);
    run();
    const rows = qa('.gc-l');
    assert.equal(rows.at(-1).dataset.n, '5990');
    assert.equal(q('.gc-foot').textContent, '5000 строк в памяти (последние 5000) · пропущено при спаме: 4 — они есть в полном логе');
    assert.deepEqual(new Set(rows), new Set(kept), 'the rows came back for the new lines');
    scrollBox(q('.gc-body')).scrollTo(0, page.window);
    run();
    assert.equal(qa('.gc-l')[0].dataset.n, '991');
  });

  // Where frames are dear, a stream's batches wait out the gap since the last draw
  // and land together; a batch after a quiet spell, and a scroll, draw at once.
  test('with a gap between draws, a stream is drawn once per gap and loses no line', (t) => {
    const frames = [];
    let clock = 0;
    const { c, q, qa, page, timers, runTimers, close } = setup({ raf: (cb) => frames.push(cb), lineGap: 500, now: () => clock });
    t.after(close);
    const run = () => frames.splice(0).forEach((f) => f());
    const last = () => qa('.gc-l').at(-1)?.dataset.n;
    c.begin('i', 'One', { open: true });
    run();
    clock = 1000;
    c.push({ instanceId: 'i', lines: lines(1, 10), skipped: 0 });
    assert.equal(frames.length, 1, 'the first batch after a quiet spell asks for a frame');
    run();
    assert.equal(last(), '10');
    for (const [at, from] of [[1100, 11], [1200, 21], [1300, 31], [1400, 41]]) {
      clock = at;
      c.push({ instanceId: 'i', lines: lines(from, 10), skipped: 0 });
    }
    assert.deepEqual([frames.length, timers.length, timers[0].ms], [0, 1, 400], 'one wait, for what is left of the gap');
    assert.equal(last(), '10');
    clock = 1500;
    runTimers();
    run();
    assert.equal(last(), '50');
    assert.equal(q('.gc-foot').textContent, '50 строк в памяти (последние 5000)');
    clock = 1600;
    scrollBox(q('.gc-body')).scrollTo(0, page.window);
    assert.equal(frames.length, 1, 'a scroll does not wait for the gap');
    run();
    clock = 2500;
    c.push({ instanceId: 'i', lines: lines(51, 1), skipped: 0 });
    assert.deepEqual([frames.length, timers.length], [1, 0]);
    run();
    assert.equal(q('.gc-follow').textContent, '1 новая строка');
  });

  test('starting becomes running with the first batch; a new launch of the instance replaces its session', () => {
    const { c, q, close } = setup();
    c.begin('i', 'One', { open: true });
    assert.equal(q('.gc-status').textContent, 'Подготовка запуска…');
    assert.equal(q('.gc-empty').textContent, 'Скачиваю файлы и запускаю Java…');
    c.push({ instanceId: 'i', lines: lines(1, 1), skipped: 0 });
    assert.equal(q('.gc-status').textContent, 'Игра идёт');
    assert.ok(q('.gc-status').classList.contains('is-run'));
    c.begin('i', 'One again', {});
    assert.equal(c.sessions.get('i').lines.length, 0);
    assert.equal(q('.gc-name').textContent, 'One again');
    close();
  });

  test('game text is shown as text, never as markup, and is not translated', () => {
    const { c, qa, close } = setup({ translate: (s) => 'EN:' + s });
    c.begin('i', 'One', { open: true });
    c.push({ instanceId: 'i', lines: [{ n: 1, level: 'warn', text: '<img src=x onerror=alert(1)> Привет', err: true }], skipped: 0 });
    const row = qa('.gc-l')[0];
    assert.equal(row.querySelector('img'), null);
    assert.equal(row.querySelector('.gc-t').textContent, '<img src=x onerror=alert(1)> Привет');
    assert.equal(row.title, 'EN:Предупреждение');
    assert.ok(row.classList.contains('gc-warn'));
    close();
  });
});

describe('filters and search', () => {
  const mixed = [
    { n: 1, level: 'info', text: 'Loading', err: false },
    { n: 2, level: 'warn', text: 'Missing sound', err: false },
    { n: 3, level: 'error', text: 'Exception in Render thread', err: true },
    { n: 4, level: 'trace', text: '\tat LightMap.bind', err: true },
    { n: 5, level: 'fatal', text: 'Game crashed', err: true },
    { n: 6, level: 'debug', text: 'lightmap debug', err: false },
  ];
  const shown = (qa) => qa('.gc-l').map((r) => Number(r.dataset.n));
  const chip = (qa, key) => qa('.gc-chip').find((b) => b.dataset.filter === key);

  test('"error" keeps traces and hides warnings; "warn" keeps warnings and errors', () => {
    const { c, qa, q, close } = setup();
    c.begin('i', 'One', { open: true });
    c.push({ instanceId: 'i', lines: mixed, skipped: 0 });
    chip(qa, 'error').click();
    assert.deepEqual(shown(qa), [3, 4, 5]);
    assert.ok(chip(qa, 'error').classList.contains('is-on'));
    assert.equal(chip(qa, 'error').getAttribute('aria-checked'), 'true');
    assert.match(q('.gc-foot').textContent, /показано 3/);
    chip(qa, 'warn').click();
    assert.deepEqual(shown(qa), [2, 3, 5]);
    // New lines follow the filter too.
    c.push({ instanceId: 'i', lines: [{ n: 7, level: 'info', text: 'quiet', err: false }, { n: 8, level: 'warn', text: 'loud', err: false }], skipped: 0 });
    assert.deepEqual(shown(qa), [2, 3, 5, 8]);
    close();
  });

  test('a search in upper case matches lower-case text after 120 ms and marks it', () => {
    const { c, qa, q, timers, runTimers, page, close } = setup();
    c.begin('i', 'One', { open: true });
    c.push({ instanceId: 'i', lines: mixed, skipped: 0 });
    const field = q('.gc-search');
    field.value = '  LIGHTMAP ';
    field.dispatchEvent(new page.window.Event('input'));
    assert.equal(timers.at(-1).ms, 120);
    assert.equal(qa('.gc-l').length, 6);
    runTimers();
    assert.deepEqual(shown(qa), [4, 6]);
    const t = qa('.gc-l')[0].querySelector('.gc-t');
    assert.equal(t.textContent, '\tat LightMap.bind');
    assert.deepEqual(Array.from(t.querySelectorAll('mark'), (m) => m.textContent), ['LightMap']);
    close();
  });

  test('a search typed fast waits for the last key', () => {
    const { c, q, qa, timers, runTimers, page, close } = setup();
    c.begin('i', 'One', { open: true });
    c.push({ instanceId: 'i', lines: mixed, skipped: 0 });
    const field = q('.gc-search');
    for (const v of ['g', 'ga', 'gam']) {
      field.value = v;
      field.dispatchEvent(new page.window.Event('input'));
    }
    assert.equal(timers.filter((t) => t.fn).length, 1);
    runTimers();
    assert.deepEqual(shown(qa), [5]);
    close();
  });
});

describe('following', () => {
  test('scrolled up, new lines count on the follow button; back within 24 px hides it', () => {
    const { c, q, page, close } = setup();
    c.begin('i', 'One', { open: true });
    c.push({ instanceId: 'i', lines: lines(1, 100), skipped: 0 });
    const box = scrollBox(q('.gc-body'));
    box.scrollTo(1000, page.window);
    c.push({ instanceId: 'i', lines: lines(101, 3), skipped: 0 });
    const btn = q('.gc-follow');
    assert.equal(btn.hidden, false);
    assert.equal(btn.textContent, '3 новые строки');
    c.push({ instanceId: 'i', lines: lines(104, 2), skipped: 0 });
    assert.equal(btn.textContent, '5 новых строк');
    box.scrollTo(2700 - 25, page.window);
    assert.equal(btn.hidden, false);
    box.scrollTo(2700 - 24, page.window);
    assert.equal(btn.hidden, true);
    // Following again: new lines scroll to the end and do not count.
    c.push({ instanceId: 'i', lines: lines(106, 1), skipped: 0 });
    assert.equal(btn.hidden, true);
    assert.equal(box.top, 2700);
    close();
  });

  test('pressing the follow button scrolls to the end and resets the count', () => {
    const { c, q, page, close } = setup();
    c.begin('i', 'One', { open: true });
    const box = scrollBox(q('.gc-body'));
    box.scrollTo(0, page.window);
    c.push({ instanceId: 'i', lines: lines(1, 1), skipped: 0 });
    assert.equal(q('.gc-follow').textContent, '1 новая строка');
    q('.gc-follow').click();
    assert.equal(q('.gc-follow').hidden, true);
    assert.equal(box.top, 2700);
    close();
  });
});

describe('crashes and failures', () => {
  const exit = (extra = {}) => ({
    instanceId: 'i', instanceName: 'One', code: 1, crashed: true, seconds: 90, log: '/g/instances/i/ostrel-launch.log',
    crashReport: '/g/instances/i/crash-reports/c.txt',
    reason: { title: 'Мод сломал отрисовку', hint: 'Выключите мод', detail: 'java.lang.IllegalStateException', line: 3 },
    ...extra,
  });

  test('a crash opens the panel on its session with the banner and its buttons', () => {
    const { c, q, folders, close } = setup();
    c.begin('i', 'One', {});
    c.begin('j', 'Two', {});
    c.push({ instanceId: 'i', lines: lines(1, 5), skipped: 0 });
    assert.equal(c.element, null);
    c.end(exit());
    assert.equal(q('.gc').hidden, false);
    assert.ok(q('.gc').classList.contains('is-open'));
    assert.ok(q('.gc').classList.contains('is-crashed'));
    assert.equal(q('.gc-name').textContent, 'One');
    assert.equal(q('.gc-status').textContent, 'Аварийное завершение · код 1');
    assert.equal(q('.gc-crash').hidden, false);
    assert.equal(q('.gc-crash-title').textContent, 'Мод сломал отрисовку');
    assert.equal(q('.gc-crash-detail').textContent, 'java.lang.IllegalStateException');
    const [reason, report, full] = Array.from(q('.gc-crash-actions').children);
    assert.equal(reason.hidden, false);
    assert.equal(report.hidden, false);
    report.click();
    full.click();
    assert.deepEqual(folders, ['/g/instances/i/crash-reports/c.txt', '/g/instances/i/ostrel-launch.log']);
    close();
  });

  test('without a report or a line the two buttons hide; without a log the full log is the launch log', () => {
    const { c, q, folders, close } = setup();
    c.begin('i', 'One', {});
    c.end(exit({ crashReport: null, log: null, reason: { title: 'x', hint: 'y' } }));
    const [reason, report, full] = Array.from(q('.gc-crash-actions').children);
    assert.equal(reason.hidden, true);
    assert.equal(report.hidden, true);
    assert.equal(q('.gc-crash-detail').hidden, true);
    full.click();
    assert.deepEqual(folders, ['%MINECRAFT%/instances/i/ostrel-launch.log']);
    close();
  });

  test('the jump to the reason resets a filter and a search that hide its line', () => {
    const { c, q, qa, page, runTimers, close } = setup();
    c.begin('i', 'One', { open: true });
    c.push({ instanceId: 'i', lines: lines(1, 10), skipped: 0 });
    qa('.gc-chip').find((b) => b.dataset.filter === 'error').click();
    q('.gc-search').value = 'nothing';
    q('.gc-search').dispatchEvent(new page.window.Event('input'));
    runTimers();
    assert.equal(qa('.gc-l').length, 0);
    c.end(exit());
    q('.gc-crash-actions').children[0].click();
    assert.equal(qa('.gc-l').length, 10);
    assert.equal(q('.gc-search').value, '');
    assert.ok(qa('.gc-chip').find((b) => b.dataset.filter === 'all').classList.contains('is-on'));
    assert.deepEqual(qa('.is-hit').map((r) => r.dataset.n), ['3']);
    close();
  });

  test('a failed launch shows its text in the banner without detail or report', () => {
    const { c, q, close } = setup();
    c.begin('i', 'One', { open: true });
    c.fail('i', 'Java не найдена');
    assert.equal(q('.gc-status').textContent, 'Запуск не удался');
    assert.equal(q('.gc-crash-title').textContent, 'Игра не запустилась');
    assert.equal(q('.gc-crash-hint').textContent, 'Java не найдена');
    assert.equal(q('.gc-crash-detail').hidden, true);
    assert.equal(q('.gc-crash-actions').children[1].hidden, true);
    close();
  });

  test('a normal exit does not open the panel', () => {
    const { c, close } = setup();
    c.begin('i', 'One', {});
    c.end(exit({ crashed: false, code: 0, reason: null }));
    assert.equal(c.element, null);
    assert.equal(c.sessions.get('i').state, 'exited');
    close();
  });
});

describe('snapshots, clearing and the session choice', () => {
  test('clear, then reopening reloads the lines from the snapshot loader', async () => {
    const { c, q, qa, runTimers, close } = setup();
    const asked = [];
    c.configure({ loadSnapshot: async (id) => { asked.push(id); return lines(1, 4); } });
    c.begin('i', 'One', {});
    c.push({ instanceId: 'i', lines: lines(1, 2), skipped: 3 });
    c.open('i');
    assert.deepEqual(asked, []);
    Array.from(q('.gc-tools').children).find((b) => b.textContent === 'Очистить').click();
    assert.equal(qa('.gc-l').length, 0);
    assert.equal(q('.gc-empty').textContent, 'Пока пусто.');
    c.close();
    runTimers();
    assert.equal(q('.gc').hidden, true);
    await c.open('i');
    assert.deepEqual(asked, ['i']);
    assert.equal(qa('.gc-l').length, 4);
    close();
  });

  test('a batch that lands while the snapshot is on its way is not duplicated by it', async () => {
    const { c, qa, close } = setup();
    let answer;
    c.configure({ loadSnapshot: () => new Promise((r) => { answer = r; }) });
    c.push({ instanceId: 'i', lines: [], skipped: 0 });
    const opened = c.open('i');
    await new Promise((r) => setImmediate(r));
    c.push({ instanceId: 'i', lines: lines(5, 1), skipped: 0 });
    answer(lines(1, 5));
    await opened;
    assert.deepEqual(qa('.gc-l').map((r) => r.dataset.n), ['5']);
    assert.equal(c.sessions.get('i').lines.length, 1);
    close();
  });

  test('a relaunch shows only its own run: the back end still holds the last one, so no snapshot', async () => {
    const { c, qa, q, close } = setup();
    const asked = [];
    // The back end's buffer, as after the first run: its crash points at line 2.
    c.configure({ loadSnapshot: async (id) => { asked.push(id); return lines(1, 3, 'info', (n) => `old ${n}`); } });
    c.begin('v1', 'Последний релиз', { open: true, stockName: true });
    c.push({ instanceId: 'v1', lines: lines(1, 3, 'info', (n) => `old ${n}`), skipped: 0 });
    c.end({ instanceId: 'v1', crashed: true, code: 1, reason: { title: 'Сбой', hint: '', line: 2 } });
    c.close();
    await c.open('v1');
    c.begin('v1', 'Последний релиз', { open: true, stockName: true });
    await new Promise((r) => setImmediate(r));
    assert.deepEqual(asked, [], 'a starting session asks for no snapshot');
    assert.equal(qa('.gc-l').length, 0);
    assert.equal(q('.gc-empty').textContent, 'Скачиваю файлы и запускаю Java…');
    assert.equal(q('.gc-crash').hidden, true, 'no crash banner of the last run');
    c.push({ instanceId: 'v1', lines: lines(1, 2, 'info', (n) => `new ${n}`), skipped: 0 });
    assert.deepEqual(qa('.gc-t').map((e) => e.textContent), ['new 1', 'new 2']);
    // A page that comes while a game runs still reads what it missed.
    c.push({ instanceId: 'other', lines: [], skipped: 0 });
    await c.open('other');
    assert.deepEqual(asked, ['other']);
    close();
  });

  test('a built-in entry\'s name shows in the page\'s language, an install\'s own as it is; opening moves the focus in', () => {
    const { c, q, qa, page, close } = setup({ translate: (s) => (s === 'Последний релиз' ? 'Latest release' : s) });
    c.begin('v1', 'Последний релиз', { open: true, stockName: true });
    assert.equal(q('.gc-name').textContent, 'Latest release');
    assert.ok(q('.gc').contains(page.document.activeElement), 'the keyboard is in the console');
    c.begin('c1', 'Последний релиз', { open: true });
    assert.equal(q('.gc-name').textContent, 'Последний релиз', 'a name the player chose is data');
    assert.deepEqual(qa('.gc-session option').map((o) => o.textContent), ['Latest release', 'Последний релиз']);
    close();
  });

  test('one session hides the session choice, two show it in order with the selected one chosen', () => {
    const { c, q, close } = setup();
    c.begin('a', 'Alpha', { open: true });
    assert.equal(q('.gc-session').hidden, true);
    c.begin('b', 'Beta', {});
    const pick = q('.gc-session');
    assert.equal(pick.hidden, false);
    assert.deepEqual(Array.from(pick.options, (o) => o.textContent), ['Alpha', 'Beta']);
    assert.equal(pick.value, 'b');
    close();
  });

  test('the footer counts lines and names the skipped ones; without a session it is empty', () => {
    const { c, q, close } = setup();
    c.open();
    assert.equal(q('.gc-foot').textContent, '');
    assert.equal(q('.gc-status').textContent, 'Нет запущенных сессий');
    assert.match(q('.gc-empty').textContent, /^Здесь появится вывод игры/);
    c.push({ instanceId: 'i', lines: lines(1, 21), skipped: 0 });
    c.open('i');
    assert.equal(q('.gc-foot').textContent, '21 строка в памяти (последние 5000)');
    c.push({ instanceId: 'i', lines: lines(22, 1), skipped: 140 });
    assert.equal(q('.gc-foot').textContent,
      '22 строки в памяти (последние 5000) · пропущено при спаме: 140 — они есть в полном логе');
    close();
  });

  test('toggle closes on the shown session or without an id and opens another one', () => {
    const { c, q, close } = setup();
    c.begin('a', 'Alpha', {});
    c.begin('b', 'Beta', {});
    c.toggle('a');
    assert.equal(q('.gc-name').textContent, 'Alpha');
    c.toggle('b');
    assert.equal(q('.gc-name').textContent, 'Beta');
    c.toggle('b');
    assert.equal(q('.gc').classList.contains('is-open'), false);
    c.toggle();
    assert.equal(q('.gc').classList.contains('is-open'), true);
    c.toggle('unknown');
    assert.equal(q('.gc').classList.contains('is-open'), false);
    close();
  });
});

describe('tools and keys', () => {
  test('copy puts the shown lines on the clipboard and toasts only after it succeeded', async () => {
    const copied = [];
    let refuse = false;
    const { c, toast, close } = setup({
      clipboard: async (text) => {
        if (refuse) throw new Error('no gesture');
        copied.push(text);
      },
    });
    c.begin('i', 'One', { open: true });
    c.push({ instanceId: 'i', lines: lines(1, 3), skipped: 0 });
    const copyBtn = () => Array.from(c.element.querySelectorAll('.gc-tools button')).find((b) => b.textContent === 'Копировать');
    copyBtn().click();
    await new Promise((r) => setImmediate(r));
    assert.deepEqual(copied, ['line 1\nline 2\nline 3']);
    assert.equal(toast.shown.length, 1);
    assert.equal(toast.shown[0].message, '3 строки скопированы.');
    assert.deepEqual(toast.shown[0].opts, { kind: 'success', title: 'Лог в буфере обмена', timeout: 2500, notify: false });
    refuse = true;
    copyBtn().click();
    await new Promise((r) => setImmediate(r));
    assert.equal(toast.shown.length, 1);
    close();
  });

  test('the logs folder is the instance folder with "/" paths; Escape closes', () => {
    const { c, q, folders, page, close } = setup();
    c.begin('i', 'One', { open: true });
    Array.from(q('.gc-tools').children).find((b) => b.textContent === 'Папка логов').click();
    assert.deepEqual(folders, ['%MINECRAFT%/instances/i/logs']);
    q('.gc-search').dispatchEvent(new page.window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    assert.equal(q('.gc').classList.contains('is-open'), false);
    close();
  });

  test('the grip keeps the height between 180 px and 88 % of the window', () => {
    const { c, q, page, close } = setup();
    c.open();
    const root = q('.gc');
    root.getBoundingClientRect = () => ({ height: 300 });
    Object.defineProperty(page.window, 'innerHeight', { value: 1000, configurable: true });
    const drag = (dy) => {
      q('.gc-grip').dispatchEvent(new page.window.PointerEvent('pointerdown', { button: 0, clientY: 500, bubbles: true }));
      page.window.dispatchEvent(new page.window.PointerEvent('pointermove', { clientY: 500 - dy }));
      page.window.dispatchEvent(new page.window.PointerEvent('pointerup', {}));
      return root.style.height;
    };
    assert.equal(drag(100), '400px');
    assert.equal(drag(2000), '880px');
    assert.equal(drag(-500), '180px');
    close();
  });

  test('the panel texts are translated once, when it is built', () => {
    let calls = 0;
    const { c, q, close } = setup({ translate: (s) => { calls++; return 'EN:' + s; } });
    c.open();
    const root = q('.gc');
    assert.equal(root.getAttribute('aria-label'), 'EN:Консоль игры');
    assert.equal(q('.gc-search').placeholder, 'EN:Поиск по логу');
    assert.equal(q('.gc-grip').title, 'EN:Потяните, чтобы изменить высоту');
    c.close();
    const before = calls;
    c.open();
    c.begin('i', 'One', {});
    c.push({ instanceId: 'i', lines: lines(1, 50, 'error'), skipped: 0 });
    // Lines reuse the level titles translated at build time.
    assert.ok(calls - before < 20, `${calls - before} translations for a reopen and 50 lines`);
    close();
  });
});
