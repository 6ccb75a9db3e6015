import { test } from 'node:test';
import assert from 'node:assert/strict';
import { modTitle, packTitle, summaryLine, shaderNotice, checkToast, updateSequence } from '../../src/screens/content/mod-titles.js';

const plural = (n, one, few, many) => (n % 10 === 1 && n % 100 !== 11 ? one : n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 10 || n % 100 >= 20) ? few : many);

test('titles of mod and pack files', () => {
  for (const [file, title] of [
    ['sodium-fabric-0.5.8+mc1.20.1.jar', 'Sodium Fabric'],
    ['xaeros-minimap-24.0.jar.disabled', 'Xaeros Minimap'],
    ['Iris_Shaders v1.7.JAR', 'Iris Shaders'],
    ['jei-1.20.1-forge-15.2.0.27.jar', 'Jei'],
    ['appleskin+mc1.21.jar', 'Appleskin+mc1.21'],
    ['1.2.3.jar', '1.2.3'],
  ]) assert.equal(modTitle(file), title, file);
  for (const [name, title] of [
    ['Faithful 32x - 1.21.zip', 'Faithful'], ['Stay True_1.21.zip', 'Stay True'],
    ['ComplementaryReimagined_r5.2.2.ZIP', 'ComplementaryReimagined'],
    ['BSL_v8.2.09.zip', 'BSL'],
    ['fresh__animations', 'fresh animations'],
    ['-1.zip', '-1'],
  ]) assert.equal(packTitle(name), title, name);
});

test('the summary line of the installed view', () => {
  const files = [{ enabled: true }, { enabled: false }, { enabled: true }];
  assert.equal(summaryLine({ kind: 'mod', files, install: 'Fabric', upd: null, plural }), '3 файла в «Fabric» · включено 2, выключено 1');
  assert.equal(summaryLine({ kind: 'mod', files, install: 'F', upd: { at: 1, map: { a: {} }, unknown: 0 }, plural }), '3 файла в «F» · включено 2, выключено 1 · обновлений: 1');
  assert.equal(summaryLine({ kind: 'mod', files: [{ enabled: true }], install: 'F', upd: { at: 1, map: {}, unknown: 2 }, plural }), '1 файл в «F» · включено 1 · все известные Modrinth моды актуальны (не найдено на Modrinth: 2)');
  assert.equal(summaryLine({ kind: 'shader', files: [{ enabled: true }], install: 'F', plural }), '1 файл в «F» · активен 1');
  assert.equal(summaryLine({ kind: 'resourcepack', files: [], install: 'F', plural }), 'Папка resourcepacks установки «F» пуста');
});

test('shader loader notice by loader', () => {
  assert.equal(shaderNotice('forge').button, 'Oculus');
  assert.equal(shaderNotice('fabric').button, 'Iris');
  assert.equal(shaderNotice('quilt').button, '');
  assert.match(shaderNotice('').text, /только в установку с Fabric или NeoForge/);
});

test('the update check toast', () => {
  assert.deepEqual(checkToast({ map: { a: 1, b: 2 }, unknown: 1 }, 'F', plural), { kind: 'info', title: '«F»: проверка обновлений', message: 'Доступно 2 обновления. Не нашлось на Modrinth: 1 (CurseForge или собранные вручную).', keep: true });
  assert.equal(checkToast({ map: {}, unknown: 0 }, 'F', plural).kind, 'success');
});

test('update all runs strictly in order and counts a failure as an attempt', async () => {
  const log = [];
  let running = 0;
  const res = await updateSequence(['a', 'b', 'c'], async (f) => {
    running++;
    assert.equal(running, 1, 'never two at once');
    await new Promise((r) => setTimeout(r, 5));
    running--;
    if (f === 'b') throw new Error('нет');
  }, (done, n) => log.push(done + ' из ' + n));
  assert.deepEqual(log, ['1 из 3', '2 из 3', '3 из 3']);
  assert.deepEqual(res, { ok: 2, n: 3, kind: 'info', title: 'Обновлено 2 из 3' });
});
