import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Window } from 'happy-dom';
import { createSounds, startSounds, SOUND_NAMES, PRELOAD_AFTER_MS } from '../../src/panels/sounds.js';

// Clips that record their plays; play() answers a promise that the test settles.
function fakeAudio(log, { refuse = false } = {}) {
  return (src) => {
    const make = (source) => {
      const listeners = {};
      return {
        src: source,
        preload: '',
        volume: 1,
        load() {},
        addEventListener: (type, fn) => (listeners[type] = fn),
        end: () => listeners.ended && listeners.ended(),
        cloneNode() {
          const c = make(source);
          log.push(c);
          return c;
        },
        play() {
          return refuse ? Promise.reject(new Error('NotAllowedError')) : new Promise(() => {});
        },
      };
    };
    return make(src);
  };
}

const noTimers = { setTimeout: () => 0, clearTimeout() {} };

test('clips, volumes, overlap and the cap of four copies', async () => {
  const log = [];
  let on = true;
  const s = createSounds({ makeAudio: fakeAudio(log), isOn: () => !!on, timers: noTimers });
  on = false;
  s.play('click');
  assert.equal(s.loaded(), false, 'a play with sounds off loads nothing');
  on = true;
  s.play('click');
  assert.equal(log.length, 1, 'the first play loads the clips and plays');
  log.length = 0;
  for (let i = 0; i < 6; i++) s.play('hover');
  assert.equal(log.length, 4, 'four live copies at most');
  assert.ok(log.every((c) => c.src === '/assets/sfx/hover.webm' && c.volume === 0.3));
  log[0].end();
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
  const r = createSounds({ makeAudio: fakeAudio(refused, { refuse: true }), timers: noTimers });
  r.load();
  for (let i = 0; i < 6; i++) r.play('click');
  await new Promise((ok) => setTimeout(ok, 0));
  assert.equal(r.liveCount('click'), 0, 'refused plays are swallowed and released');
  assert.equal(createSounds({ makeAudio: () => { throw new Error('no audio'); } }).load(), false);
});

test('the page set loads its clips after the first frames, not during the start', () => {
  const made = [];
  const timers = { pending: [], cleared: [], setTimeout(fn, ms) { this.pending.push([fn, ms]); return this.pending.length; }, clearTimeout(h) { this.cleared.push(h); } };
  const makeAudio = (src) => (made.push(src), fakeAudio([])(src));
  const stop = startSounds({ root: null, timers, makeAudio });
  assert.equal(made.length, 0, 'no media pipeline during the start');
  assert.deepEqual(timers.pending.map(([, ms]) => ms), [PRELOAD_AFTER_MS]);
  timers.pending[0][0]();
  assert.deepEqual(made, SOUND_NAMES.map((n) => `/assets/sfx/${n}.webm`));
  stop();
  assert.deepEqual(timers.cleared, [1]);
});

test('triggers: click, data-sfx, disabled, hover once per entry', () => {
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
  const spied = createSounds({ makeAudio: fakeAudio(log), timers: noTimers });
  spied.load();
  const detach = spied.attach(root);
  const click = (id) => doc.getElementById(id).dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
  const over = (id, from) =>
    doc.getElementById(id).dispatchEvent(new window.MouseEvent('mouseover', { bubbles: true, relatedTarget: from ? doc.getElementById(from) : null }));
  const names = () => log.map((c) => c.src.replace('/assets/sfx/', '').replace('.webm', ''));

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
