import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Window } from 'happy-dom';
import { createSounds, startSounds, SOUND_NAMES, PRELOAD_AFTER_MS } from '../../src/panels/sounds.js';

// Media elements that record their plays; play() answers a promise that the test settles.
function fakeAudio(log, { refuse = false } = {}) {
  return (src) => {
    const listeners = {};
    const a = {
      src,
      volume: 1,
      loads: 0,
      load() { this.loads++; },
      removeAttribute(name) { if (name === 'src') this.src = ''; },
      addEventListener: (type, fn) => (listeners[type] = fn),
      end: () => listeners.ended && listeners.ended(),
      play() {
        return refuse ? Promise.reject(new Error('NotAllowedError')) : new Promise(() => {});
      },
    };
    log.push(a);
    return a;
  };
}

// Clip reads answered at once, as object addresses named after the file; `broken` fail.
const reader = (reads = [], broken = []) => (path) => {
  reads.push(path);
  return broken.some((b) => path.includes(b)) ? Promise.reject(new Error('404')) : Promise.resolve(`blob:${path}`);
};
const settle = () => new Promise((ok) => setTimeout(ok, 0));
const noTimers = { setTimeout: () => 0, clearTimeout() {} };

test('clips, volumes, overlap and the cap of four copies', async () => {
  const log = [];
  let on = true;
  const s = createSounds({ makeAudio: fakeAudio(log), read: reader(), isOn: () => !!on, timers: noTimers });
  on = false;
  s.play('click');
  assert.equal(s.loaded(), false, 'a play with sounds off loads nothing');
  on = true;
  s.play('click');
  assert.equal(s.loaded(), true, 'the first play starts reading the clips');
  assert.equal(log.length, 0, 'a clip not read yet plays nothing');
  await settle();
  s.play('click');
  assert.equal(log.length, 1);
  log.length = 0;
  for (let i = 0; i < 6; i++) s.play('hover');
  assert.equal(log.length, 4, 'four live copies at most');
  assert.ok(log.every((c) => c.src === 'blob:/assets/sfx/hover.webm' && c.volume === 0.3), 'each copy plays the bytes read once');
  log[0].end();
  assert.equal(log[0].src, '', 'an ended copy lets go of its clip');
  assert.equal(log[0].loads, 1);
  s.play('hover');
  assert.equal(log.length, 5, 'an ended copy frees its place');
  s.play('done');
  assert.equal(log.at(-1).volume, 0.5);
  s.play('nope');
  s.play('none');
  assert.equal(log.length, 6, 'unknown names play nothing');
  on = false;
  s.play('click');
  assert.equal(log.length, 6, 'sound option off');
  assert.deepEqual(SOUND_NAMES, ['hover', 'click', 'open', 'close', 'toggle', 'launch', 'done']);

  const refused = [];
  const r = createSounds({ makeAudio: fakeAudio(refused, { refuse: true }), read: reader(), timers: noTimers });
  r.load();
  await settle();
  for (let i = 0; i < 6; i++) r.play('click');
  await settle();
  assert.equal(r.liveCount('click'), 0, 'refused plays are swallowed and released');

  const partial = [];
  const p = createSounds({ makeAudio: fakeAudio(partial), read: reader([], ['open']), timers: noTimers });
  p.load();
  await settle();
  p.play('open');
  p.play('close');
  assert.deepEqual(partial.map((c) => c.src), ['blob:/assets/sfx/close.webm'], 'a clip that cannot be read stays silent alone');
  assert.doesNotThrow(() => createSounds({ read: () => { throw new Error('no fetch'); }, timers: noTimers }).load(), 'a reader that throws at once is one that fails');

  const t = createSounds({ makeAudio: () => { throw new Error('no audio'); }, read: reader(), timers: noTimers });
  t.load();
  await settle();
  assert.doesNotThrow(() => t.play('click'), 'an element that cannot be made is skipped');
});

test('the page set reads its clips after the first frames, not during the start', async () => {
  const reads = [];
  const timers = { pending: [], cleared: [], setTimeout(fn, ms) { this.pending.push([fn, ms]); return this.pending.length; }, clearTimeout(h) { this.cleared.push(h); } };
  const stop = startSounds({ root: null, timers, makeAudio: fakeAudio([]), read: reader(reads) });
  assert.equal(reads.length, 0, 'nothing read during the start');
  assert.deepEqual(timers.pending.map(([, ms]) => ms), [PRELOAD_AFTER_MS]);
  timers.pending[0][0]();
  assert.deepEqual(reads, SOUND_NAMES.map((n) => `/assets/sfx/${n}.webm`));
  stop();
  assert.deepEqual(timers.cleared, [1]);
});

test('triggers: click, data-sfx, disabled, hover once per entry', async () => {
  const window = new Window({ url: 'http://127.0.0.1/' });
  const doc = window.document;
  doc.write(`<body><div id="app">
    <button id="plain"><span id="inner">x</span></button>
    <button id="opener" data-sfx="open">o</button>
    <button id="silent" data-sfx="none">s</button>
    <button id="off" disabled>d</button>
    <a id="link" href="#">l</a>
    <div id="nobutton">n</div>
    <div id="hov" data-hover><span id="hovkid">k</span></div>
  </div><button id="outside">out</button></body>`);
  const root = doc.getElementById('app');
  const log = [];
  const spied = createSounds({ makeAudio: fakeAudio(log), read: reader(), timers: noTimers });
  spied.load();
  await settle();
  const detach = spied.attach(root);
  const click = (id) => doc.getElementById(id).dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
  const over = (id, from) =>
    doc.getElementById(id).dispatchEvent(new window.MouseEvent('mouseover', { bubbles: true, relatedTarget: from ? doc.getElementById(from) : null }));
  const names = () => log.map((c) => c.src.replace('blob:/assets/sfx/', '').replace('.webm', ''));

  click('inner');
  click('opener');
  click('silent');
  click('off');
  click('link');
  click('nobutton');
  click('outside');
  assert.deepEqual(names(), ['click', 'open', 'click']);
  log.length = 0;
  over('hov', 'nobutton');
  over('hovkid', 'hov');
  over('hov', 'hovkid');
  assert.deepEqual(names(), ['hover'], 'moving within one element plays once');
  detach();
  click('plain');
  assert.deepEqual(names(), ['hover']);
  window.happyDOM.close();
});
