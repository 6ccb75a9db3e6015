import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createSessions, LIMIT } from '../../src/screens/console/console-model.js';
import { ruPlural } from './plural.js';

const lines = (from, count, level = 'info', text = (n) => `line ${n}`) =>
  Array.from({ length: count }, (_, i) => ({ n: from + i, level, text: text(from + i) }));

describe('the console model', () => {
  test('a session keeps the newest lines, its skipped count, and ends its start with the first batch', () => {
    const m = createSessions({ plural: ruPlural });
    m.begin('i', 'One', 'starting');
    const first = m.add({ instanceId: 'i', lines: lines(1, 3), skipped: 2 });
    assert.equal(first.started, true);
    assert.equal(first.session.state, 'running');
    const big = m.add({ instanceId: 'i', lines: lines(4, LIMIT + 10), skipped: 5 });
    assert.equal(big.started, false);
    // A batch larger than the limit hands on only what can still show.
    assert.equal(big.incoming.length, LIMIT);
    assert.equal(big.incoming[0].n, 14);
    const s = m.sessions.get('i');
    assert.deepEqual([s.lines.length, s.lines[0].n, s.lines.at(-1).n, s.skipped], [LIMIT, 14, LIMIT + 13, 7]);
    assert.equal(m.add({ instanceId: 'i' }), null);
    assert.equal(m.add(null), null);
  });

  test('filters and search choose the shown lines over the whole session', () => {
    const m = createSessions();
    const mix = [
      { n: 1, level: 'info', text: 'Loading Chunk' }, { n: 2, level: 'warn', text: 'slow chunk' },
      { n: 3, level: 'error', text: 'broken' }, { n: 4, level: 'fatal', text: 'CHUNK died' },
      { n: 5, level: 'trace', text: 'at chunk.Foo' }, { n: 6, level: 'debug', text: 'chunk debug' },
    ];
    m.add({ instanceId: 'i', lines: mix });
    m.choose('i');
    const cases = [
      ['all', '', [1, 2, 3, 4, 5, 6]],
      ['warn', '', [2, 3, 4]],
      ['error', '', [3, 4, 5]],
      ['all', 'chunk', [1, 2, 4, 5, 6]],
      ['warn', 'chunk', [2, 4]],
      ['error', 'nothing', []],
    ];
    for (const [filter, search, want] of cases) {
      m.filter = filter;
      m.search = search;
      assert.deepEqual(m.shown().map((l) => l.n), want, `${filter} / ${search}`);
    }
  });

  // The view draws from `visible` without filtering the session on every frame, so what
  // it holds must be what a fresh filtering would give, batch after batch.
  test('the shown lines kept as batches land match the session filtered anew', () => {
    const m = createSessions();
    const level = (n) => ['info', 'warn', 'error', 'trace', 'debug'][n % 5];
    const mixed = (from, count) => lines(from, count).map((l) => ({ ...l, level: level(l.n), text: l.n % 3 ? l.text : `${l.text} Chunk` }));
    for (const [filter, search] of [['all', ''], ['error', ''], ['warn', 'chunk']]) {
      m.begin('i', 'One', 'running');
      m.begin('j', 'Two', 'running');
      m.choose('i');
      m.filter = filter;
      m.search = search;
      m.refresh();
      let n = 1;
      for (const size of [7, 3000, 2500, LIMIT + 40, 1]) {
        const got = m.add({ instanceId: 'i', lines: mixed(n, size) });
        m.add({ instanceId: 'j', lines: mixed(n, 2) });
        n += size;
        const fresh = m.session().lines.filter(m.passes);
        assert.deepEqual(m.visible.map((l) => l.n), fresh.map((l) => l.n), `${filter}/${search} after ${size}`);
        assert.equal(got.passed, got.incoming.filter(m.passes).length);
      }
      assert.equal(m.visibleOf, m.session());
    }
  });

  test('the footer, the empty note and the status follow the session', () => {
    const m = createSessions({ plural: ruPlural });
    assert.deepEqual(m.footerParts(0), []);
    assert.match(m.emptyText(0), /^Здесь появится вывод игры/);
    assert.deepEqual(m.status(), { text: 'Нет запущенных сессий', cls: '', broken: false });
    m.begin('i', 'One', 'starting');
    m.choose(null);
    assert.equal(m.emptyText(0), 'Скачиваю файлы и запускаю Java…');
    m.add({ instanceId: 'i', lines: lines(1, 22), skipped: 3 });
    assert.deepEqual(m.footerParts(22), ['22 строки в памяти (последние 5000)', 'пропущено при спаме: 3 — они есть в полном логе']);
    m.filter = 'error';
    assert.equal(m.emptyText(0), 'Нет строк, подходящих под фильтр.');
    assert.equal(m.emptyText(4), '');
    assert.deepEqual(m.footerParts(0), ['22 строки в памяти (последние 5000)', 'показано 0', 'пропущено при спаме: 3 — они есть в полном логе']);
    assert.equal(m.freshText(21), '21 новая строка');
    m.end({ instanceId: 'i', crashed: true, code: -1 });
    assert.deepEqual(m.status(), { text: 'Аварийное завершение · код -1', cls: 'is-crash', broken: true });
    m.fail('i', 'no java');
    assert.deepEqual([m.status().text, m.session().failure], ['Запуск не удался', 'no java']);
  });

  test('the session shown is the one asked for, else the chosen one, else the newest', () => {
    const m = createSessions();
    assert.equal(m.choose(null), null);
    m.begin('a', 'A', 'running');
    m.begin('b', 'B', 'running');
    assert.equal(m.choose('missing').id, 'b');
    assert.equal(m.choose('a').id, 'a');
    assert.equal(m.choose(null).id, 'a');
    // A new launch of an instance makes it the newest.
    m.begin('a', 'A again', 'starting');
    m.sessions.delete('a');
    assert.equal(m.choose(null).id, 'b');
  });

  test('revealing the crash line drops only filters that hide it', () => {
    const m = createSessions();
    m.add({ instanceId: 'i', lines: [{ n: 7, level: 'error', text: 'boom' }, { n: 8, level: 'info', text: 'after' }] });
    m.choose('i');
    m.filter = 'error';
    assert.equal(m.revealLine(7), false);
    assert.equal(m.filter, 'error');
    m.search = 'after';
    assert.equal(m.revealLine(7), true);
    assert.deepEqual([m.filter, m.search], ['all', '']);
  });
});
