import { test } from 'node:test';
import assert from 'node:assert/strict';
import { verTarget, versionChoices, FIXED_RELEASES, duplicateName, renameError, newInstanceError, repairToast, importToast, matchesQuery, menuRules } from '../../src/pure/instances.js';
import { verbatim as v } from '../../src/i18n/verbatim.js';

test('the target of an entry', () => {
  assert.deepEqual(verTarget({ name: 'Fabric 1.21.1' }), { loader: 'fabric', version: '1.21.1' });
  assert.deepEqual(verTarget({ name: 'Release 1.21.9' }), { loader: '', version: '1.21.9' });
  assert.deepEqual(verTarget({ name: 'NeoForge 1.21.1' }), { loader: 'neoforge', version: '1.21.1' });
  assert.deepEqual(verTarget({ name: 'custom' }), { loader: '', version: '' });
});

test('versions offered by the new-instance dialog', () => {
  const ids = (x) => x.map((v) => v.id);
  assert.deepEqual(ids(versionChoices({ list: null, loader: 'neoforge', latest: '1.21.9' })), FIXED_RELEASES);
  assert.equal(FIXED_RELEASES.length, 13);
  assert.deepEqual(ids(versionChoices({ list: null, loader: 'vanilla', latest: '1.21.10' })).slice(0, 2), ['1.21.10', '1.21.9']);
  const list = {
    versions: [
      { id: '25w41a', kind: 'snapshot' },
      { id: '1.21.9', kind: 'release' },
      { id: '1.14', kind: 'release' },
      { id: '1.13.2', kind: 'release' },
      { id: 'b1.7.3', kind: 'old_beta' },
    ],
  };
  assert.deepEqual(ids(versionChoices({ list, loader: 'fabric' })), ['1.21.9', '1.14']);
  assert.deepEqual(ids(versionChoices({ list, loader: 'neoforge' })), ['1.21.9', '1.14', '1.13.2']);
  assert.deepEqual(ids(versionChoices({ list, loader: 'vanilla', opts: {} })), ['1.21.9', '1.14', '1.13.2']);
  assert.deepEqual(ids(versionChoices({ list, loader: 'vanilla', opts: { snapshots: true, oldBeta: true } })), ['25w41a', '1.21.9', '1.14', '1.13.2', 'b1.7.3']);
  assert.deepEqual(ids(versionChoices({ list, loader: 'fabric', chosen: '1.13.2' })), ['1.13.2', '1.21.9', '1.14']);
});

test('names: duplicate, rename and new instance', () => {
  const n38 = 'x'.repeat(38);
  const d = duplicateName(n38);
  assert.equal(d.length, 40);
  assert.ok(d.endsWith(' ('));
  assert.equal(duplicateName('Мир'), 'Мир (копия)');
  for (const [name, err] of [['  ', 'Введите название'], ['y'.repeat(41), 'Не длиннее 40 символов'], [' ok ', '']]) assert.equal(renameError(name), err);
  for (const [name, v, err] of [['', '1.21', 'Введите название установки'], ['z'.repeat(41), '1.21', 'Название — не длиннее 40 символов'], ['a', '', 'Выберите версию игры'], ['a', '1.21', '']]) {
    assert.equal(newInstanceError(name, v), err);
  }
});

test('file-check messages and titles', () => {
  const base = { checked: 10, corrupt: 0, missing: 0, repaired: 0, failed: [], localMissing: 0 };
  const cases = [
    [base, 'Файлы «A» в порядке', 'Проверено файлов: 10.', 'success'],
    [{ ...base, corrupt: 1, repaired: 1 }, '«A» исправлена', 'Проверено файлов: 10. Повреждено: 1. Скачано заново: 1.', 'success'],
    [{ ...base, missing: 5, failed: ['a', 'b', 'c', 'd', 'e'] }, '«A»: исправлено не всё', `Проверено файлов: 10. Не хватало: 5. Не удалось скачать: ${v('a')}; ${v('b')}; ${v('c')} и ещё 2.`, 'error'],
    [{ ...base, localMissing: 2 }, '«A»: исправлено не всё', 'Проверено файлов: 10. Не хватает файлов, которые создаёт установщик загрузчика (2) — переустановите загрузчик.', 'error'],
  ];
  for (const [r, title, message, kind] of cases) {
    assert.deepEqual((({ title, message, kind }) => ({ title, message, kind }))(repairToast('A', r)), { title, message, kind });
  }
});

test('import message with blocked files', () => {
  const blocked = ['a', 'b', 'c', 'd', 'e', 'f'].map((n, i) => ({ name: n + '.jar', url: i === 0 ? 'https://www.curseforge.com/x' : '' }));
  const t = importToast({ name: 'Pack', version: 'Fabric 1.21.1', loaderVersion: '0.16.5', files: 12, overrides: 3, blocked });
  assert.equal(
    t.message,
    `Скачано файлов: 12. Файлов, приложенных к сборке: 3. Fabric 1.21.1 выбрана в панели запуска. Загрузчик Fabric 0.16.5 скачается при первом запуске. Только с сайта CurseForge (скачайте вручную в папку установки): ${v('a.jar')}, ${v('b.jar')}, ${v('c.jar')}, ${v('d.jar')} и ещё 2.`,
  );
  assert.equal(t.blocked, true);
  assert.equal(t.firstUrl, 'https://www.curseforge.com/x');
  const plain = importToast({ name: 'P', version: 'Release 1.21', loaderVersion: null, files: 1, overrides: 0 });
  assert.equal(plain.message, 'Скачано файлов: 1. Release 1.21 выбрана в панели запуска.');
  assert.equal(plain.blocked, false);
});

test('search and menu rules', () => {
  const e = { id: 'c1', install: 'Выживание', name: 'Fabric 1.21.1', sub: 'Fabric Loader', onDisk: true };
  assert.ok(matchesQuery(e, ' FABRIC '));
  assert.ok(matchesQuery(e, 'loader'));
  assert.ok(!matchesQuery(e, 'forge'));
  assert.deepEqual(menuRules(e, []), { editable: true, duplicable: true });
  assert.deepEqual(menuRules({ id: 'v1', onDisk: false }, []), { editable: false, duplicable: false });
  assert.deepEqual(menuRules({ id: 'v1', onDisk: false }, [{ id: 'v1' }]), { editable: false, duplicable: true });
});
