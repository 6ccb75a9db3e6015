import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { dom } from '../harness/dom.js';
import { fakeComponent, recordingBridge, tick } from '../logic/fakes.js';
import installs from '../../src/screens/installs/installs.js';
import worlds from '../../src/screens/worlds/worlds.js';
import system from '../../src/screens/settings/system.js';
import exportFile from '../../src/screens/export/export.js';

let page;
before(() => {
  page = dom({ html: '<!doctype html><html><body><div id="app"></div><div id="toasts" class="toasts"></div></body></html>' });
  for (const n of ['window', 'document', 'Node', 'Element', 'HTMLElement']) globalThis[n] = n === 'window' ? page.window : page.window[n];
});
after(() => page.close());

const titles = () => [...page.document.querySelectorAll('.toast-title')].map((e) => e.textContent);

function component(files, answers, state = {}) {
  const { bridge, calls } = recordingBridge(answers);
  const timers = [];
  const self = fakeComponent(files, { instances: [], running: {}, versionId: 'v1', opts: { backup: true }, installedBy: {}, ramMax: 16, jvm: '', ...state });
  const played = [];
  self.__env = { bridge, play: (n) => played.push(n) };
  self.later = (fn, ms) => (timers.push({ fn, ms }), timers.length);
  self.cancelLater = () => {};
  self.loadInstances = () => calls.push(['reread']);
  self.setTab = (t) => self.setState({ tab: t });
  return { self, calls, timers, played };
}

test('one import at a time, and the completion callback on every path', async () => {
  let release;
  const slow = new Promise((r) => (release = r));
  const { self, calls } = component([installs], {
    importModpack: () => slow,
  });
  const done = [];
  const first = self.importModpack('/home/p/Pack.mrpack', null, () => done.push('first'));
  await tick();
  assert.equal(self.state.importBusy, true);
  // The catalogue's runner is refused while the first runs, its callback still called.
  await self.importModpack('/x.mrpack', () => Promise.resolve({}), () => done.push('refused'));
  assert.deepEqual(done, ['refused']);
  assert.ok(titles().includes('Сборка уже импортируется'));
  release({ instanceId: 'c9', name: 'Pack', version: 'Fabric 1.21.1', loaderVersion: '0.16', files: 3, overrides: 0, icon: null });
  await first;
  assert.deepEqual(done, ['refused', 'first']);
  assert.equal(self.state.versionId, 'c9');
  assert.equal(self.state.instances[0].id, 'c9');
  assert.equal(self.state.importBusy, false);
  assert.ok(calls.some((c) => c[0] === 'reread'));
  // A failing runner: callback called, the flag released for the next import.
  const failed = [];
  await self.importModpack('/y.mrpack', () => Promise.reject(new Error('нет сети')), () => failed.push(1));
  assert.deepEqual(failed, [1]);
  assert.ok(titles().includes('Сборка не импортирована'));
  await self.importModpack('/z.mrpack', () => Promise.resolve({ instanceId: 'c10', name: 'Z', version: 'Release 1.21', files: 1, overrides: 0 }));
  assert.equal(self.state.versionId, 'c10');
});

test('delete needs a second click; deleting the selected install selects v1', async () => {
  const v = { id: 'c1', install: 'Мир', name: 'Release 1.21', onDisk: true };
  const { self, calls, timers } = component([installs], {}, { instances: [{ id: 'c1', name: 'Мир' }], versionId: 'c1', installedBy: { c1: { a: 'b' } } });
  await self.deleteClick(v);
  assert.equal(self.state.instDel, 'c1');
  assert.equal(timers[0].ms, 4000);
  assert.ok(!calls.some((c) => c[0] === 'deleteInstance'));
  await self.deleteClick(v);
  assert.deepEqual(calls.find((c) => c[0] === 'deleteInstance'), ['deleteInstance', 'c1']);
  assert.equal(self.state.versionId, 'v1');
  assert.deepEqual(self.state.instances, []);
  assert.deepEqual(self.state.installedBy, {});
  // Refused while running.
  const r = component([installs], {}, { running: { c1: true } });
  await r.self.deleteClick(v);
  assert.equal(r.self.state.instDel, '');
});

test('a new instance shows at once and the re-read follows a failed create', async () => {
  const { self, calls, played } = component([installs], { createInstance: new Error('нет места') }, { mcVersions: null });
  self.loadVersions = () => {};
  self.openNewInstance();
  self.setState({ niName: '  Выживание ' });
  self.setNiLoader('fabric');
  self.createNewInstance();
  assert.equal(self.state.instances[0].name, 'Выживание');
  assert.equal(self.state.instances[0].version, 'Fabric 1.21.9');
  assert.equal(self.state.versionId, self.state.instances[0].id);
  assert.deepEqual(played, ['done']);
  await tick();
  await tick();
  assert.ok(titles().includes('Папка установки не создана'));
  assert.equal(calls.at(-1)[0], 'reread');
});

test('the backups dialog drops a late answer after closing and another install', async () => {
  let answer;
  const { self } = component([worlds], { instanceBackups: () => new Promise((r) => (answer = r)) });
  self.openBackups({ id: 'c1', install: 'A' });
  self.closeBackups();
  answer({ worlds: [], backups: [], savesDir: '/s', backupsDir: '/b' });
  await tick();
  assert.equal(self.state.bk, null);
  self.openBackups({ id: 'c1', install: 'A' });
  const stale = answer;
  self.openBackups({ id: 'c2', install: 'B' });
  stale({ worlds: [{ folder: 'old' }], backups: [] });
  await tick();
  assert.equal(self.state.bk.v.id, 'c2');
  assert.equal(self.state.bk.data, null);
});

test('restore is refused while the game runs and needs a confirming click', async () => {
  const item = { path: '/b/W_2026-01-01_00-00-00.zip', folder: 'W', created: 0 };
  const { self, calls } = component([worlds], { instanceBackups: { worlds: [], backups: [] }, restoreWorldBackup: { safety: '/b/W_safety.zip' } }, { running: { c1: true } });
  self.openBackups({ id: 'c1', install: 'A' });
  await tick();
  await self.bkRestore(item);
  assert.ok(!calls.some((c) => c[0] === 'restoreWorldBackup'));
  assert.ok(titles().includes('«A» запущена'));
  self.setState({ running: {} });
  await self.bkRestore(item);
  assert.equal(self.state.bk.confirm, 'restore:' + item.path);
  await self.bkRestore(item);
  assert.deepEqual(calls.find((c) => c[0] === 'restoreWorldBackup'), ['restoreWorldBackup', { instanceId: 'c1', path: item.path }]);
  assert.ok(titles().some((t) => t.startsWith('Мир «W» восстановлен')));
});

test('the folder change stores its toast before the reload, and is refused while a game runs', async () => {
  const order = [];
  const { self, calls } = component([system], {
    checkGameDir: { exists: true, empty: true, minecraft: false },
    changeGameDir: { path: '/new' },
    toastAfterReload: () => order.push('toast'),
  }, { gameDirInfo: { path: '/old', defaultPath: '/old', isDefault: true }, usage: null, upd: {} });
  self.__reload = () => order.push('reload');
  await self.pickGameDir('/new');
  assert.equal(self.state.dirModal.mode, 'copy');
  self.setDirMode('move');
  assert.equal(self.state.dirModal.mode, 'copy');
  self.setState({ running: { c1: true } });
  await self.confirmDirChange();
  assert.match(self.state.dirModal.err, /Сначала закройте игру/);
  self.setState({ running: {} });
  await self.confirmDirChange();
  assert.deepEqual(order, ['toast', 'reload']);
  const args = calls.find((c) => c[0] === 'toastAfterReload');
  assert.equal(args[1], '/new');
  assert.equal(args[2].title, 'Папка игры изменена. Данные скопированы, старая папка осталась на месте.');
  assert.deepEqual(args[2].target, { tab: 'settings', settingsTab: 'sys' });
});

test('a manual update check opens the dialog without a toast', async () => {
  const info = { configured: true, available: true, current: '0.2.0', version: '0.3.0', notes: '', date: '2026-03-07' };
  const { self } = component([system], { checkVizovideUpdate: info }, { upd: { checking: false, busy: false, info: null, open: false, err: '' } });
  const before = titles().length;
  await self.checkVizovideUpdate(false);
  assert.equal(self.state.upd.open, true);
  assert.equal(titles().length, before);
});

test('a late export preview is dropped', async () => {
  let answer;
  const { self } = component([exportFile], { exportPreview: () => new Promise((r) => (answer = r)) });
  self.openExport({ id: 'c1', install: 'A', name: 'Fabric 1.21.1' });
  self.closeExport();
  answer({ entries: [], name: 'A', version: 'Fabric 1.21.1' });
  await tick();
  assert.equal(self.state.exp, null);
});
