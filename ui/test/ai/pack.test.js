import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parsePack, fallbackPack, themeOf, groupMods, modGroup, modSize, packWeight, newInstance, doneToast } from '../../src/screens/ai/ai-pack.js';
import { verbatim as v } from '../../src/i18n/verbatim.js';

const reply = (obj, around = ['', '']) => around[0] + '```JSON\n' + JSON.stringify(obj) + '\n```' + around[1];

test('reading the model reply', () => {
  const p = parsePack(reply({ title: 'Хоррор', description: 'Туман', loader: 'neoforge', version: 'Minecraft 1.20.1', mods: [{ name: 'Cave Dweller', category: 'Существа', why: 'страшно' }, { title: 'Jade' }, { category: 'x' }] }, ['Вот сборка:\n', '\nУдачи!']));
  assert.equal(p.loader, 'NeoForge');
  assert.equal(p.version, '1.20.1');
  assert.deepEqual(p.mods, [
    { id: 'm0', name: 'Cave Dweller', category: 'Существа', description: 'страшно', checked: true },
    { id: 'm1', name: 'Jade', category: 'Разное', description: '', checked: true },
  ]);
  for (const [loader, want] of [['Forge 47', 'Forge'], [undefined, 'Fabric'], ['NEO', 'NeoForge']]) assert.equal(parsePack(reply({ loader, mods: [{ name: 'a' }] })).loader, want);
  const big = parsePack(JSON.stringify({ mods: Array.from({ length: 30 }, (_, i) => ({ name: 'm'.repeat(70) + i, reason: 'r'.repeat(200) })) }));
  assert.equal(big.mods.length, 20);
  assert.equal(big.mods[0].name.length, 60);
  assert.equal(big.mods[0].description.length, 180);
  assert.equal(big.title, 'Сборка от ИИ');
  assert.equal(big.version, '1.21.1');
  for (const bad of ['нет скобок', '} {', '{"title": "x"}', '{"mods": "a"}', '{"mods": [{"category": "x"}]}', '{mods: []', null]) assert.throws(() => parsePack(bad), /ответ не в формате JSON/, String(bad));
});

test('presets by theme', () => {
  const cases = [
    ['Хоррор сборка', 'horror', 'Туманный ужас', 'Forge', '1.20.1', 10],
    ['ПвП моды', 'pvp', 'Арена без лагов', 'Fabric', '1.21.1', 11],
    ['Техно и автоматизация', 'tech', 'Индустрия 2.0', 'NeoForge', '1.21.1', 10],
    ['Магия и приключения', 'magic', 'Тайные тропы', 'NeoForge', '1.21.1', 10],
    ['Максимум FPS', 'perf', 'Чистый FPS', 'Fabric', '1.21.1', 11],
    ['уютное выживание', 'cozy', 'Уютная долина', 'Fabric', '1.21.1', 12],
    ['что-нибудь', 'cozy', 'Уютная долина', 'Fabric', '1.21.1', 12],
  ];
  for (const [prompt, theme, title, loader, version, n] of cases) {
    assert.equal(themeOf(prompt), theme, prompt);
    const p = fallbackPack(prompt);
    assert.deepEqual([p.title, p.loader, p.version, p.mods.length], [title, loader, version, n], prompt);
    assert.ok(p.mods.every((m, i) => m.id === 'm' + i && m.checked && m.description.length > 10 && m.category));
  }
  assert.equal(fallbackPack('ужас').mods[0].name, 'The Man From The Fog');
  assert.equal(fallbackPack('').mods.at(-1).name, 'Mouse Tweaks');
});

test('groups of the proposal', () => {
  assert.equal(modGroup({ name: 'Fabric API', category: 'Библиотека' }), 1);
  assert.equal(modGroup({ name: 'Zoomify', category: 'Удобство' }), 2);
  assert.equal(modGroup({ name: 'Oculus', category: 'Графика' }), 3);
  assert.equal(modGroup({ name: 'Create', category: 'Технологии' }), 4);
  const mods = fallbackPack('хоррор').mods;
  mods[0].checked = false;
  const g = groupMods(mods);
  assert.deepEqual(g.map((x) => [x.title, x.ticked, x.mods.length]), [
    ['Оптимизация и ядро', 1, 1],
    ['Интерфейс и PvP', 1, 1],
    ['Графика и атмосфера', 4, 4],
    ['Геймплей и контент', 3, 4],
  ]);
  assert.deepEqual(groupMods([{ name: 'Create', category: 'x', checked: true }]).map((x) => x.title), ['Геймплей и контент']);
});

test('the new instance and the done toast', () => {
  assert.deepEqual(newInstance({ title: 'T', loader: 'Fabric', version: '1.21.1' }, 1700000000000), { id: 'c1700000000000', name: 'T', version: 'Fabric 1.21.1' });
  const t = doneToast({ installed: [{ file: 'a' }, { file: 'b', dependency: true }], skipped: [{ name: 'X', reason: 'не найден' }] }, 'T');
  assert.deepEqual(t, { kind: 'info', title: `Сборка «${v('T')}» установлена`, message: `Скачано модов: 2, из них зависимостей: 1. Сборка выбрана в панели запуска. Пропущено: ${v('X')} — не найден.`, duration: 12000 });
  assert.equal(doneToast({ installed: [{ file: 'a' }], skipped: [] }, 'T').message, 'Скачано модов: 1. Сборка выбрана в панели запуска.');
});

test('the size estimate: stable per name, in the range of its group, the ticked ones added up', () => {
  // Worked out by hand from the name hash: h = h * 31 + code (unsigned 32 bits), f = (h mod 1000) / 1000.
  const cases = [
    [{ name: 'Sodium', category: 'Оптимизация' }, 0.5205],
    [{ name: 'Zoomify', category: 'Удобство' }, 0.998],
    [{ name: 'Iris Shaders', category: 'Графика' }, 2.8529],
    [{ name: 'Create', category: 'Технологии' }, 4.8864],
    [{ name: 'Ёлка', category: 'Разное' }, 3.1808],
  ];
  for (const [m, mb] of cases) assert.ok(Math.abs(modSize(m) - mb) < 1e-9, `${m.name}: ${modSize(m)} instead of ${mb}`);
  const mods = cases.map(([m]) => ({ ...m, checked: true }));
  assert.deepEqual(packWeight(mods.slice(0, 2)), { mb: 0.5205 + 0.998, digits: 1 });
  const all = packWeight(mods);
  assert.ok(Math.abs(all.mb - 12.4386) < 1e-9);
  assert.equal(all.digits, 0, 'whole megabytes from 10 up');
  assert.equal(packWeight(mods.map((m, i) => ({ ...m, checked: i === 0 }))).mb, modSize(mods[0]));
});
