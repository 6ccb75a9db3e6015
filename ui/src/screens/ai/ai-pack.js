// Reading a language model's modpack proposal, the presets used when it is unavailable,
// and the grouping of the proposed mods.
import { verbatim } from '../../i18n/verbatim.js';

export const FALLBACK_DELAY = 900;
export const DEFAULT_PROMPT = 'уютное выживание';
export const CHIPS = ['Хоррор сборка', 'ПвП моды', 'Уютное выживание', 'Техно и автоматизация', 'Магия и приключения', 'Максимум FPS'];

const cut = (v, n) => String(v ?? '').slice(0, n);

// Answers the proposal, or throws Error('ответ не в формате JSON').
export function parsePack(reply) {
  const bad = () => new Error('ответ не в формате JSON');
  const text = String(reply ?? '').replace(/```(json)?/gi, '');
  const a = text.indexOf('{');
  const b = text.lastIndexOf('}');
  if (a < 0 || b < a) throw bad();
  let obj;
  try {
    obj = JSON.parse(text.slice(a, b + 1));
  } catch {
    throw bad();
  }
  if (!obj || !Array.isArray(obj.mods)) throw bad();
  const mods = obj.mods
    .filter((m) => m && (m.name || m.title))
    .slice(0, 20)
    .map((m, i) => ({
      id: 'm' + i,
      name: cut(m.name || m.title, 60),
      category: cut(m.category || 'Разное', 30),
      description: cut(m.description || m.why || m.reason || '', 180),
      checked: true,
    }));
  if (!mods.length) throw bad();
  const lt = String(obj.loader ?? '').toLowerCase();
  const loader = lt.includes('neo') ? 'NeoForge' : lt.includes('forge') ? 'Forge' : 'Fabric';
  const version = String(obj.version ?? '').match(/\d+\.\d+(\.\d+)?/)?.[0] || '1.21.1';
  return { title: cut(obj.title || 'Сборка от ИИ', 60), description: cut(obj.description, 240), loader, version, mods };
}

const THEMES = [
  ['horror', ['хорр', 'страш', 'ужас', 'жут', 'horror', 'scary']],
  ['pvp', ['пвп', 'pvp', 'арен', 'бой', 'сраж', 'кит']],
  ['tech', ['техн', 'tech', 'завод', 'автомат', 'механ', 'индустр']],
  ['magic', ['маги', 'magic', 'заклин', 'волшеб', 'приключ', 'рпг', 'rpg', 'данж', 'adventure']],
  ['perf', ['fps', 'фпс', 'оптимиз', 'слаб', 'производ', 'лаг']],
];

export function themeOf(prompt) {
  const p = String(prompt || '').toLowerCase();
  return THEMES.find(([, subs]) => subs.some((x) => p.includes(x)))?.[0] || 'cozy';
}

// Every mod of the presets once: name, category, one-line description.
const MODS = new Map(
  [
    ['Fabric API', 'Библиотека', 'Общая основа, без которой не запускается большинство модов Fabric.'],
    ['Sodium', 'Оптимизация', 'Быстрый движок отрисовки: заметно больше кадров в секунду.'],
    ['Lithium', 'Оптимизация', 'Ускоряет игровую логику сервера и мира без изменения механик.'],
    ['FerriteCore', 'Оптимизация', 'Снижает расход оперативной памяти.'],
    ['ImmediatelyFast', 'Оптимизация', 'Ускоряет отрисовку интерфейса, текста и сущностей.'],
    ['Entity Culling', 'Оптимизация', 'Не рисует существ и блоки, которых не видно.'],
    ['Dynamic FPS', 'Оптимизация', 'Снижает частоту кадров, когда окно игры свёрнуто.'],
    ['ModernFix', 'Оптимизация', 'Быстрый запуск и меньше памяти.'],
    ['More Culling', 'Оптимизация', 'Ещё меньше лишней отрисовки блоков.'],
    ['Sodium Extra', 'Оптимизация', 'Дополнительные настройки графики для Sodium.'],
    ['Embeddium', 'Оптимизация', 'Быстрая отрисовка для Forge.'],
    ['Mod Menu', 'Интерфейс', 'Список установленных модов с их настройками.'],
    ['Just Enough Items (JEI)', 'Интерфейс', 'Просмотр предметов и рецептов прямо в инвентаре.'],
    ['Jade', 'Интерфейс', 'Подсказка о блоке или существе под прицелом.'],
    ['AppleSkin', 'Интерфейс', 'Показывает сытость и насыщение от еды.'],
    ['Better Ping Display', 'Интерфейс', 'Точный пинг игроков цифрами в списке.'],
    ["Reese's Sodium Options", 'Интерфейс', 'Удобное меню настроек графики.'],
    ["Xaero's Minimap", 'Карта', 'Мини-карта в углу экрана с метками.'],
    ["Xaero's World Map", 'Карта', 'Полная карта исследованного мира.'],
    ['Waystones', 'Удобство', 'Камни телепортации между открытыми местами.'],
    ['Zoomify', 'Удобство', 'Плавное приближение по клавише.'],
    ['Mouse Tweaks', 'Удобство', 'Быстрое перекладывание предметов мышью.'],
    ['The Man From The Fog', 'Существа', 'Загадочная фигура, которая следит за игроком из тумана.'],
    ['From The Fog', 'Существа', 'Легенда о Херобрине: странные знаки и появления в мире.'],
    ['Cave Dweller', 'Существа', 'Опасное существо, охотящееся в тёмных пещерах.'],
    ['Enhanced Celestials', 'События', 'Кровавые и урожайные луны с особыми событиями ночью.'],
    ['Sound Physics Remastered', 'Звук', 'Реалистичное эхо и приглушение звука стенами.'],
    ['AmbientSounds', 'Звук', 'Живые звуки окружения: ветер, пещеры, вода.'],
    ['Oculus', 'Графика', 'Поддержка шейдеров на Forge.'],
    ['Iris Shaders', 'Графика', 'Шейдеры для мягкого света и теней.'],
    ['Corpse', 'Выживание', 'После смерти остаётся тело с вещами игрока.'],
    ['Create', 'Технологии', 'Шестерёнки, валы и конвейеры для живых механизмов.'],
    ['Mekanism', 'Технологии', 'Машины, переработка руды и энергия.'],
    ['Applied Energistics 2', 'Хранение', 'Цифровое хранилище и автокрафт.'],
    ['Storage Drawers', 'Хранение', 'Ящики, которые вмещают много предметов одного вида.'],
    ['Sophisticated Backpacks', 'Снаряжение', 'Рюкзаки с улучшениями.'],
    ['Sophisticated Core', 'Библиотека', 'Основа для модов Sophisticated.'],
    ["Iron's Spells 'n Spellbooks", 'Магия', 'Книги заклинаний, школы магии и боссы.'],
    ['Ars Nouveau', 'Магия', 'Собственные заклинания из глифов.'],
    ['The Twilight Forest', 'Измерения', 'Сумеречный лес с подземельями и боссами.'],
    ['Curios API', 'Библиотека', 'Слоты для амулетов, колец и поясов.'],
    ['GeckoLib', 'Библиотека', 'Анимации моделей для других модов.'],
    ['playerAnimator', 'Библиотека', 'Анимации игрока для модов.'],
    ["Farmer's Delight Refabricated", 'Фермерство', 'Новые культуры, кухня и блюда.'],
    ['Supplementaries', 'Декор', 'Банки, таблички, фонари и другие мелочи для дома.'],
    ['Moonlight Lib', 'Библиотека', 'Основа для Supplementaries.'],
    ['Balm', 'Библиотека', 'Общая основа для модов Waystones.'],
  ].map(([name, category, description]) => [name, { name, category, description }]),
);

// Theme → title, loader, version, description and its mods by name, in order.
const PRESETS = {
  horror: ['Туманный ужас', 'Forge', '1.20.1', 'Атмосферный хоррор: существа в тумане, кровавые луны, реалистичный звук и тяжёлая тишина пещер.',
    ['The Man From The Fog', 'From The Fog', 'Cave Dweller', 'Enhanced Celestials', 'Sound Physics Remastered', 'AmbientSounds', 'Embeddium', 'Oculus', 'Corpse', 'Just Enough Items (JEI)']],
  pvp: ['Арена без лагов', 'Fabric', '1.21.1', 'Лёгкая PvP-сборка: максимум FPS, чистый интерфейс, зум и полезная информация в бою.',
    ['Fabric API', 'Sodium', 'Lithium', 'FerriteCore', 'ImmediatelyFast', 'Entity Culling', 'Zoomify', 'AppleSkin', 'Better Ping Display', 'Dynamic FPS', 'Mod Menu']],
  tech: ['Индустрия 2.0', 'NeoForge', '1.21.1', 'Механизмы, автоматизация и цифровое хранилище: от первых шестерёнок до заводов.',
    ['Create', 'Mekanism', 'Applied Energistics 2', 'Storage Drawers', 'Sophisticated Backpacks', 'Sophisticated Core', 'Just Enough Items (JEI)', 'Jade', "Xaero's Minimap", 'Sodium']],
  magic: ['Тайные тропы', 'NeoForge', '1.21.1', 'Магия, заклинания и новые измерения для долгого приключения.',
    ["Iron's Spells 'n Spellbooks", 'Ars Nouveau', 'The Twilight Forest', 'Waystones', 'Curios API', 'GeckoLib', 'playerAnimator', 'Jade', 'Just Enough Items (JEI)', "Xaero's World Map"]],
  perf: ['Чистый FPS', 'Fabric', '1.21.1', 'Ванильный геймплей с максимальной оптимизацией для слабых и средних ПК.',
    ['Fabric API', 'Sodium', 'Lithium', 'FerriteCore', 'ModernFix', 'ImmediatelyFast', 'Entity Culling', 'More Culling', 'Dynamic FPS', 'Sodium Extra', "Reese's Sodium Options"]],
  cozy: ['Уютная долина', 'Fabric', '1.21.1', 'Неспешное выживание: фермерство, кухня, декор и красивый мир.',
    ['Fabric API', 'Sodium', 'Iris Shaders', "Farmer's Delight Refabricated", 'Supplementaries', 'Moonlight Lib', 'Waystones', 'Balm', "Xaero's Minimap", 'AppleSkin', 'Jade', 'Mouse Tweaks']],
};

export function fallbackPack(prompt) {
  const [title, loader, version, description, names] = PRESETS[themeOf(prompt)];
  // A preset is the launcher's own text and is shown in the page's language.
  return { title, description, loader, version, preset: true, mods: names.map((n, i) => ({ id: 'm' + i, ...MODS.get(n), checked: true })) };
}

export const GROUPS = [
  ['Оптимизация и ядро', ['оптимиз', 'библиот', 'ядро', 'api', 'lib', 'core', 'sodium', 'lithium', 'embeddium', 'modernfix']],
  ['Интерфейс и PvP', ['интерфейс', 'удобств', 'карт', 'pvp', 'пвп', 'hud', 'zoom']],
  ['Графика и атмосфера', ['граф', 'шейдер', 'звук', 'декор', 'атмосф', 'событ', 'iris', 'oculus']],
];
export const LAST_GROUP = 'Геймплей и контент';

export function modGroup(m) {
  const t = (String(m.category || '') + ' ' + String(m.name || '')).toLowerCase();
  return GROUPS.findIndex(([, subs]) => subs.some((x) => t.includes(x))) + 1 || 4;
}

// [{title, mods, ticked}] in order, empty groups left out.
export function groupMods(mods) {
  const names = [...GROUPS.map((g) => g[0]), LAST_GROUP];
  return names
    .map((title, i) => {
      const list = mods.filter((m) => modGroup(m) === i + 1);
      return { title, mods: list, ticked: list.filter((m) => m.checked).length };
    })
    .filter((g) => g.mods.length);
}

// A stable pseudo-size in MB from the name and the group's range: a hint of weight, not a
// download size.
const SIZE_RANGES = [[0.3, 2.4], [0.2, 1.4], [0.5, 3.8], [1.6, 12]];
export function modSize(m) {
  const name = String(m.name || '');
  let h = 0;
  for (let i = 0; i < name.length; i++) h = (Math.imul(h, 31) + name.charCodeAt(i)) >>> 0;
  const [low, high] = SIZE_RANGES[modGroup(m) - 1];
  return low + ((h % 1000) / 1000) * (high - low);
}

// The ticked mods' sizes added up, as the footer shows the number: whole from 10 MB up.
export function packWeight(mods) {
  const sum = mods.filter((m) => m.checked).reduce((a, m) => a + modSize(m), 0);
  return { mb: sum, digits: sum >= 10 ? 0 : 1 };
}

export function newInstance(result, now) {
  return { id: 'c' + now, name: result.title, version: result.loader + ' ' + result.version };
}

export function doneToast(report, title) {
  const r = report || {};
  const inst = r.installed || [];
  const deps = inst.filter((x) => x.dependency).length;
  const skipped = r.skipped || [];
  const parts = [deps ? 'Скачано модов: ' + inst.length + ', из них зависимостей: ' + deps + '.' : 'Скачано модов: ' + inst.length + '.', 'Сборка выбрана в панели запуска.'];
  if (skipped.length) parts.push('Пропущено: ' + skipped.map((x) => verbatim(x.name) + ' — ' + x.reason).join('; ') + '.');
  return { kind: skipped.length ? 'info' : 'success', title: 'Сборка «' + verbatim(title) + '» установлена', message: parts.join(' '), duration: skipped.length ? 12000 : 6000 };
}
