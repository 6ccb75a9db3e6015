import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Window } from 'happy-dom';
import { createSounds, startSounds, SOUND_NAMES, PRELOAD_AFTER_MS } from '../../src/panels/sounds.js';

// One audio context that records what it is asked: each started source lands in `log`.
// Decoding answers the clip's name; `undecodable` clips fail.
function fakeContext(contexts, log, { state = 'running', undecodable = [] } = {}) {
  return () => {
    const ctx = {
      state,
      resumes: 0,
      closes: 0,
      destination: { node: 'out' },
      decodeAudioData(bytes) {
        return undecodable.some((u) => bytes.path.includes(u)) ? Promise.reject(new Error('EncodingError')) : Promise.resolve({ clip: bytes.path });
      },
      createGain() {
        return { gain: { value: 1 }, to: null, connect(n) { this.to = n; }, disconnect() { this.to = null; } };
      },
      createBufferSource() {
        const src = {
          buffer: null,
          onended: null,
          gain: null,
          started: 0,
          stopped: 0,
          connect(g) { this.gain = g; },
          disconnect() { this.gain = null; },
          start() { this.started++; log.push(this); },
          stop() { this.stopped++; },
          end() { if (this.onended) this.onended(); },
        };
        return src;
      },
      resume() { this.resumes++; return Promise.resolve(); },
      close() { this.closes++; this.state = 'closed'; return Promise.resolve(); },
    };
    contexts.push(ctx);
    return ctx;
  };
}

// Clip reads answered at once with bytes named after the file; `broken` fail.
const reader = (reads = [], broken = []) => (path) => {
  reads.push(path);
  return broken.some((b) => path.includes(b)) ? Promise.reject(new Error('404')) : Promise.resolve({ path });
};
const settle = () => new Promise((ok) => setTimeout(ok, 0));
const noTimers = { setTimeout: () => 0, clearTimeout() {} };
const clipOf = (src) => src.buffer.clip.replace('/assets/sfx/', '').replace('.webm', '');

test('clips, volumes, overlap and the cap of four copies, through one context', async () => {
  const log = [];
  const contexts = [];
  const reads = [];
  let on = true;
  const s = createSounds({ makeContext: fakeContext(contexts, log), read: reader(reads), isOn: () => !!on, timers: noTimers });
  on = false;
  s.play('click');
  assert.equal(s.loaded(), false, 'a play with sounds off loads nothing');
  assert.equal(contexts.length, 0, 'muted, no audio context is made');
  on = true;
  s.play('click');
  assert.equal(s.loaded(), true, 'the first play starts reading the clips');
  assert.equal(log.length, 0, 'a clip not decoded yet plays nothing');
  await settle();
  s.play('click');
  assert.equal(log.length, 1);
  log.length = 0;
  for (let i = 0; i < 6; i++) s.play('hover');
  assert.equal(log.length, 4, 'four live copies at most');
  assert.ok(log.every((c) => clipOf(c) === 'hover' && c.gain.gain.value === 0.3 && c.gain.to === contexts[0].destination),
    'each copy plays the buffer decoded once, at its volume, to the one output');
  log[0].end();
  assert.equal(log[0].gain, null, 'an ended copy is taken off the output');
  s.play('hover');
  assert.equal(log.length, 5, 'an ended copy frees its place');
  s.play('done');
  assert.equal(log.at(-1).gain.gain.value, 0.5);
  s.play('nope');
  s.play('none');
  assert.equal(log.length, 6, 'unknown names play nothing');
  on = false;
  s.play('click');
  assert.equal(log.length, 6, 'sound option off');
  assert.equal(contexts.length, 1, 'one context for every play');
  assert.deepEqual(reads, SOUND_NAMES.map((n) => `/assets/sfx/${n}.webm`), 'each clip is read once');
  assert.deepEqual(SOUND_NAMES, ['hover', 'click', 'open', 'close', 'toggle', 'launch', 'done']);

  const partial = [];
  const p = createSounds({ makeContext: fakeContext([], partial, { undecodable: ['toggle'] }), read: reader([], ['open']), timers: noTimers });
  p.load();
  await settle();
  await settle();
  p.play('open');
  p.play('toggle');
  p.play('close');
  assert.deepEqual(partial.map(clipOf), ['close'], 'a clip that cannot be read or decoded stays silent alone');
  assert.doesNotThrow(() => createSounds({ read: () => { throw new Error('no fetch'); }, timers: noTimers }).load(), 'a reader that throws at once is one that fails');

  const none = createSounds({ makeContext: () => { throw new Error('no audio'); }, read: reader(), timers: noTimers });
  none.load();
  await settle();
  assert.doesNotThrow(() => none.play('click'), 'without an audio context the interface is silent');
  const broken = createSounds({ makeContext: () => ({ ...fakeContext([], [])(), createBufferSource() { throw new Error('gone'); } }), read: reader(), timers: noTimers });
  broken.load();
  await settle();
  assert.doesNotThrow(() => broken.play('click'), 'a copy that cannot be made is skipped');
});

test('a held audio path: a gesture starts it, a play outside one is skipped and never sounds late', async () => {
  const log = [];
  const contexts = [];
  let gesture = false;
  const s = createSounds({ makeContext: fakeContext(contexts, log, { state: 'suspended' }), read: reader(), timers: noTimers, gesture: () => gesture });
  s.load();
  await settle();
  s.play('hover');
  assert.equal(log.length, 0, 'a hover before any gesture is skipped');
  assert.equal(contexts[0].resumes, 1, 'but asks the path to start');
  gesture = true;
  s.play('click');
  assert.deepEqual(log.map(clipOf), ['click'], 'a click starts its copy while the path starts');
  contexts[0].state = 'running';
  gesture = false;
  s.play('hover');
  assert.deepEqual(log.map(clipOf), ['click', 'hover']);
  assert.equal(contexts[0].resumes, 2, 'a running path is not asked again');
});

test('closing stops what sounds, closes the context, and nothing starts after it', async () => {
  const log = [];
  const contexts = [];
  const timers = { live: new Set(), setTimeout(fn) { const h = {}; this.live.add(h); return h; }, clearTimeout(h) { this.live.delete(h); } };
  const s = createSounds({ makeContext: fakeContext(contexts, log), read: reader(), timers });
  s.load();
  await settle();
  s.play('done');
  s.play('click');
  s.close();
  assert.deepEqual(log.map((c) => c.stopped), [1, 1], 'both sounding copies stopped');
  assert.equal(contexts[0].closes, 1);
  assert.equal(timers.live.size, 0, 'no copy keeps a timer');
  s.play('click');
  s.load();
  assert.equal(log.length, 2, 'nothing plays after the close');
  assert.equal(contexts.length, 1, 'and no context is made again');

  // Clips still being read when the page ends are never decoded into a closed context.
  const late = [];
  let answer;
  const waiting = createSounds({ makeContext: fakeContext(late, []), read: () => new Promise((ok) => (answer = ok)), timers: noTimers });
  waiting.load();
  waiting.close();
  let decoded = 0;
  late[0].decodeAudioData = () => (decoded++, Promise.resolve({ clip: 'x' }));
  answer({ path: '/assets/sfx/done.webm' });
  await settle();
  assert.equal(decoded, 0);
});

test('the page set reads its clips after the first frames and ends with the page', async () => {
  const reads = [];
  const contexts = [];
  const timers = { pending: [], cleared: [], setTimeout(fn, ms) { this.pending.push([fn, ms]); return this.pending.length; }, clearTimeout(h) { this.cleared.push(h); } };
  const win = new EventTarget();
  let on = true;
  startSounds({ root: null, win, timers, isOn: () => on, makeContext: fakeContext(contexts, []), read: reader(reads) });
  assert.equal(reads.length, 0, 'nothing read during the start');
  assert.deepEqual(timers.pending.map(([, ms]) => ms), [PRELOAD_AFTER_MS]);
  timers.pending[0][0]();
  assert.deepEqual(reads, SOUND_NAMES.map((n) => `/assets/sfx/${n}.webm`));
  win.dispatchEvent(new Event('pagehide'));
  assert.equal(contexts[0].closes, 1, 'the page hiding closes its audio context');
  assert.deepEqual(timers.cleared, [1]);

  // Muted at the preload, nothing is read or made.
  on = false;
  const muted = { pending: [], setTimeout(fn, ms) { this.pending.push(fn); return 1; }, clearTimeout() {} };
  const mutedContexts = [];
  const stop = startSounds({ root: null, win: new EventTarget(), timers: muted, isOn: () => on, makeContext: fakeContext(mutedContexts, []), read: reader([]) });
  muted.pending[0]();
  assert.equal(mutedContexts.length, 0);
  stop();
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
  const spied = createSounds({ makeContext: fakeContext([], log), read: reader(), timers: noTimers });
  spied.load();
  await settle();
  const detach = spied.attach(root);
  const click = (id) => doc.getElementById(id).dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
  const over = (id, from) =>
    doc.getElementById(id).dispatchEvent(new window.MouseEvent('mouseover', { bubbles: true, relatedTarget: from ? doc.getElementById(from) : null }));
  const names = () => log.map(clipOf);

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
