// "Обновить все" tells what it updated and what it left: a mod switched off after the
// check keeps its update aside, update-all leaves it and both the toast and the summary
// count it, in Russian and English.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { screen, toastPage, toastsOf } from '../harness/screen-fakes.js';
import mods from '../../src/screens/mods/mods.js';
import content from '../../src/screens/content/content.js';
import { createTranslator } from '../../src/i18n/index.js';
import { unmark } from '../../src/i18n/verbatim.js';

let page;
before(() => {
  page = toastPage();
});
after(() => page.close());

const alpha = { id: 'alpha', install: 'Alpha', name: 'Fabric 1.20.1' };
const upd = (file, title) => ({ file, title, versionId: 'v-' + file, current: '1.0', latest: '2.0' });

test('a mod switched off after the check is left by update-all and counted as left', async () => {
  let files = [{ file: 'sodium-1.0.jar', enabled: true }, { file: 'lithium-1.0.jar', enabled: true }];
  const { self, named } = screen([mods, content], {
    entry: alpha,
    answers: {
      checkModUpdates: { updates: [upd('sodium-1.0.jar', 'Sodium'), upd('lithium-1.0.jar', 'Lithium')], known: 2, unknown: 1 },
      setModEnabled: (o) => (o.enabled ? o.file.replace(/\.disabled$/, '') : o.file + '.disabled'),
      updateMod: 'sodium-2.0.jar',
      listMods: () => files,
    },
    state: { tab: 'mods', modsView: 'installed' },
  });
  self.setState({ instMods: { alpha: files } });
  await self.checkUpdates();
  await self.toggleMod({ file: 'lithium-1.0.jar', enabled: true });
  files = [{ file: 'sodium-2.0.jar', enabled: true }, { file: 'lithium-1.0.jar.disabled', enabled: false }];
  await self.updateAll();
  assert.deepEqual(named('updateMod').map((c) => c[1].file), ['sodium-1.0.jar'], 'the switched-off mod is left');
  const t = toastsOf(page).at(-1);
  assert.deepEqual([t.title, unmark(t.text)], ['Обновлено 1 из 1', '«Alpha» · не обновлены выключенные: 1 · не найдены на Modrinth: 1']);
  self.setState({ instMods: { alpha: files } });
  const line = content.vals(self).imSummary;
  assert.ok(!line.includes('актуальны'), line);
  assert.match(unmark(line), /· обновлений у выключенных: 1$/);
  const en = createTranslator({ lang: 'en' }).translateText;
  assert.equal(en(t.text), '“Alpha” · switched-off mods not updated: 1 · not found on Modrinth: 1');
  assert.match(en(line), /· updates for switched-off mods: 1$/);

  // Switched on again, it is an update that update-all replaces.
  await self.toggleMod({ file: 'lithium-1.0.jar.disabled', enabled: false });
  assert.deepEqual(Object.keys(self.state.modUpdates.alpha.map), ['lithium-1.0.jar']);
});
