import { test } from 'node:test';
import assert from 'node:assert/strict';
import { component } from './env.js';
import { tick } from '../logic/fakes.js';
import play from '../../src/screens/play/play.js';

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
}

test('a launch: progress only grows, success marks the instance running and resets after 2600 ms', async () => {
  const d = deferred();
  let args;
  const c = component({
    answers: { launchMinecraft: (a) => ((args = a), d.promise), listInstances: [] },
    state: { mcLatest: '1.21.4', instances: [], opts: { ...component().self.state.opts, offlineSkin: false } },
  });
  const run = c.self.launch();
  await tick();
  assert.equal(c.self.state.launching, true);
  assert.equal(c.self.state.launchStage, 'Подготовка…');
  assert.equal(args.version, 'Release 1.21.4');
  assert.equal(args.username, 'Player');
  args.onProgress({ percent: 40, label: 'Ресурсы' });
  args.onProgress({ percent: 25, label: 'Библиотеки' });
  assert.equal(c.self.state.progress, 40);
  assert.equal(c.self.state.launchStage, 'Библиотеки');
  // A second click while launching does nothing.
  await c.self.launch();
  assert.equal(c.calls.filter(([n]) => n === 'launchMinecraft').length, 1);
  d.resolve({ mode: 'started', title: 't', message: 'm' });
  await run;
  assert.deepEqual([c.self.state.progress, c.self.state.launched, c.self.state.running.v1], [100, true, true]);
  assert.deepEqual(c.sounds, ['done']);
  assert.ok(c.calls.some(([n]) => n === 'listInstances'));
  c.timers.advance(2599);
  assert.equal(c.self.state.launched, true);
  c.timers.advance(1);
  assert.deepEqual([c.self.state.launching, c.self.state.launched, c.self.state.progress], [false, false, 0]);
  // Running now: the same entry is refused with a toast.
  await c.self.launch();
  assert.equal(c.toasts.at(-1)[1].title, 'Игра уже идёт');
  c.self.gameExited({ instanceId: 'v1' });
  assert.equal(c.self.state.running.v1, undefined);
});

test('a failed launch logs, plays "close" and returns to idle', async () => {
  const c = component({ answers: { launchMinecraft: new Error('нет Java') }, state: { opts: { ...component().self.state.opts, offlineSkin: false } } });
  await c.self.launch();
  assert.equal(c.logs[0][0], '[ostrel] launch_minecraft:');
  assert.deepEqual(c.sounds, ['close']);
  assert.deepEqual([c.self.state.launching, c.self.state.progress, c.self.state.launchStage], [false, 0, '']);
});

test('a failed skin payload never stops the launch', async () => {
  let args;
  const c = component({ answers: { launchMinecraft: (a) => ((args = a), { mode: 'started' }), listInstances: [] } });
  c.self.skinVariants = async () => {
    throw new Error('Скин не загрузился');
  };
  await c.self.launch('play.example.org');
  assert.equal(c.logs[0][0], '[ostrel] skin pack:');
  assert.equal(args.skin, null);
  assert.equal(args.server, 'play.example.org');
});

test('loadVersions keeps the stored release when the answer has none and toasts on request', async () => {
  const c = component({ answers: { listVersions: { latestRelease: '1.21.4', latestSnapshot: '24w46a', versions: [{}, {}], offline: true } } });
  await c.self.loadVersions(true);
  assert.equal(c.self.state.mcLatest, '1.21.4');
  assert.deepEqual(c.toasts[0], ['Релиз 1.21.4, снапшот 24w46a · всего 2 версии (из кэша, нет связи с Mojang).', { kind: 'info', title: 'Список версий обновлён' }]);
  const f = component({ answers: { listVersions: new Error('нет сети') }, state: { mcVersions: { latestRelease: '1.20' } } });
  await f.self.loadVersions(true);
  assert.equal(f.self.state.mcVersionsErr, 'нет сети');
  assert.equal(f.self.state.mcVersions.latestRelease, '1.20');
  assert.equal(f.toasts[0][1].title, 'Список версий не загрузился');
});

test('the page follows the games that run without it: each poll sets the map, a change meanwhile wins', async () => {
  let answer = ['a', 'b'];
  const pending = [];
  const c = component({
    answers: { runningGames: () => (answer === null ? new Promise((r) => pending.push(r)) : answer) },
  });
  await c.self.pollRunning();
  assert.deepEqual(c.self.state.running, { a: true, b: true });
  // The next poll comes by itself; a game that ended is dropped.
  answer = ['b'];
  c.timers.advance(2999);
  await tick();
  assert.deepEqual(c.self.state.running, { a: true, b: true });
  c.timers.advance(1);
  await tick();
  assert.deepEqual(c.self.state.running, { b: true });
  // An answer that arrives after an exit event changed the map is older than it.
  answer = null;
  c.timers.advance(3000);
  await tick();
  c.self.gameExited({ instanceId: 'b' });
  pending.shift()(['b']);
  await tick();
  assert.deepEqual(c.self.state.running, {});
  // A failed poll keeps the map and polls again.
  answer = new Error('нет связи');
  c.timers.advance(3000);
  await tick();
  assert.deepEqual(c.self.state.running, {});
  assert.equal(c.logs.at(-1)[0], '[ostrel] running_games:');
  answer = ['x'];
  c.timers.advance(3000);
  await tick();
  assert.deepEqual(c.self.state.running, { x: true });
});

test('an instance running after a restart shows "В ИГРЕ" and refuses a second launch', async () => {
  const c = component({
    answers: { runningGames: ['v1'], launchMinecraft: { mode: 'started' } },
    state: { opts: { ...component().self.state.opts, offlineSkin: false } },
  });
  await c.self.pollRunning();
  assert.equal(c.self.currentEntry().id, 'v1');
  assert.equal(play.vals(c.self).playLine1, 'В ИГРЕ');
  await c.self.launch();
  assert.equal(c.toasts.at(-1)[1].title, 'Игра уже идёт');
  assert.equal(c.calls.filter(([n]) => n === 'launchMinecraft').length, 0);
});
