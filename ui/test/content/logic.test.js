// The installed view's logic over a recording bridge: row labels, the two-click delete,
// the shader-loader notice and update all, one update after another in one toast.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { screen, toastPage, toastsOf } from '../harness/screen-fakes.js';
import mods from '../../src/screens/mods/mods.js';
import content from '../../src/screens/content/content.js';
import { verbatim as v } from '../../src/i18n/verbatim.js';

let page;
before(() => {
  page = toastPage();
});
after(() => page.close());

const alpha = { id: 'alpha', install: 'Alpha', name: 'Fabric 1.20.1' };
const view = (self) => content.vals(self);
// The rows the installed list draws: each file's values made by its row maker.
const rowsOf = (self) => {
  const v = view(self);
  return v.imFiles.map((f, i) => v.imRow(f, i));
};
const installed = (over = {}) => ({ tab: 'mods', modsView: 'installed', ...over });

test('row titles and switch labels come from the record, the update or the file name', () => {
  const { self } = screen([mods, content], {
    entry: alpha,
    state: installed({
      installedBy: { alpha: { AANobbMI: 'sodium-0.5.jar' } },
      modMeta: { AANobbMI: { t: 'Sodium', i: 'https://cdn.modrinth.com/s.png' } },
      instMods: { alpha: [{ file: 'sodium-0.5.jar', enabled: true, size: 1024 }, { file: 'xaeros-minimap-24.0.jar.disabled', enabled: false, size: 10 }, { file: 'lith-1.0.jar', enabled: true }] },
      modUpdates: { alpha: { map: { 'lith-1.0.jar': { title: 'Lithium', current: '1.0', latest: '1.1' } }, at: 1 } },
    }),
  });
  const rows = rowsOf(self).map((r) => [r.title, r.swLabel, r.off, r.hasUpd ? r.updLine : '']);
  assert.deepEqual(rows, [
    [v('Sodium'), `Выключить ${v('Sodium')}`, false, ''],
    [v('Xaeros Minimap'), `Включить ${v('xaeros-minimap-24.0.jar.disabled')}`, true, ''],
    [v('Lithium'), `Выключить ${v('lith-1.0.jar')}`, false, `Обновление: ${v('1.0')} → ${v('1.1')}`],
  ]);
  assert.equal(view(self).imUpdAllLabel, 'Обновить все (1)');
  self.setState({ imKind: 'resourcepack', instPacks: { 'alpha:resourcepack': { entries: [{ name: 'fresh__animations', isDir: true, enabled: false }] } } });
  const [r] = rowsOf(self);
  assert.deepEqual([r.title, r.file, r.swLabel], [v('fresh animations'), `${v('fresh__animations')} (папка)`, `Включить ${v('fresh animations')}`]);
});

test('delete needs a second click on the same row before the arming expires', async () => {
  const { self, named, runLater } = screen([mods, content], { entry: alpha, answers: { listMods: [{ file: 'a.jar', enabled: true }] }, state: installed({ instMods: { alpha: [{ file: 'a.jar', enabled: true }, { file: 'b.jar', enabled: true }] } }) });
  const [a, b] = self.state.instMods.alpha;
  await self.deleteMod(a);
  assert.equal(rowsOf(self)[0].delText, 'Удалить?');
  await self.deleteMod(b);
  assert.deepEqual(rowsOf(self).map((r) => r.armed), [false, true], 'one armed button at a time');
  runLater(3500);
  assert.equal(self.state.modDel, '');
  await self.deleteMod(b);
  assert.equal(named('removeMod').length, 0);
  await self.deleteMod(b);
  assert.deepEqual(named('removeMod').map((c) => c[1]), [{ instanceId: 'alpha', file: 'b.jar' }]);
  assert.deepEqual(self.state.instMods.alpha.map((m) => m.file), ['a.jar']);
  assert.equal(toastsOf(page).at(-1).title, 'Мод удалён');
});

test('the shader notice by loader, once the pack list says Iris is missing', () => {
  const cases = [
    ['Fabric 1.20.1', false, 'Установить Iris'],
    ['Forge 1.20.1', false, 'Установить Oculus'],
    ['Quilt 1.20.1', false, ''],
    ['Release 1.20.1', false, ''],
    ['Fabric 1.20.1', true, null],
  ];
  for (const [name, iris, label] of cases) {
    const { self } = screen([mods, content], { entry: { ...alpha, name }, state: installed({ imKind: 'shader', instPacks: { 'alpha:shader': { entries: [], iris } } }) });
    const v = view(self);
    assert.equal(v.imNotice, label !== null, name);
    if (label !== null) assert.equal(v.imNoticeLabel, label, name);
  }
});

test('update all: one update at a time, a failure counted, one toast updated in place', async () => {
  let running = 0;
  const order = [];
  const answers = {
    updateMod: ({ file }) => {
      order.push(file);
      assert.equal(++running, 1, 'two updates at once');
      return new Promise((ok, no) => setTimeout(() => {
        running--;
        if (file === 'b.jar') no(new Error('нет файла'));
        else ok(file.replace('.jar', '-2.jar'));
      }, 5));
    },
    listMods: [],
  };
  const map = { 'a.jar': { versionId: '1', latest: '2' }, 'b.jar': { versionId: '2', latest: '2' }, 'c.jar': { versionId: '3', latest: '2' } };
  const { self } = screen([mods, content], { entry: alpha, answers, state: installed({ installedBy: { alpha: { A: 'a.jar', B: 'b.jar' } }, modUpdates: { alpha: { map, at: 1 } } }) });
  const before = toastsOf(page).length;
  const seen = [];
  const watch = new page.window.MutationObserver(() => {
    const t = toastsOf(page).at(-1);
    if (t && seen.at(-1) !== t.text) seen.push(t.text);
  });
  watch.observe(page.document.getElementById('toasts'), { subtree: true, childList: true, characterData: true });
  await self.updateAll();
  await new Promise((r) => setTimeout(r, 0));
  watch.disconnect();
  assert.deepEqual(order, ['a.jar', 'b.jar', 'c.jar']);
  const toasts = toastsOf(page);
  assert.equal(toasts.length, before + 1, 'the progress toast is the result toast');
  const t = toasts.at(-1);
  assert.deepEqual([t.kind, t.title, t.text], ['info', 'Обновлено 2 из 3', '«Alpha»']);
  assert.deepEqual(seen.filter((x) => / из /.test(x)), ['0 из 3', '1 из 3', '2 из 3', '3 из 3']);
  assert.deepEqual(self.state.installedBy.alpha, { A: 'a-2.jar', B: 'b.jar' });
  assert.deepEqual(Object.keys(self.state.modUpdates.alpha.map), ['b.jar'], 'the failed one stays offered');
  assert.deepEqual(self.state.updBusy, {});
});

test('"Перечитать" re-reads the kind shown', async () => {
  const { self, calls } = screen([mods, content], { entry: alpha, answers: { listPacks: { entries: [] }, listMods: [] }, state: installed({ imKind: 'resourcepack', instPacks: { 'alpha:resourcepack': { entries: [] } } }) });
  await view(self).imReread();
  assert.deepEqual(calls.map((c) => c.slice(0, 3)), [['listPacks', 'alpha', 'resourcepack']]);
});

test('update all keeps to its instance when another one is selected meanwhile', async () => {
  const beta = { id: 'beta', install: 'Beta', name: 'Fabric 1.20.1' };
  let release;
  const calls = [];
  const answers = {
    updateMod: (o) => {
      calls.push([o.instanceId, o.file]);
      return calls.length === 1 ? new Promise((ok) => (release = () => ok('a-2.jar'))) : Promise.resolve(o.file.replace('.jar', '-2.jar'));
    },
    listMods: [],
  };
  const map = { 'a.jar': { versionId: '1', latest: '2' }, 'b.jar': { versionId: '2', latest: '2' } };
  const { self } = screen([mods, content], { entry: alpha, answers, state: installed({ modUpdates: { alpha: { map, at: 1 } } }) });
  const all = self.updateAll();
  await new Promise((r) => setTimeout(r, 0));
  self.currentEntry = () => beta;
  release();
  await all;
  assert.deepEqual(calls, [['alpha', 'a.jar'], ['alpha', 'b.jar']]);
  const t = toastsOf(page).at(-1);
  assert.deepEqual([t.title, t.text], ['Обновлено 2 из 2', '«Alpha»']);
  assert.deepEqual(self.state.modUpdates.alpha.map, {});
});
