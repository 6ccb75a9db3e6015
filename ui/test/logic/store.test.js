import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import store, {
  STORE_KEY, PICTURE_KEY, readStored, buildRecord, createPersister, defaultOpts, storedDefaults,
  memoryPatch, shownRam, ramChoicePatch, loadInstanceList, applyVars,
} from '../../src/logic/store.js';
import { cssImageUrl } from '../../src/pure/css-url.js';
import { memoryStorage, fakeComponent, recordingBridge } from './fakes.js';
import { dom } from '../harness/dom.js';

const stored = (record) => memoryStorage({ [STORE_KEY]: typeof record === 'string' ? record : JSON.stringify(record) });
const restored = (record) => readStored(stored(record)).patch;

describe('reading the stored record', () => {
  test('opts laid over the defaults: {sound: false} alone turns only sounds off', () => {
    assert.deepEqual(restored({ opts: { sound: false } }).opts, { ...defaultOpts(), sound: false });
  });

  const repairs = [
    ['bgMode "shader" starts as the picture', { bgMode: 'shader' }, { bgMode: 'image' }],
    ['bgMode "file" without data starts as the picture', { bgMode: 'file', bgFileName: 'a.png' }, { bgMode: 'image', bgFileName: 'a.png' }],
    ['accounts that are not a list keep the default', { accounts: {} }, {}],
    ['an empty account list keeps the default', { accounts: [] }, {}],
    ['broken account entries are dropped', { accounts: [{ id: 'o2', name: 'Ann', skin: 'kira' }, { id: 5 }, null] },
      { accounts: [{ id: 'o2', name: 'Ann', type: 'offline', skin: 'kira' }] }],
    ['ram as text keeps the default', { ram: '8' }, {}],
    ['ram outside 1..64 keeps the default', { ram: 500 }, {}],
    ['an unknown priority keeps the default', { priority: 'idle', backupFreq: 'daily' }, { backupFreq: 'daily' }],
    ['a colour that is not #rrggbb keeps the default', { bgColor: 'red;background:url(x)' }, {}],
    ['unknown keys are ignored', { secret: 1, bgFileData: 'not a picture', tab: 'settings' }, {}],
    ['null servers mean the built-in list', { myServers: null }, { myServers: null }],
    ['savedCos becomes the worn cosmetics too', { savedCos: { cape: 'c1', hat: 7 } },
      { savedCos: { cape: 'c1', hat: null, aura: null }, cos: { cape: 'c1', hat: null, aura: null } }],
    ['recorded installs without a name are dropped', { customInstalls: [{ id: 'x', install: 'X', name: 'Release 1.21' }, { id: 'y' }] },
      { customInstalls: [{ id: 'x', install: 'X', name: 'Release 1.21' }] }],
  ];
  for (const [name, record, want] of repairs) {
    test(name, () => assert.deepEqual(restored(record), want));
  }

  for (const [name, text] of [['invalid JSON', '{"ram": 8'], ['a list', '[1,2]'], ['a number', '42'], ['null', 'null']]) {
    test(`${name} leaves every default`, () => assert.deepEqual(readStored(stored(text)).patch, {}));
  }

  test('unreadable storage leaves every default', () => {
    const broken = { getItem() { throw new Error('SecurityError'); } };
    assert.deepEqual(readStored(broken).patch, {});
    assert.deepEqual(readStored(null).patch, {});
  });

  test('the picture comes from its own key, or from an older record that still holds it', () => {
    const pic = 'data:image/webp;base64,AAAA';
    const own = readStored(memoryStorage({ [STORE_KEY]: JSON.stringify({ bgMode: 'file' }), [PICTURE_KEY]: pic }));
    assert.equal(own.patch.bgMode, 'file');
    assert.equal(own.patch.bgFileData, pic);
    assert.equal(own.patch.bgFileUrl, pic);
    assert.equal(own.patch.bgFileType, 'image');
    assert.equal(own.storedPicture, pic);
    const old = readStored(stored({ bgMode: 'file', bgFileData: pic }));
    assert.equal(old.patch.bgFileData, pic);
    assert.equal(old.storedPicture, null, 'not yet under its own key, so the first write moves it');
  });
});

describe('persist', () => {
  const state = () => ({ ...storedDefaults() });

  test('two updates that leave the stored keys alone write once', () => {
    const s = memoryStorage();
    const p = createPersister(() => s);
    p.seed(null);
    const st = state();
    p.persist(st);
    p.persist({ ...st, tab: 'news', launching: true });
    assert.equal(s.writes.length, 1);
    assert.deepEqual(JSON.parse(s.map.get(STORE_KEY)).opts, defaultOpts());
    p.persist({ ...st, ram: 8 });
    assert.equal(s.writes.length, 2);
  });

  test('the picture lives under its own key and is written only when it changes', () => {
    const s = memoryStorage();
    const p = createPersister(() => s);
    p.seed(null);
    const pic = 'data:image/png;base64,' + 'A'.repeat(1000);
    const st = { ...state(), bgMode: 'file', bgFileName: 'sky.png', bgFileData: pic };
    p.persist(st);
    p.persist({ ...st, jvm: '-Xss2m' });
    const picWrites = s.writes.filter(([k]) => k === PICTURE_KEY);
    assert.equal(picWrites.length, 1);
    const rec = JSON.parse(s.map.get(STORE_KEY));
    assert.equal(rec.bgMode, 'file');
    assert.equal(rec.bgFileName, 'sky.png');
    assert.equal('bgFileData' in rec, false);
    // Back to the built-in picture: the stored one goes.
    p.persist({ ...st, bgMode: 'image', bgFileData: '' });
    assert.equal(s.map.has(PICTURE_KEY), false);
  });

  test('a 4 MB picture is shown but not stored, and the record says "image"', () => {
    const s = memoryStorage();
    const p = createPersister(() => s);
    p.seed(null);
    const big = 'data:image/png;base64,' + 'A'.repeat(4 * 1024 * 1024);
    p.persist({ ...state(), bgMode: 'file', bgFileName: 'big.png', bgFileData: big });
    const rec = JSON.parse(s.map.get(STORE_KEY));
    assert.equal(rec.bgMode, 'image');
    assert.equal('bgFileName' in rec, false);
    assert.equal(s.map.has(PICTURE_KEY), false);
    assert.equal(readStored(s).patch.bgMode, 'image', 'after a restart the built-in picture is back');
  });

  test('a record that no longer fits is forgotten, and later smaller writes still land', () => {
    const s = memoryStorage({}, { quota: 2000 });
    const p = createPersister(() => s);
    p.seed(null);
    const st = state();
    assert.doesNotThrow(() => p.persist({ ...st, jvm: 'x'.repeat(5000) }));
    p.persist({ ...st, jvm: '-Xmx1G' });
    assert.equal(JSON.parse(s.map.get(STORE_KEY)).jvm, '-Xmx1G');
  });

  test('nothing is written before the stored record was read', () => {
    const s = stored({ ram: 12 });
    globalThis.localStorage = s;
    try {
      const c = fakeComponent([store]);
      c.persist();
      assert.equal(s.writes.length, 0);
      c.restorePrefs();
      assert.equal(c.state.ram, 12);
      c.persist();
      assert.equal(JSON.parse(s.map.get(STORE_KEY)).ram, 12);
    } finally {
      delete globalThis.localStorage;
    }
  });

  test('buildRecord keeps the record to its keys', () => {
    const rec = JSON.parse(buildRecord({ ...state(), tab: 'x', instances: [], bgFileData: '' }).text);
    assert.deepEqual(Object.keys(rec).sort(), [
      'accountId', 'accounts', 'backupFreq', 'bgBlur', 'bgColor', 'bgDim', 'bgMode', 'bgPreset', 'customInstalls',
      'installedBy', 'javaPath', 'jvm', 'mcLatest', 'modMeta', 'myServers', 'newsSeen', 'opts', 'priority', 'ram',
      'savedCos', 'skinKey', 'skinUrl', 'slim', 'versionId',
    ]);
  });
});

describe('memory', () => {
  const base = { ram: 6, ramMax: 16, ramClamped: false, running: {} };
  const cases = [
    ['5,000 MB: at most 4, the choice shown as 4 with the hint', base, 5000, { ramMax: 4, ramClamped: true }, 4],
    ['900 MB: at least 2', base, 900, { ramMax: 2, ramClamped: true }, 2],
    ['100 GB: at most 64', base, 100 * 1024, { ramMax: 64, ramClamped: false }, 6],
    ['a running game moves only the reading', { ...base, running: { a: true } }, 900, { ramMax: 16, ramClamped: false }, 6],
  ];
  for (const [name, state, availableMb, want, shown] of cases) {
    test(name, () => {
      const reading = { totalMb: 32000, availableMb };
      const next = { ...state, ...memoryPatch(state, reading) };
      assert.equal(next.mem, reading);
      assert.equal(next.ramMax, want.ramMax);
      assert.equal(next.ramClamped, want.ramClamped);
      assert.equal(next.ram, state.ram, 'the choice itself is never lowered');
      assert.equal(shownRam(next), shown);
    });
  }

  test('a later reading with more memory shows the choice again', () => {
    let s = { ...base };
    s = { ...s, ...memoryPatch(s, { availableMb: 3000 }) };
    assert.equal(shownRam(s), 2);
    s = { ...s, ...memoryPatch(s, { availableMb: 12000 }) };
    assert.equal(s.ramClamped, false);
    assert.equal(shownRam(s), 6);
  });

  test('moving the slider sets the choice within the reading and clears the hint', () => {
    const s = { ...base, ramMax: 4, ramClamped: true };
    assert.deepEqual(ramChoicePatch(s, 3), { ram: 3, ramClamped: false });
    assert.deepEqual(ramChoicePatch(s, 9), { ram: 4, ramClamped: false });
  });

  test('loadMemory ignores a failing reading', async () => {
    const { bridge } = recordingBridge({ systemMemory: new Error('no /proc') });
    globalThis.OstrelBridge = bridge;
    try {
      const c = fakeComponent([store]);
      await c.loadMemory();
      assert.equal(c.updates.length, 0);
    } finally {
      delete globalThis.OstrelBridge;
    }
  });
});

describe('instances', () => {
  const recorded = [
    { id: 'a', install: 'Alpha', name: 'Release 1.21.1' },
    { id: 'b', install: 'Beta', name: 'Fabric 1.20.1' },
    { id: 'c', install: 'Gamma', name: 'Release 1.19' },
  ];

  test('recorded installs missing on disk are created at once, failures ignored, the list read again and emptied', async () => {
    let reads = 0;
    const { bridge, calls } = recordingBridge({
      listInstances: () => (++reads === 1 ? [{ id: 'c' }] : [{ id: 'a' }, { id: 'c' }]),
      createInstance: (o) => (o.id === 'b' ? new Error('Установка уже есть') : null),
    });
    const state = { customInstalls: recorded, instances: null };
    const updates = [];
    await loadInstanceList(bridge, () => state, (p) => (updates.push(p), Object.assign(state, p)), true);
    const creates = calls.filter(([n]) => n === 'createInstance').map(([, o]) => o);
    assert.deepEqual(creates, [
      { id: 'a', name: 'Alpha', version: 'Release 1.21.1' },
      { id: 'b', name: 'Beta', version: 'Fabric 1.20.1' },
    ]);
    assert.deepEqual(calls.map(([n]) => n), ['listInstances', 'createInstance', 'createInstance', 'listInstances']);
    assert.deepEqual(updates, [{ instances: [{ id: 'a' }, { id: 'c' }], customInstalls: [] }]);
  });

  test('without the migration flag nothing is created', async () => {
    const { bridge, calls } = recordingBridge({ listInstances: [] });
    const state = { customInstalls: recorded };
    await loadInstanceList(bridge, () => state, (p) => Object.assign(state, p), false);
    assert.deepEqual(calls.map(([n]) => n), ['listInstances']);
    assert.deepEqual(state.customInstalls, recorded);
    assert.deepEqual(state.instances, []);
  });

  test('a failing read gives an empty list and a log line', async () => {
    const { bridge } = recordingBridge({ listInstances: new Error('disk gone') });
    const logged = [];
    const state = { customInstalls: recorded };
    await loadInstanceList(bridge, () => state, (p) => Object.assign(state, p), true, { error: (...a) => logged.push(a) });
    assert.deepEqual(state.instances, []);
    assert.deepEqual(logged, [['[ostrel] list_instances:', 'disk gone']]);
    assert.deepEqual(state.customInstalls, recorded, 'kept for the next start');
  });
});

describe('style variables', () => {
  const png = 'data:image/png;base64,iVBORw0KGgo=';
  const addresses = [
    ['a PNG data address', png, `url("${png}")`],
    ['a blob address', 'blob:http://127.0.0.1:5173/3f2a-11', 'url("blob:http://127.0.0.1:5173/3f2a-11")'],
    ['our own asset', '/assets/img/default-skin.png', 'url("/assets/img/default-skin.png")'],
    ['an outside address', 'https://textures.example/skin.png', null],
    ['a data address that breaks out of the string', 'data:image/png;base64,AA")', null],
    ['another picture type', 'data:image/svg+xml;base64,PHN2Zz4=', null],
    ['an asset path climbing out', '/assets/../secret', null],
    ['a blob address with a quote', 'blob:x"y', null],
    ['nothing', '', null],
    ['not a text', { toString: () => png }, null],
  ];
  for (const [name, address, want] of addresses) test(name, () => assert.equal(cssImageUrl(address), want));

  test('--skin set, replaced and removed; --skinprev on the preview; reduce with animations off', async () => {
    const d = dom();
    const root = d.document.documentElement;
    const prev = d.document.createElement('div');
    applyVars(root, prev, { skinUrl: png, pendingSkin: png, opts: { animations: true } });
    assert.equal(root.style.getPropertyValue('--skin'), `url("${png}")`);
    assert.equal(prev.style.getPropertyValue('--skinprev'), `url("${png}")`);
    assert.equal(root.classList.contains('reduce'), false);
    applyVars(root, prev, { skinUrl: 'https://evil.example/x.png', pendingSkin: '', opts: { animations: false } });
    assert.equal(root.style.getPropertyValue('--skin'), '');
    assert.equal(prev.style.getPropertyValue('--skinprev'), '');
    assert.equal(root.classList.contains('reduce'), true);
    await d.close();
  });
});
