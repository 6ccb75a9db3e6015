// "Бэкап всех миров" over a recording bridge: one toast follows the run and ends with the
// count, naming the backups folder below the game folder, or the worlds that failed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { screen, toastPage, toastsOf } from '../harness/screen-fakes.js';
import worlds from '../../src/screens/worlds/worlds.js';

let page;
before(() => {
  page = toastPage();
});
after(() => page.close());

const G = '/home/p/.minecraft';
const world = (name, i) => ({ name, folder: name, path: `${G}/instances/c17975${i}/saves/${name}`, instanceId: 'c17975' + i });
const eight = ['Alpha', 'Beta', 'Gamma', 'Delta', 'Epsilon', 'Zeta', 'Eta', 'Theta'].map(world);

test('eight worlds backed up raise one toast: the count and the backups folder', async () => {
  const shown = toastsOf(page).length;
  const { self, named } = screen([worlds], { answers: { backupWorld: (p) => `${G}/backups/${p.split('/').pop()}_20260101_101010.zip` }, state: { realWorlds: eight, gameDirInfo: { path: G } } });
  self.versionList = () => [];
  await self.backupAll();
  assert.equal(named('backupWorld').length, 8);
  const mine = toastsOf(page).slice(shown);
  assert.equal(mine.length, 1, 'one toast for the whole run');
  assert.deepEqual([mine[0].kind, mine[0].title, mine[0].text], ['success', 'Бэкапы созданы: 8', 'Папка backups']);
});

test('failures are counted and named by world; no path and no install id is shown', async () => {
  const shown = toastsOf(page).length;
  const answers = { backupWorld: (p) => (p.includes('Beta') ? Promise.reject({ message: 'Нет места на диске' }) : `${G}/backups/x.zip`) };
  const { self } = screen([worlds], { answers, state: { realWorlds: eight.slice(0, 3) } });
  self.versionList = () => [];
  await self.backupAll();
  const [t] = toastsOf(page).slice(shown);
  assert.deepEqual([t.kind, t.title, t.text], ['info', 'Бэкапы созданы: 2 из 3', 'Не удалось: «Beta»: Нет места на диске']);
  for (const x of toastsOf(page)) assert.ok(!/\/home|c17975/.test(x.title + x.text), x.title + ' ' + x.text);
});

test('a world moved into another install names the install, not its folder id', async () => {
  const shown = toastsOf(page).length;
  const dest = { id: 'c1797531521952', install: 'Weekend Survival', name: 'Fabric 1.20.1' };
  const { self } = screen([worlds], { answers: { transferWorld: `${G}/instances/c1797531521952/saves/Alpha`, listWorlds: [] }, state: { wtWorld: eight[0] } });
  self.versionList = () => [dest];
  await self.transferTo(dest);
  const [t] = toastsOf(page).slice(shown);
  assert.deepEqual([t.title, t.text], ['«Alpha» → «Weekend Survival»', '«Weekend Survival» · saves/Alpha']);
});
