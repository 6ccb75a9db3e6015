// The catalogue's logic over a recording bridge: numbered searches, installs and
// removals keeping the installed-project map in step, and the refusals.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { screen, toastPage, toastsOf } from '../harness/screen-fakes.js';
import { tick } from '../logic/fakes.js';
import mods, { iconSrc } from '../../src/screens/mods/mods.js';
import content from '../../src/screens/content/content.js';

let page;
before(() => {
  page = toastPage();
});
after(() => page.close());
const lastToast = () => toastsOf(page).at(-1);

const alpha = { id: 'alpha', install: 'Alpha', name: 'Fabric 1.20.1' };
const sodium = { source: 'mr', projectId: 'AANobbMI', slug: 'sodium', projectType: 'mod', title: 'Sodium' };
const query = (text) => ({ source: 'mr', query: text, projectType: 'mod', loader: 'fabric', gameVersion: '1.20.1', sort: 'relevance', offset: 0 });
const cardOf = (self, hit) => {
  self.setState({ mr: { hits: [hit], total: 1, loading: false, more: false, err: '' } });
  const v = mods.vals(self);
  return v.catHit(v.catHits[0]);
};

test('an answer that is not the newest is dropped, an answer or a failure alike', async () => {
  const asked = [];
  const { self } = screen([mods], { entry: alpha, answers: { searchModrinth: (q) => new Promise((ok, no) => asked.push({ q, ok, no })) } });
  const first = self.searchCatalog(query('sod'), false);
  const second = self.searchCatalog(query('sodium'), false);
  asked[1].ok({ hits: [{ projectId: 'B', title: 'Newest' }], total: 1 });
  await second;
  asked[0].ok({ hits: [{ projectId: 'A', title: 'Older' }], total: 9 });
  await first;
  assert.deepEqual(self.state.mr.hits.map((h) => h.title), ['Newest']);
  assert.equal(self.state.mr.total, 1);

  const third = self.searchCatalog(query('iris'), false);
  const fourth = self.searchCatalog(query('iris shaders'), false);
  asked[3].ok({ hits: [{ projectId: 'I', title: 'Iris' }], total: 1 });
  await fourth;
  asked[2].no(new Error('Modrinth недоступен'));
  await third;
  assert.deepEqual([self.state.mr.err, self.state.mr.loading, self.state.mr.hits.length], ['', false, 1]);
});

// Each way a file of the selected instance is renamed or removed, and the map after it.
test('every switch, update and removal moves or drops the file in the installed-project map', async () => {
  const start = { AANobbMI: 'sodium-0.5.jar', 'cf:238222': 'jei.jar', 'mr-lithium': 'lithium.jar', Pack1: 'Pack.zip' };
  const row = { file: 'sodium-0.5.jar', enabled: true };
  const cases = [
    ['switch off', { setModEnabled: 'sodium-0.5.jar.disabled' }, (s) => s.toggleMod(row), { ...start, AANobbMI: 'sodium-0.5.jar.disabled' }],
    ['switch on', { setModEnabled: 'sodium-0.5.jar' }, (s) => {
      s.setState({ installedBy: { ...s.state.installedBy, alpha: { ...start, AANobbMI: 'sodium-0.5.jar.disabled' } } });
      return s.toggleMod({ file: 'sodium-0.5.jar.disabled', enabled: false });
    }, start],
    ['update', { updateMod: 'sodium-0.6.jar' }, (s) => {
      s.setState({ modUpdates: { alpha: { map: { 'sodium-0.5.jar': { versionId: 'v6', title: 'Sodium', latest: '0.6' } }, at: 1 } } });
      return s.updateOne('sodium-0.5.jar');
    }, { ...start, AANobbMI: 'sodium-0.6.jar' }],
    ['two-click delete', {}, async (s) => {
      await s.deleteMod(row);
      await s.deleteMod(row);
    }, { 'cf:238222': 'jei.jar', 'mr-lithium': 'lithium.jar', Pack1: 'Pack.zip' }],
    ['pack delete', {}, async (s) => {
      await s.deletePack({ name: 'Pack.zip', enabled: true }, 'resourcepack');
      await s.deletePack({ name: 'Pack.zip', enabled: true }, 'resourcepack');
    }, { AANobbMI: 'sodium-0.5.jar', 'cf:238222': 'jei.jar', 'mr-lithium': 'lithium.jar' }],
    ['catalogue removal', {}, async (s) => {
      await s.removeHit(sodium);
      await s.removeHit(sodium);
    }, { 'cf:238222': 'jei.jar', 'mr-lithium': 'lithium.jar', Pack1: 'Pack.zip' }],
    ['catalogue removal under the old key', {}, async (s) => {
      const lithium = { source: 'mr', projectId: 'gvQqBUqZ', slug: 'lithium', projectType: 'mod', title: 'Lithium' };
      await s.removeHit(lithium);
      await s.removeHit(lithium);
    }, { AANobbMI: 'sodium-0.5.jar', 'cf:238222': 'jei.jar', Pack1: 'Pack.zip' }],
    ['catalogue removal of a CurseForge mod', {}, async (s) => {
      const jei = { source: 'cf', projectId: '238222', projectType: 'mod', title: 'JEI' };
      await s.removeHit(jei);
      await s.removeHit(jei);
    }, { AANobbMI: 'sodium-0.5.jar', 'mr-lithium': 'lithium.jar', Pack1: 'Pack.zip' }],
  ];
  for (const [name, answers, act, want] of cases) {
    const { self } = screen([mods, content], { entry: alpha, answers: { listMods: [row], ...answers }, state: { installedBy: { alpha: { ...start }, beta: { ...start } } } });
    self.setState({ instMods: { alpha: [row] } });
    await act(self);
    await tick();
    assert.deepEqual(self.state.installedBy.alpha, want, name);
    assert.deepEqual(self.state.installedBy.beta, start, name + ': another instance keeps its map');
  }
});

test('after a switch the catalogue still knows the mod; after its removal it offers the install again', async () => {
  const { self } = screen([mods, content], { entry: alpha, answers: { setModEnabled: 'sodium-0.5.jar.disabled', listMods: [] }, state: { installedBy: { alpha: { AANobbMI: 'sodium-0.5.jar' } } } });
  await self.toggleMod({ file: 'sodium-0.5.jar', enabled: true });
  assert.equal(cardOf(self, sodium).btnLabel, 'Установлен ✓');
  await cardOf(self, sodium).act();
  assert.equal(cardOf(self, sodium).btnLabel, 'Удалить?');
  await cardOf(self, sodium).act();
  assert.equal(cardOf(self, sodium).btnLabel, 'Установить');
});

test('the installed mark removes only on a second click within the confirming time', async () => {
  const { self, named, runLater } = screen([mods, content], { entry: alpha, answers: { listMods: [] }, state: { installedBy: { alpha: { AANobbMI: 'sodium.jar' } } } });
  const card = () => cardOf(self, sodium);
  assert.deepEqual([card().btnLabel, card().btnTip, card().btnCls], ['Установлен ✓', 'Установлен. Удалить — два нажатия', 'modbtn is-installed']);
  await card().act();
  assert.deepEqual([card().btnLabel, card().btnCls], ['Удалить?', 'modbtn is-installed is-confirm']);
  assert.equal(named('removeMod').length, 0, 'the first click removes nothing');
  runLater(3500);
  assert.equal(card().btnLabel, 'Установлен ✓', 'the armed state expires');
  await card().act();
  await card().act();
  assert.deepEqual(named('removeMod').map((c) => c[1]), [{ instanceId: 'alpha', file: 'sodium.jar' }]);
});

test('a project recorded under both its id and the old slug key is gone after one removal', async () => {
  const { self, named } = screen([mods, content], { entry: alpha, answers: { listMods: [] }, state: { installedBy: { alpha: { AANobbMI: 'sodium.jar', 'mr-sodium': 'sodium.jar' } } } });
  await self.removeHit(sodium);
  await self.removeHit(sodium);
  assert.deepEqual(named('removeMod').map((c) => c[1]), [{ instanceId: 'alpha', file: 'sodium.jar' }]);
  assert.equal(cardOf(self, sodium).btnLabel, 'Установить');
});

test('an install into the selected instance while its game runs is refused before any download', async () => {
  const installs = ['installMods', 'installAsset', 'installCurseforge'];
  const cases = [
    ['Modrinth mod', (s) => s.installHit(sodium)],
    ['resource pack', (s) => s.installHit({ source: 'mr', projectId: 'RP1', projectType: 'resourcepack', title: 'Faithful' })],
    ['shader', (s) => s.installHit({ source: 'mr', projectId: 'SH1', projectType: 'shader', title: 'BSL' })],
    ['CurseForge mod', (s) => s.installHit({ source: 'cf', projectId: '238222', projectType: 'mod', title: 'JEI', allowDistribution: true })],
    ['the shader loader', (s) => s.installShaderLoader()],
  ];
  for (const [name, act] of cases) {
    const { self, calls } = screen([mods, content], { entry: alpha, answers: { listPacks: { entries: [], iris: false } }, state: { running: { alpha: true } } });
    await act(self);
    assert.deepEqual(calls.filter((c) => installs.includes(c[0])), [], name);
    assert.deepEqual([lastToast().title, lastToast().text], ['«Alpha» запущена', 'Сначала закройте игру: файлы, которые она использует, нельзя заменить.'], name);
    assert.deepEqual(self.state.modBusy, {}, name);
  }
  // A modpack becomes a new instance: the running one is not touched.
  const { self } = screen([mods], { entry: alpha, state: { running: { alpha: true } } });
  const imported = [];
  self.importModpack = async (title, runner, done) => (imported.push(title), done());
  await self.installHit({ source: 'mr', projectId: 'P1', projectType: 'modpack', title: 'Pack' });
  assert.deepEqual(imported, ['Pack']);
});

test('installs: a vanilla refusal, a recorded Modrinth mod, a CurseForge refusal with its site button', async () => {
  const vanilla = screen([mods], { entry: { id: 'v1', install: 'Latest', name: 'Release 1.21.9' } });
  await vanilla.self.installHit(sodium);
  assert.equal(vanilla.named('installMods').length, 0);
  assert.equal(lastToast().title, 'Это ванильная установка');

  const { self, named } = screen([mods, content], {
    entry: alpha,
    answers: {
      installMods: { installed: [{ name: 'fabric-api', file: 'fabric-api.jar', dependency: true }, { name: 'Sodium', file: 'sodium-0.5.jar', dependency: false }], skipped: [] },
      installCurseforge: () => Promise.reject({ message: 'автор разрешил скачивать «jei.jar» только с сайта CurseForge', kind: 'blocked' }),
      listMods: [],
    },
  });
  await self.installHit({ ...sodium, iconUrl: 'https://cdn.modrinth.com/i.png' });
  assert.deepEqual(named('installMods')[0][1], { instanceId: 'alpha', instanceName: 'Alpha', version: 'Fabric 1.20.1', mods: [{ name: 'Sodium', projectId: 'AANobbMI' }] });
  assert.deepEqual(self.state.installedBy.alpha, { AANobbMI: 'sodium-0.5.jar' });
  assert.deepEqual(self.state.modMeta.AANobbMI, { t: 'Sodium', i: 'https://cdn.modrinth.com/i.png' });
  assert.equal(cardOf(self, sodium).btnLabel, 'Установлен ✓');

  const jei = { source: 'cf', projectId: '238222', projectType: 'mod', title: 'JEI', allowDistribution: true, pageUrl: 'https://www.curseforge.com/minecraft/mc-mods/jei' };
  await self.installHit(jei);
  const t = lastToast();
  assert.deepEqual([t.kind, t.title, t.text], ['info', 'JEI: только с сайта CurseForge', 'автор разрешил скачивать «jei.jar» только с сайта CurseForge. Скачайте файл на сайте и положите его в папку установки.']);
  assert.deepEqual(t.actions.map((a) => a.textContent), ['Открыть на CurseForge']);
  t.actions[0].click();
  assert.deepEqual(named('openLink').map((c) => c[1]), ['https://www.curseforge.com/minecraft/mc-mods/jei']);
  assert.equal(self.state.installedBy.alpha['cf:238222'], undefined);
  assert.equal(cardOf(self, jei).btnLabel, 'Установить');
});

test('the query is compared after each update of the page, never while its values are computed', async () => {
  const { self, named, later, runLater } = screen([mods], { entry: alpha, answers: { searchModrinth: { hits: [], total: 0 } }, state: { tab: 'mods', modsView: 'catalog' } });
  self.loadModsTab();
  assert.equal(named('searchModrinth').length, 1, 'the screen searches when it opens');
  self.setState({ modQuery: 'sodium' });
  for (let i = 0; i < 3; i++) mods.vals(self);
  assert.deepEqual([named('searchModrinth').length, later.length], [1, 0], 'rendering starts nothing');
  self.componentDidUpdate();
  self.componentDidUpdate();
  assert.deepEqual(later.map((l) => l.ms), [350]);
  runLater(350);
  assert.deepEqual(named('searchModrinth').map((c) => c[1].query), ['', 'sodium']);
  self.setState({ modSort: 'downloads' });
  self.componentDidUpdate();
  assert.deepEqual(named('searchModrinth').at(-1)[1], { query: 'sodium', projectType: 'mod', loader: 'fabric', gameVersion: '1.20.1', sort: 'downloads', offset: 0 });
  self.setState({ tab: 'news' });
  self.setState({ modQuery: 'lithium' });
  self.componentDidUpdate();
  assert.deepEqual(later, [], 'no search while another screen is shown');
});

test('a duplicated instance takes a copy of the map; a deleted one drops its own', async () => {
  const installs = (await import('../../src/screens/installs/installs.js')).default;
  const map = { AANobbMI: 'sodium.jar' };
  const { self } = screen([installs, mods, content], { entry: alpha, answers: { duplicateInstance: 'c77', deleteInstance: null, listInstances: [] }, state: { instances: [{ id: 'alpha' }], installedBy: { alpha: { ...map }, beta: { x: 'y.jar' } } } });
  self.loadInstances = () => {};
  await self.duplicate({ id: 'alpha', install: 'Alpha', name: 'Fabric 1.20.1' });
  assert.deepEqual(self.state.installedBy, { alpha: map, beta: { x: 'y.jar' }, c77: map });
  self.setState({ installedBy: { ...self.state.installedBy, c77: { ...self.state.installedBy.c77, extra: 'e.jar' } } });
  assert.deepEqual(self.state.installedBy.alpha, map, 'the copy is its own');
  await self.deleteClick({ id: 'c77', install: 'Копия', name: 'Fabric 1.20.1' });
  await self.deleteClick({ id: 'c77', install: 'Копия', name: 'Fabric 1.20.1' });
  assert.deepEqual(self.state.installedBy, { alpha: map, beta: { x: 'y.jar' } });
});

test('project icons come only from the two catalogue origins over https', () => {
  for (const [url, ok] of [
    ['https://cdn.modrinth.com/data/AANobbMI/icon.png', true],
    ['https://media.forgecdn.net/avatars/1/2/icon.png', true],
    ['http://cdn.modrinth.com/data/x.png', false],
    ['https://cdn.modrinth.com.example.org/x.png', false],
    ['https://example.org/cdn.modrinth.com/x.png', false],
    ['javascript:alert(1)', false],
    ['', false],
    [undefined, false],
    [null, false],
    [42, false],
  ]) assert.equal(iconSrc(url) !== '', ok, String(url));
});

test('a project page the system will not open says why, where the click was', async () => {
  const { self, named } = screen([mods], { entry: alpha, answers: { openLink: new Error('Ссылка вне разрешённых сайтов') } });
  for (const t of toastsOf(page)) t.el.remove();
  self.openHitPage(sodium);
  await tick();
  await tick();
  assert.deepEqual(named('openLink').map((c) => c[1]), ['https://modrinth.com/mod/sodium']);
  assert.equal(toastsOf(page).length, 1);
  const t = lastToast();
  assert.deepEqual([t.kind, t.title, t.text], ['info', 'Ссылка не открылась', 'Ссылка вне разрешённых сайтов']);
});
