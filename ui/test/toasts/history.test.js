import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHistory, readStored, bellVals, openTarget, safeTarget, STORE_KEY } from '../../src/panels/notifications.js';

function memoryStorage(initial = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k) => (data.has(k) ? data.get(k) : null),
    setItem: (k, v) => data.set(k, String(v)),
  };
}

const quiet = { error() {} };
let seq = 0;
const fresh = (opts = {}) => createHistory({ storage: memoryStorage(), makeId: () => 'id' + seq++, log: quiet, ...opts });

test('records: cap, message length, trimming, blanks, saving', () => {
  const storage = memoryStorage();
  const h = fresh({ storage, now: () => 1700000000000 });
  for (let i = 0; i < 101; i++) h.add({ kind: 'success', title: `t${i}`, message: 'm' });
  const list = h.list();
  assert.equal(list.length, 100);
  assert.equal(list[0].title, 't100', 'newest first');
  assert.equal(list[99].title, 't1', 'the oldest went out');

  const id = h.add({ kind: 'weird', title: '  Мир  ', message: 'x'.repeat(700) });
  const rec = h.list()[0];
  assert.equal(rec.id, id);
  assert.equal(rec.kind, 'info');
  assert.equal(rec.title, 'Мир');
  assert.equal(rec.message.length, 600);
  assert.equal(rec.read, false);
  assert.equal(rec.at, 1700000000000);

  assert.equal(h.add({ kind: 'error', title: '   ', message: '\n\t' }), null);
  assert.equal(h.list().length, 100);
  assert.deepEqual(JSON.parse(storage.data.get(STORE_KEY)), h.list(), 'saved as JSON');

  // list answers copies
  h.list()[0].title = 'changed';
  assert.equal(h.list()[0].title, 'Мир');
});

test('read marks, removal, clear and subscribers', () => {
  const h = fresh();
  const calls = [];
  const a = h.add({ kind: 'error', title: 'a' });
  h.add({ kind: 'success', message: 'b' });
  h.subscribe(() => {
    throw new Error('broken subscriber');
  });
  const off = h.subscribe((list) => calls.push(list.map((r) => r.read)));
  assert.equal(h.unread(), 2);
  h.markAllRead();
  assert.equal(h.unread(), 0);
  assert.deepEqual(calls, [[true, true]], 'a throwing subscriber does not stop the others');
  h.markAllRead();
  assert.equal(calls.length, 1, 'nothing unread: no save');
  h.remove(a);
  assert.deepEqual(h.list().map((r) => r.message), ['b']);
  off();
  h.clear();
  assert.equal(calls.length, 2);
  assert.deepEqual(h.list(), []);
});

test('failing storage: the list lives in memory', () => {
  const h = fresh({
    storage: {
      getItem() {
        throw new Error('denied');
      },
      setItem() {
        throw new Error('full');
      },
    },
  });
  assert.deepEqual(h.list(), []);
  h.add({ title: 'kept' });
  assert.equal(h.list()[0].title, 'kept');
});

test('stored history is untrusted', () => {
  const good = { id: 'g', kind: 'success', title: 't', message: 'm', target: { tab: 'worlds' }, at: 5, read: true };
  const cases = [
    [null, []],
    ['not json', []],
    ['{"a":1}', []],
    ['"text"', []],
    [
      JSON.stringify([
        good,
        { ...good, id: 3 },
        { ...good, title: null },
        { ...good, at: '5' },
        { ...good, read: 'no' },
        'string',
        null,
        { ...good, id: 'k', kind: 'loading', target: { tab: 'javascript:' }, message: 'y'.repeat(900) },
        { ...good, id: 'c', target: { console: 42 } },
      ]),
      [
        good,
        { ...good, id: 'k', kind: 'info', target: null, message: 'y'.repeat(600) },
        { ...good, id: 'c', target: null },
      ],
    ],
  ];
  for (const [text, want] of cases) {
    const storage = memoryStorage(text === null ? {} : { [STORE_KEY]: text });
    assert.deepEqual(readStored(storage), want, String(text).slice(0, 40));
  }
  const many = JSON.stringify(Array.from({ length: 130 }, (_, i) => ({ ...good, id: 'r' + i })));
  assert.equal(readStored(memoryStorage({ [STORE_KEY]: many })).length, 100);
});

test('targets: only the program\'s own shapes are followed', () => {
  assert.deepEqual(safeTarget({ tab: 'mods', view: 'installed', instanceId: 'c1', kind: 'shaderpack', junk: 1 }), {
    tab: 'mods',
    view: 'installed',
    instanceId: 'c1',
    kind: 'shaderpack',
  });
  assert.deepEqual(safeTarget({ console: 'c1' }), { console: 'c1' });
  assert.deepEqual(safeTarget({ update: true }), { update: true });
  for (const bad of [null, 'worlds', [], { tab: 'admin' }, { console: '' }, { console: {} }, { update: 'yes' }]) {
    assert.equal(safeTarget(bad), null, JSON.stringify(bad));
  }

  const seen = [];
  const handler = {
    closePanel: () => seen.push('close'),
    openConsole: (id) => seen.push('console:' + id),
    openUpdate: () => seen.push('update'),
    openTab: (t) => seen.push('tab:' + JSON.stringify(t)),
  };
  openTarget(null, handler);
  openTarget({ tab: 'nowhere' }, handler);
  openTarget({ console: 'i1' }, handler);
  openTarget({ update: true }, handler);
  openTarget({ tab: 'settings', settingsTab: 'sys' }, handler);
  assert.deepEqual(seen, [
    'close',
    'close',
    'close',
    'console:i1',
    'close',
    'update',
    'close',
    'tab:{"tab":"settings","settingsTab":"sys"}',
  ]);
  openTarget({ tab: 'worlds' }, { closePanel() {} }); // a screen not built yet: nothing
});

test('bell values', () => {
  const fmtWhen = (ms) => 'at ' + ms;
  const id = (s) => s;
  const list = [
    { id: 'a', kind: 'error', title: 'Сбой', message: 'детали', target: { console: 'i1' }, at: 3, read: false },
    { id: 'b', kind: 'success', title: '', message: 'только текст', target: null, at: 2, read: false },
    { id: 'c', kind: 'other', title: 'Заголовок', message: '', target: { tab: 'bogus' }, at: 1, read: true },
  ];
  const v = bellVals(list, { fmtWhen, translate: id });
  assert.equal(v.bellLabel, 'Уведомления: 2 новых');
  assert.equal(v.bellUnread, true);
  assert.deepEqual(
    v.nfItems.map((i) => [i.cls, i.color, i.head, i.msg, i.when, i.hasTarget]),
    [
      ['nf-item is-new', '#F2998B', 'Сбой', 'детали', 'at 3', true],
      ['nf-item is-new', '#5BD07A', 'только текст', '', 'at 2', false],
      ['nf-item', '#8EC2FF', 'Заголовок', '', 'at 1', false],
    ],
  );
  const none = bellVals([], { fmtWhen, translate: id });
  assert.equal(none.bellLabel, 'Уведомления');
  assert.equal(none.bellUnread, false);
  assert.equal(none.nfEmpty, true);
});
