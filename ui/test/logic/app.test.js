import { test, describe, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import store, { STORE_KEY } from '../../src/logic/store.js';
import app, { startUp, UPDATE_CHECK_DELAY } from '../../src/logic/app.js';
import { memoryStorage, fakeComponent, recordingBridge, tick } from './fakes.js';

// The operations of later screens, recorded into the same log as the bridge calls.
const LATER = ['loadVersions', 'loadAccounts', 'loadNews', 'checkVizovideUpdate', 'startFrameLoop', 'stopFrameLoop',
  'importModpack', 'openSkinDialog', 'readSkin', 'loadWorlds', 'invalidateSignIn'];

function setup({ record = {}, answers = {}, withOps = LATER } = {}) {
  const { bridge, calls, callbacks } = recordingBridge({
    listInstances: [],
    systemMemory: { totalMb: 16000, availableMb: 9000 },
    gameDirInfo: { path: '/home/u/.minecraft', defaultPath: '/home/u/.minecraft', isDefault: true },
    vizovideInfo: { version: '0.2.0', updatesConfigured: false },
    integrations: { microsoft: false, discord: true },
    ...answers,
  });
  globalThis.localStorage = memoryStorage({ [STORE_KEY]: JSON.stringify(record) });
  const ops = {};
  for (const name of withOps) ops[name] = function (...args) { calls.push([name, ...args]); };
  const c = fakeComponent([store, app, { methods: ops }]);
  const timers = [];
  const played = [];
  const subscribers = [];
  const env = {
    bridge,
    startSounds: ({ isOn }) => (calls.push(['startSounds']), (env.soundOn = isOn), () => calls.push(['stopSounds'])),
    play: (n) => played.push(n),
    history: {
      list: () => (calls.push(['history.list']), [{ id: 'n1' }]),
      subscribe: (fn) => (calls.push(['history.subscribe']), subscribers.push(fn), () => calls.push(['history.unsubscribe'])),
    },
    matchMedia: (q) => (calls.push(['matchMedia', q]), { matches: true }),
    setTimeout: (fn, ms) => (timers.push({ fn, ms, live: true }), timers.length - 1),
    clearTimeout: (h) => (timers[h].live = false),
    log: console,
  };
  const runTimers = () => timers.filter((t) => t.live).forEach((t) => ((t.live = false), t.fn()));
  return { c, env, calls, callbacks, timers, runTimers, played, subscribers };
}

afterEach(() => {
  delete globalThis.localStorage;
});

describe('start-up after the first render', () => {
  test('runs its steps in order against the bridge', async () => {
    const s = setup();
    startUp(s.c, s.env);
    assert.deepEqual(s.calls.map(([n]) => n), [
      'startSounds', 'matchMedia', 'startFrameLoop', 'loadVersions', 'listInstances', 'systemMemory', 'loadAccounts',
      'onModpackDrop', 'onSkinDrop', 'loadNews', 'gameDirInfo', 'history.list', 'history.subscribe', 'vizovideInfo',
      'integrations', 'onGameExit',
    ]);
    assert.deepEqual(s.calls.find(([n]) => n === 'loadVersions'), ['loadVersions', false]);
    assert.deepEqual(s.calls.find(([n]) => n === 'matchMedia'), ['matchMedia', '(prefers-reduced-motion: reduce)']);
    await tick();
    assert.equal(s.c.state.appVersion, '0.2.0');
    assert.deepEqual(s.c.state.integrations, { microsoft: false, discord: true });
    assert.equal(s.c.state.gameDirInfo.path, '/home/u/.minecraft');
    assert.deepEqual(s.c.state.notifs, [{ id: 'n1' }]);
    assert.deepEqual(s.c.state.instances, []);
    assert.equal(s.c.state.ramMax, 8);
    assert.equal(s.c.reducedMotion(), true);
  });

  test('the stored preferences come first: sounds follow the restored option', () => {
    const s = setup({ record: { opts: { sound: false } } });
    startUp(s.c, s.env);
    assert.equal(s.env.soundOn(), false);
  });

  test('the silent update check runs 4 s later when the stored autoUpdate is on, never when off', () => {
    const on = setup();
    startUp(on.c, on.env);
    assert.deepEqual(on.timers.map((t) => t.ms), [UPDATE_CHECK_DELAY]);
    assert.equal(on.calls.some(([n]) => n === 'checkVizovideUpdate'), false);
    on.runTimers();
    assert.deepEqual(on.calls.filter(([n]) => n === 'checkVizovideUpdate'), [['checkVizovideUpdate', true]]);

    const off = setup({ record: { opts: { autoUpdate: false } } });
    startUp(off.c, off.env);
    off.runTimers();
    assert.equal(off.timers.length, 0);
    assert.equal(off.calls.some(([n]) => n === 'checkVizovideUpdate'), false);
  });

  test('screens not built yet are skipped', async () => {
    const s = setup({ withOps: [] });
    assert.doesNotThrow(() => startUp(s.c, s.env));
    s.runTimers();
    s.callbacks.modpackDrop[0]('/a/pack.mrpack');
    s.callbacks.skinDrop[0]({ name: 'a.png' });
    assert.deepEqual(s.played, ['open']);
  });

  test('failing start-up requests keep their defaults', async () => {
    const s = setup({ answers: { gameDirInfo: new Error('x'), vizovideInfo: new Error('x'), integrations: new Error('x'), systemMemory: new Error('x') } });
    startUp(s.c, s.env);
    await tick();
    assert.deepEqual([s.c.state.gameDirInfo, s.c.state.appVersion, s.c.state.ramMax], [null, '', 16]);
    assert.deepEqual(s.c.state.integrations, { microsoft: true, discord: true });
  });

  test('recorded installs are created on the first instance read', async () => {
    const s = setup({ record: { customInstalls: [{ id: 'i1', install: 'Моя', name: 'Release 1.21.1' }] } });
    startUp(s.c, s.env);
    await tick();
    await tick();
    assert.deepEqual(s.calls.filter(([n]) => n === 'createInstance'), [['createInstance', { id: 'i1', name: 'Моя', version: 'Release 1.21.1' }]]);
    assert.deepEqual(s.c.state.customInstalls, []);
  });
});

describe('drops, exits and removal', () => {
  test('a dropped modpack starts the import; a dropped skin opens the dialog and reads the file', () => {
    const s = setup();
    startUp(s.c, s.env);
    s.callbacks.modpackDrop[0]('/a/pack.mrpack');
    const file = { name: 'Steve.png' };
    s.callbacks.skinDrop[0](file);
    const tail = s.calls.slice(-3);
    assert.deepEqual(tail, [['importModpack', '/a/pack.mrpack'], ['openSkinDialog'], ['readSkin', file]]);
  });

  test('a game exit: out of running, the sound by outcome, the list read again', async () => {
    const s = setup();
    startUp(s.c, s.env);
    s.c.setState({ running: { a: true, b: true }, tab: 'worlds' });
    const before = s.calls.filter(([n]) => n === 'listInstances').length;
    s.callbacks.gameExit[0]({ instanceId: 'a', crashed: true });
    s.callbacks.gameExit[0]({ instanceId: 'zzz', crashed: false });
    assert.deepEqual(s.c.state.running, { b: true });
    assert.deepEqual(s.played, ['close', 'done']);
    assert.equal(s.calls.filter(([n]) => n === 'listInstances').length, before + 2);
    assert.equal(s.calls.filter(([n]) => n === 'loadWorlds').length, 2);
  });

  test('removal clears timers, stops the loop and the sounds, unsubscribes and drops a sign-in', () => {
    const s = setup();
    startUp(s.c, s.env);
    s.c.later(() => assert.fail('a cleared timer ran'), 3500);
    s.c.componentWillUnmount();
    s.runTimers();
    const tail = s.calls.slice(-4).map(([n]) => n);
    assert.deepEqual(tail, ['stopFrameLoop', 'history.unsubscribe', 'stopSounds', 'invalidateSignIn']);
    assert.equal(s.calls.some(([n]) => n === 'checkVizovideUpdate'), false);
  });

  test('after each update: style variables, then the record', () => {
    const s = setup();
    startUp(s.c, s.env);
    const storage = globalThis.localStorage;
    s.c.setState({ ram: 10 });
    s.c.componentDidUpdate();
    assert.equal(JSON.parse(storage.getItem(STORE_KEY)).ram, 10);
    const writes = storage.writes.length;
    s.c.setState({ tab: 'news' });
    s.c.componentDidUpdate();
    assert.equal(storage.writes.length, writes);
  });
});
