import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { extensionOf, baseName, shellLook, createVeil, createDropRouter, VEIL_LOOKS } from '../../src/pure/drop.js';
import { takeAfterReload, showAfterReload, AFTER_RELOAD_KEY } from '../../src/pure/after-reload.js';
import { startPage } from '../../src/pure/page-start.js';
import { memoryStorage, tick } from './fakes.js';
import { dom } from '../harness/dom.js';

describe('extensions and names', () => {
  const cases = [
    ['/home/u/pack.mrpack', 'mrpack'],
    ['C:\\Users\\u\\SKIN.PNG', 'png'],
    ['a.tar.gz', 'gz'],
    ['/home/u/dir.v2/file', ''],
    ['noext', ''],
    ['trailing.', ''],
    ['skin.png.bak', 'bak'],
    ['/x/скин.пнг', 'пнг'],
  ];
  for (const [name, want] of cases) test(`${name} → "${want}"`, () => assert.equal(extensionOf(name), want));

  test('the last component after either slash', () => {
    assert.equal(baseName('/home/u/skins/Steve.png'), 'Steve.png');
    assert.equal(baseName('C:\\Users\\u\\Alex.png'), 'Alex.png');
    assert.equal(baseName('plain.png'), 'plain.png');
  });
});

function setup({ readSkin, registered = true } = {}) {
  const d = dom();
  const toasts = [];
  const got = { modpack: [], skin: [] };
  const reads = [];
  const veil = createVeil(d.document, (t) => `[${t}]`);
  const router = createDropRouter({
    veil,
    callbacks: () =>
      registered
        ? { modpack: [(p) => got.modpack.push(p)], skin: [(f) => got.skin.push(f)] }
        : { modpack: [], skin: [] },
    readSkin: (path) => {
      reads.push(path);
      return readSkin ? readSkin(path) : Promise.resolve(new Uint8Array([137, 80, 78, 71]));
    },
    toast: (message, opts) => toasts.push({ message, ...opts }),
    makeFile: (bytes, name) => ({ bytes, name, type: 'image/png' }),
  });
  const card = () => veil.element.querySelector('.drop-card');
  return { d, veil, router, toasts, got, reads, card };
}

describe('shell drops', () => {
  const looks = [
    [['/a/pack.mrpack', '/a/skin.png'], 'mrpack'],
    [['/a/SKIN.PNG'], 'png'],
    [['/a/notes.txt'], 'other'],
    [[], 'other'],
  ];
  for (const [paths, look] of looks) {
    test(`enter with ${JSON.stringify(paths)} shows the "${look}" look`, () => assert.equal(shellLook(paths), look));
  }

  test('the veil: hidden at load, its texts translated, "other" marked bad, leave hides it', async () => {
    const s = setup();
    const el = s.veil.element;
    assert.equal(el.parentNode, s.d.document.body);
    assert.equal(el.hidden, true);
    await s.router.shellEvent({ phase: 'enter', paths: ['/x/notes.txt'] });
    assert.equal(el.hidden, false);
    assert.equal(s.card().classList.contains('is-bad'), true);
    assert.equal(s.card().querySelector('b').textContent, `[${VEIL_LOOKS.other.title}]`);
    await s.router.shellEvent({ phase: 'enter', paths: ['/x/pack.mrpack'] });
    assert.equal(s.card().classList.contains('is-bad'), false);
    assert.equal(s.card().querySelector('small').textContent, `[${VEIL_LOOKS.mrpack.text}]`);
    await s.router.shellEvent({ phase: 'leave', paths: [] });
    assert.equal(el.hidden, true);
    assert.deepEqual([s.got.modpack, s.got.skin, s.toasts], [[], [], []]);
    await s.d.close();
  });

  test('a modpack with a picture imports the modpack only', async () => {
    const s = setup();
    await s.router.shellEvent({ phase: 'drop', paths: ['/a/skin.png', '/a/one.MRPACK', '/a/two.mrpack'] });
    assert.deepEqual(s.got.modpack, ['/a/one.MRPACK']);
    assert.deepEqual([s.got.skin, s.reads, s.toasts], [[], [], []]);
    assert.equal(s.veil.element.hidden, true);
    await s.d.close();
  });

  test('a picture is read through the back end and handed over as a PNG file named after the path', async () => {
    const s = setup();
    await s.router.shellEvent({ phase: 'drop', paths: ['/a/notes.txt', 'C:\\skins\\Alex.PNG'] });
    assert.deepEqual(s.reads, ['C:\\skins\\Alex.PNG']);
    assert.equal(s.got.skin.length, 1);
    assert.equal(s.got.skin[0].name, 'Alex.PNG');
    assert.equal(s.got.skin[0].type, 'image/png');
    await s.d.close();
  });

  test('a picture the back end refuses shows the error toast', async () => {
    const s = setup({ readSkin: () => Promise.reject('Файл слишком большой для скина (больше 1 МБ)') });
    await s.router.shellEvent({ phase: 'drop', paths: ['/a/huge.png'] });
    assert.deepEqual(s.toasts, [{ message: 'Файл слишком большой для скина (больше 1 МБ)', kind: 'error', title: 'Скин не прочитался' }]);
    assert.deepEqual(s.got.skin, []);
    await s.d.close();
  });

  test('a text file shows the info toast', async () => {
    const s = setup();
    await s.router.shellEvent({ phase: 'drop', paths: ['/a/notes.txt'] });
    assert.deepEqual(s.toasts, [{
      message: 'Поддерживаются только сборки .mrpack и скины .png.', kind: 'info', title: 'Этот файл не подойдёт',
    }]);
    await s.d.close();
  });

  test('a drop before the logic registered is ignored, unread', async () => {
    const s = setup({ registered: false });
    await s.router.shellEvent({ phase: 'drop', paths: ['/a/skin.png'] });
    await s.router.shellEvent({ phase: 'drop', paths: ['/a/pack.mrpack'] });
    assert.deepEqual([s.reads, s.toasts], [[], []]);
    await s.d.close();
  });
});

describe('browser drops', () => {
  const drag = (types, files = []) => {
    const e = {
      defaultPrevented: false,
      preventDefault() { this.defaultPrevented = true; },
      dataTransfer: { types: files.length || types.length ? ['Files'] : ['text/plain'], items: types.map((type) => ({ type })), files, dropEffect: 'none' },
    };
    return e;
  };

  test('a dragged picture shows "png", other files "any", text nothing', async () => {
    const s = setup();
    s.router.dragEnter(drag(['image/png']));
    assert.equal(s.veil.look, 'png');
    s.router.dragEnter(drag(['application/zip']));
    assert.equal(s.veil.look, 'any');
    s.router.dragLeave();
    assert.equal(s.veil.look, 'any', 'still over a child');
    s.router.dragLeave();
    assert.equal(s.veil.look, null);
    s.router.dragLeave();
    assert.equal(s.router.count, 0, 'never below zero');
    s.router.dragEnter(drag([]));
    assert.equal(s.veil.look, null);
    await s.d.close();
  });

  test('dragging over accepts the drop only while the veil shows', async () => {
    const s = setup();
    const over = drag(['image/png']);
    s.router.dragOver(over);
    assert.equal(over.defaultPrevented, false);
    s.router.dragEnter(drag(['image/png']));
    s.router.dragOver(over);
    assert.equal(over.defaultPrevented, true);
    await s.d.close();
  });

  test('drop routing by file name; an already handled drop is left alone', async () => {
    const s = setup();
    const png = { name: 'Steve.png', type: 'image/png' };
    const pack = { name: 'Pack.MRPACK', type: '' };
    s.router.dragEnter(drag(['image/png']));
    s.router.drop(drag([], [png, pack]));
    assert.deepEqual(s.got.modpack, ['Pack.MRPACK']);
    assert.equal(s.veil.look, null);
    assert.equal(s.router.count, 0);
    s.router.drop(drag([], [png]));
    assert.deepEqual(s.got.skin, [png]);
    const handled = drag([], [png]);
    handled.defaultPrevented = true;
    s.router.drop(handled);
    assert.equal(s.got.skin.length, 1);
    s.router.drop(drag([], [{ name: 'a.txt', type: 'text/plain' }]));
    assert.equal(s.toasts.length, 1);
    await s.d.close();
  });
});

describe('after-reload toast', () => {
  test('shown 600 ms after load, once', () => {
    const session = memoryStorage({ [AFTER_RELOAD_KEY]: JSON.stringify({ message: 'Папка игры перенесена', opts: { kind: 'success' } }) });
    const shown = [];
    const timers = [];
    const env = { session, toast: (m, o) => shown.push([m, o]), setTimer: (fn, ms) => timers.push([fn, ms]) };
    assert.equal(showAfterReload(env), true);
    assert.deepEqual(timers.map(([, ms]) => ms), [600]);
    assert.equal(shown.length, 0);
    timers[0][0]();
    assert.deepEqual(shown, [['Папка игры перенесена', { kind: 'success' }]]);
    assert.equal(session.getItem(AFTER_RELOAD_KEY), null);
    assert.equal(showAfterReload(env), false, 'a second reload shows nothing');
  });

  const bad = [['invalid JSON', '{"message'], ['a list', '[1]'], ['no options', JSON.stringify({ message: 'x' })]];
  for (const [name, text] of bad) {
    test(`${name}`, () => {
      const session = memoryStorage({ [AFTER_RELOAD_KEY]: text });
      const r = takeAfterReload(session);
      if (name === 'no options') assert.deepEqual(r, { message: 'x', opts: undefined });
      else assert.equal(r, null);
      assert.equal(session.getItem(AFTER_RELOAD_KEY), null, 'removed either way');
    });
  }

  test('unreadable session storage is ignored', () => {
    assert.equal(takeAfterReload({ getItem() { throw new Error('denied'); } }), null);
  });
});

describe('page start', () => {
  test('the shell mode listens to shell:drop; the veil is created hidden', async () => {
    const d = dom();
    const listened = [];
    const transport = {
      mode: 'http',
      listen: (ev, cb) => (listened.push([ev, cb]), Promise.resolve(() => {})),
      invoke: (name, args) => Promise.resolve(new Uint8Array([1, 2, 3])),
    };
    const got = [];
    const bridge = { callbacks: { modpackDrop: [], skinDrop: [(f) => got.push(f)] } };
    const { veil } = startPage({
      doc: d.document, transport, bridge, toast: () => {}, translate: (t) => t,
      session: memoryStorage(), setTimer: () => {},
    });
    assert.equal(veil.element.hidden, true);
    assert.deepEqual(listened.map(([e]) => e), ['shell:drop']);
    await listened[0][1]({ phase: 'drop', paths: ['/home/u/Steve.png'] });
    await tick();
    assert.equal(got.length, 1);
    assert.equal(got[0].name, 'Steve.png');
    assert.equal(got[0].type, 'image/png');
    assert.equal(got[0].size, 3);
    await d.close();
  });
});
