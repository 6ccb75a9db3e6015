import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Window } from 'happy-dom';
import { COLUMN, columnPlace, toast } from '../../src/panels/toasts.js';

// A page with a hand-driven clock: timers and animation frames run only when told.
function page({ withContainer = true, observed = false } = {}) {
  const window = new Window({ url: 'http://127.0.0.1/' });
  const doc = window.document;
  doc.write(`<!doctype html><body><div id="app"></div>${withContainer ? '<div id="toasts" class="toasts" aria-live="polite"></div>' : ''}</body>`);
  let now = 0;
  let next = 1;
  const timers = new Map();
  const frames = [];
  const win = {
    setTimeout: (fn, ms) => (timers.set(next, { fn, at: now + ms }), next++),
    clearTimeout: (id) => timers.delete(id),
    requestAnimationFrame: (fn) => frames.push(fn),
    // The column then follows the page's changes, read at its size.
    ...(observed ? { MutationObserver: window.MutationObserver, innerWidth: 1024, innerHeight: 640 } : {}),
  };
  const advance = (ms) => {
    now += ms;
    for (const [id, t] of [...timers].sort((a, b) => a[1].at - b[1].at)) {
      if (t.at <= now && timers.has(id)) {
        timers.delete(id);
        t.fn();
      }
    }
  };
  const frame = () => frames.splice(0).forEach((fn) => fn());
  const added = [];
  const history = { add: (r) => (added.push(r), 'id') };
  const show = (msg, opts) => toast(msg, opts, { doc, win, history });
  return { window, doc, show, advance, frame, frames, added, timers, close: () => window.happyDOM.close() };
}

test('structure, roles, texts as text, show and hide', () => {
  const p = page({ withContainer: false });
  const evil = '<img src=x onerror=alert(1)>';
  const t = p.show(evil, { kind: 'error', title: 'Мод <b>', actions: [{ label: 'Открыть', onClick() {} }] });
  const box = p.doc.getElementById('toasts');
  assert.ok(box, 'container created');
  assert.equal(box.className, 'toasts');
  assert.equal(box.getAttribute('aria-live'), 'polite');
  const el = box.firstElementChild;
  assert.equal(el.className, 'toast toast-error');
  assert.equal(el.getAttribute('role'), 'alert');
  assert.equal(el.querySelector('.toast-text').textContent, evil);
  assert.equal(el.querySelector('img'), null, 'no markup from the message');
  assert.equal(el.querySelector('.toast-title').textContent, 'Мод <b>');
  assert.equal(el.querySelector('.toast-title').hidden, false);
  assert.equal(el.querySelector('.toast-close').getAttribute('aria-label'), 'Закрыть уведомление');
  assert.equal(el.querySelectorAll('.toast-action').length, 1);
  assert.ok(el.querySelector('.toast-ico svg'));
  p.frame();
  assert.ok(el.classList.contains('show'));

  t.update({ kind: 'strange', message: 'Готово' });
  assert.equal(el.className, 'toast toast-strange show', 'keeps show; unknown kind keeps its class');
  assert.equal(el.getAttribute('role'), 'status');
  assert.equal(el.querySelector('.toast-title').hidden, true);
  assert.equal(el.querySelector('.toast-actions').hidden, true);

  t.close();
  assert.ok(el.classList.contains('hide') && !el.classList.contains('show'));
  p.advance(219);
  assert.ok(el.isConnected);
  p.advance(1);
  assert.ok(!el.isConnected, 'removed 220 ms after closing');
  p.close();
});

test('recording table', () => {
  const cases = [
    ['loading, then success, then error: once', [{ kind: 'loading' }, { kind: 'success' }, { kind: 'error' }], ['success']],
    ['info without notify', [{}], []],
    ['info with notify', [{ notify: true }], ['info']],
    ['success with notify false', [{ kind: 'success', notify: false }], []],
    ['error', [{ kind: 'error', target: { console: 'c1' } }], ['error']],
    ['loading with notify true', [{ kind: 'loading', notify: true }], []],
    ['odd kind with notify', [{ kind: 'odd', notify: true }], ['info']],
  ];
  for (const [name, steps, kinds] of cases) {
    const p = page();
    const [first, ...rest] = steps;
    const t = p.show('Сообщение', { title: 'Заголовок', ...first });
    for (const s of rest) t.update({ title: 'Заголовок', ...s });
    assert.deepEqual(p.added.map((r) => r.kind), kinds, name);
    for (const r of p.added) {
      assert.equal(r.title, 'Заголовок');
      assert.equal(r.message, 'Сообщение');
    }
    p.close();
  }
  const p = page();
  p.show('m', { kind: 'error', target: { console: 'c1' } });
  assert.deepEqual(p.added[0].target, { console: 'c1' });
  p.close();
});

test('update applies over the defaults and the first message', () => {
  const p = page();
  let clicked = 0;
  const t = p.show('Первое', { kind: 'success', timeout: 0, actions: [{ label: 'Ещё', onClick: () => clicked++ }] });
  const el = p.doc.querySelector('.toast');
  p.frame();
  p.advance(60000);
  assert.ok(el.isConnected, 'timeout 0 stays');

  t.update({ message: 'Второе' });
  assert.ok(el.classList.contains('toast-info'), 'kind back to info');
  assert.equal(el.querySelector('.toast-text').textContent, 'Второе');
  assert.equal(el.querySelectorAll('.toast-action').length, 0, 'actions dropped');
  p.advance(4199);
  assert.ok(!el.classList.contains('hide'));
  p.advance(1);
  assert.ok(el.classList.contains('hide'), 'default timeout 4200');

  const t2 = p.show('Исходное', { timeout: 0, actions: [{ label: 'Ещё', onClick: () => clicked++ }] });
  const el2 = p.doc.querySelectorAll('.toast')[1];
  t2.update({ kind: 'error', timeout: 0, actions: [{ label: 'Повторить', onClick: () => clicked++ }] });
  assert.equal(el2.querySelector('.toast-text').textContent, 'Исходное', 'omitted message: the first one');
  el2.querySelector('.toast-action').dispatchEvent(new p.window.MouseEvent('click'));
  assert.equal(clicked, 1);
  assert.ok(el2.classList.contains('hide'), 'an action closes its toast');
  p.close();
});

test('a fifth toast removes the oldest at once', () => {
  const p = page();
  const handles = [1, 2, 3, 4].map((n) => p.show('t' + n, { timeout: 1000 }));
  p.frame();
  const oldest = p.doc.querySelector('.toast');
  p.show('t5');
  const texts = [...p.doc.querySelectorAll('#toasts > .toast')].map((e) => e.querySelector('.toast-text').textContent);
  assert.deepEqual(texts, ['t2', 't3', 't4', 't5']);
  assert.ok(!oldest.isConnected);
  assert.ok(!oldest.classList.contains('hide'), 'no closing animation');
  handles[0].close(); // closing a removed toast does nothing harmful
  p.advance(5000);
  p.advance(220);
  assert.equal(p.doc.querySelectorAll('#toasts > .toast').length, 0);
  p.close();
});

test('a toast under the pointer waits until the pointer leaves, then takes its full time again', () => {
  const p = page();
  p.show('Готово', { timeout: 1000 });
  const el = p.doc.querySelector('.toast');
  el.dispatchEvent(new p.window.Event('pointerenter'));
  p.advance(5000);
  assert.ok(el.isConnected, 'still there under the pointer');
  assert.ok(!el.classList.contains('hide'));
  el.dispatchEvent(new p.window.Event('pointerleave'));
  p.advance(999);
  assert.ok(!el.classList.contains('hide'));
  p.advance(1);
  assert.ok(el.classList.contains('hide'), 'hides once its time has passed without the pointer');
  p.close();
});

test('the toast column keeps clear of the open dialog\'s header and the console\'s toolbar', () => {
  const view = { width: 1024, height: 640 };
  const rect = (left, top, right, bottom) => ({ left, top, right, bottom });
  const cases = [
    ['nothing open', {}, { top: null, bottom: null }],
    ['a centred dialog whose header crosses the column', { head: rect(242, 100, 782, 160) }, { top: 160 + COLUMN.gap, bottom: null }],
    ['a narrow dialog left of the column', { head: rect(300, 100, 600, 160) }, { top: null, bottom: null }],
    ['a header above the column\'s top', { head: rect(242, 40, 782, 90) }, { top: null, bottom: null }],
    ['the console drawer: the column ends above it', { drawer: rect(16, 330, 1008, 624) }, { top: null, bottom: 640 - 330 + COLUMN.gap }],
    ['the console and a dialog: the console wins', { head: rect(242, 100, 782, 160), drawer: rect(16, 330, 1008, 624) }, { top: null, bottom: 322 }],
  ];
  for (const [what, rects, want] of cases) assert.deepEqual(columnPlace(view, rects), want, what);
});

test('the toast column moves down the right edge off the controls that matter', () => {
  const view = { width: 1024, height: 640 };
  const ctl = (left, top, right, bottom, weight = 100) => ({ left, top, right, bottom, weight });
  const refresh = ctl(900, 124, 1000, 168);
  const cases = [
    ['no control under the column', { keep: [ctl(300, 124, 400, 168)], height: 90 }, { top: null, bottom: null }],
    ['a header button under the resting place: just below it', { keep: [refresh], height: 90 }, { top: 168 + COLUMN.gap, bottom: null }],
    ['light controls below that button give way to it', { keep: [refresh, ctl(900, 190, 1000, 230, 1)], height: 90 }, { top: 230 + COLUMN.gap, bottom: null }],
    ['a column that fits nowhere stays where it is', { keep: [refresh], height: 500, floor: 540 }, { top: null, bottom: null }],
    ['below a block of controls when it fits above the play bar', { keep: [refresh, ctl(620, 180, 1000, 400)], height: 90, floor: 540 }, { top: 400 + COLUMN.gap, bottom: null }],
    ['right above the play bar when only the bottom is free', { keep: [refresh, ctl(620, 180, 1000, 436)], height: 90, floor: 540 }, { top: 540 - COLUMN.gap - 90, bottom: null }],
    ['a column placed already stays while no place covers less', { keep: [ctl(900, 124, 1000, 168, 1), ctl(900, 300, 1000, 340, 1)], height: 90, current: 180 }, { top: 180, bottom: null }],
    ['a dialog header still sets the lowest start', { head: { left: 242, top: 100, right: 782, bottom: 160 }, keep: [ctl(700, 172, 782, 210)], height: 90 }, { top: 210 + COLUMN.gap, bottom: null }],
  ];
  for (const [what, opts, want] of cases) assert.deepEqual(columnPlace(view, opts), want, what);
});

test('a toast that appears under a resting pointer closes on time; one the pointer moves onto waits', () => {
  const p = page();
  const move = (el, x, y) => el.dispatchEvent(new p.window.PointerEvent('pointermove', { clientX: x, clientY: y, bubbles: true }));
  p.show('Первый', { timeout: 1 }); // the page follows the pointer from its first toast on
  p.advance(300);
  move(p.doc.body, 950, 140);
  p.show('Лента обновлена.', { timeout: 3000 });
  const el = p.doc.querySelector('.toast:not(.hide)');
  // The page reports the pointer again where it rests, over the new toast.
  el.dispatchEvent(new p.window.PointerEvent('pointerenter', { clientX: 950, clientY: 140 }));
  move(el, 950, 140);
  p.advance(3000);
  assert.ok(el.classList.contains('hide'), 'closed on time under a pointer that never moved');

  p.show('Второй', { timeout: 3000 });
  const second = p.doc.querySelector('.toast:not(.hide)');
  move(second, 951, 141);
  p.advance(9000);
  assert.ok(!second.classList.contains('hide'), 'held while the person points at it');
  p.close();
});

// The column watches the page's classes and styles, its own among them: a placement
// that rewrote an unchanged place would wake it again, a frame every frame while a
// toast shows (a game console streaming lines then cost the window a core).
test('a placed column asks for no frame until the page changes', async (t) => {
  const p = page({ observed: true });
  t.after(p.close);
  const settle = () => new Promise((r) => setTimeout(r, 0));
  let top = 330;
  const drawer = p.doc.createElement('section');
  drawer.className = 'gc is-open';
  drawer.getBoundingClientRect = () => ({ left: 16, top, right: 1008, bottom: 624, width: 992, height: 624 - top });
  p.doc.body.appendChild(drawer);
  p.show('Игра запущена', { kind: 'success' });
  const box = p.doc.getElementById('toasts');
  let asked = 0;
  for (let i = 0; i < 6; i++) {
    await settle();
    if (!p.frames.length) break;
    asked++;
    p.frame();
  }
  assert.ok(asked < 3, `${asked} frames in a row for a column that does not move`);
  const was = box.style.bottom;
  top = 200;
  drawer.classList.add('is-crashed');
  await settle();
  assert.equal(p.frames.length, 1, 'a change of the page is looked at in the next frame');
  p.frame();
  assert.notEqual(box.style.bottom, was, 'the column moved with the console');
});
