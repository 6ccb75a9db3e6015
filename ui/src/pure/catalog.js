// Catalogue rules of the mods screen: the query sent to the source, when a search starts,
// how pages merge, how counts, tags and buttons read. No page, no bridge.
import { verbatim } from '../i18n/verbatim.js';

export const SEARCH_DELAY = 350;
export const PAGE = 20;
export const IRIS = { projectId: 'YL57xq9U', slug: 'iris', title: 'Iris Shaders' };
export const OCULUS = { projectId: 'GchcoXML', slug: 'oculus', title: 'Oculus' };

export const PLACEHOLDERS = {
  mod: 'Поиск модов: Sodium, JEI, Create…',
  modpack: 'Поиск сборок: Fabulously Optimized, Cobblemon…',
  resourcepack: 'Поиск ресурс-паков: Faithful, Fresh Animations…',
  shader: 'Поиск шейдеров: Complementary, BSL…',
};

const isPack = (type) => type === 'resourcepack' || type === 'shader';

// target: {loader, version} of the selected entry.
export function catalogQuery(s, target) {
  const t = target || { loader: '', version: '' };
  const type = s.modType || 'mod';
  let loader = '';
  if (!isPack(type)) {
    if (s.modLoader === 'inst' || !s.modLoader) loader = t.loader || '';
    else if (s.modLoader !== 'any') loader = s.modLoader;
  }
  const gameVersion = type !== 'modpack' && (s.modVer || 'inst') === 'inst' ? t.version || '' : '';
  return { source: s.modSrc === 'cf' ? 'cf' : 'mr', query: String(s.modQuery || '').trim(), projectType: type, loader, gameVersion, sort: s.modSort || 'relevance', offset: 0 };
}

const sameExceptText = (a, b) => ['source', 'projectType', 'loader', 'gameVersion', 'sort'].every((k) => a[k] === b[k]);

// 'none' for the same query, 'delay' when only the text differs, 'now' otherwise.
export function searchDecision(last, next) {
  if (!last) return 'now';
  if (sameExceptText(last, next)) return last.query === next.query ? 'none' : 'delay';
  return 'now';
}

// Compares each rendering's query with the last one searched and starts `run(query)`
// at once or after the typing pause. `forget()` makes the next check search again.
export function searchTimer(run, timers = globalThis) {
  let last = null;
  let pending = null;
  let handle = null;
  const cancel = () => {
    if (handle !== null) timers.clearTimeout(handle);
    handle = null;
    pending = null;
  };
  return {
    check(q) {
      const d = searchDecision(last, q);
      if (d === 'none') {
        cancel();
        return d;
      }
      if (d === 'delay') {
        // Renderings while the text stands still must not restart the pause.
        if (pending && pending.query === q.query) return d;
        cancel();
        pending = q;
        handle = timers.setTimeout(() => {
          handle = null;
          pending = null;
          last = q;
          run(q);
        }, SEARCH_DELAY);
        return d;
      }
      cancel();
      last = q;
      run(q);
      return d;
    },
    forget() {
      cancel();
      last = null;
    },
    get last() {
      return last;
    },
  };
}

// Each search takes a number; only the newest answer counts.
export function searchCounter() {
  let n = 0;
  return { next: () => ++n, current: (id) => id === n };
}

export function withSource(hit) {
  return { ...hit, source: hit.source || 'mr' };
}

export function mergePage(prev, page, more) {
  const hits = (page && page.hits ? page.hits : []).map(withSource);
  if (!more) return { hits, total: Number(page?.total) || 0 };
  const seen = new Set(prev.hits.map((h) => h.projectId));
  return { hits: prev.hits.concat(hits.filter((h) => !seen.has(h.projectId) && seen.add(h.projectId))), total: Number(page?.total) || 0 };
}

export const moreCount = (shown, total) => Math.max(0, Math.min(PAGE, total - shown));

const comma = (x) => x.toFixed(1).replace('.', ',');
export function fmtCount(n) {
  const v = Number(n) || 0;
  if (v >= 1e9) return comma(v / 1e9) + ' млрд';
  if (v >= 1e6) return comma(v / 1e6) + ' млн';
  if (v >= 1000) return Math.round(v / 1000) + ' тыс';
  return String(v);
}

export const LOADER_TAGS = { fabric: 'Fabric', forge: 'Forge', neoforge: 'NeoForge', quilt: 'Quilt', iris: 'Iris', optifine: 'OptiFine', canvas: 'Canvas', vanilla: 'Vanilla' };
export const CATEGORY_NAMES = {
  adventure: 'Приключения', cursed: 'Проклятое', decoration: 'Декор', economy: 'Экономика', equipment: 'Снаряжение', food: 'Еда',
  'game-mechanics': 'Механики', library: 'Библиотека', magic: 'Магия', management: 'Управление', minigame: 'Мини-игры', mobs: 'Мобы',
  optimization: 'Оптимизация', social: 'Общение', storage: 'Хранение', technology: 'Технологии', transportation: 'Транспорт', utility: 'Утилиты',
  worldgen: 'Генерация мира', challenging: 'Хардкор', combat: 'Бой', 'kitchen-sink': 'Всё и сразу', lightweight: 'Лёгкая', multiplayer: 'Мультиплеер',
  quests: 'Квесты', audio: 'Звуки', blocks: 'Блоки', 'core-shaders': 'Core-шейдеры', entities: 'Существа', environment: 'Окружение', fonts: 'Шрифты',
  gui: 'Интерфейс', items: 'Предметы', locale: 'Язык', modded: 'Для модов', models: 'Модели', realistic: 'Реализм', simplistic: 'Минимализм',
  themed: 'Тематический', tweaks: 'Твики', 'vanilla-like': 'Как в ванилле', atmosphere: 'Атмосфера', bloom: 'Свечение', cartoon: 'Мультяшный',
  'colored-lighting': 'Цветной свет', fantasy: 'Фэнтези', foliage: 'Листва', high: 'Мощный ПК', low: 'Слабый ПК', medium: 'Средний ПК',
  'path-tracing': 'Трассировка пути', pbr: 'PBR', potato: 'Очень слабый ПК', reflections: 'Отражения', screenshot: 'Для скриншотов',
  'semi-realistic': 'Полуреализм', shadows: 'Тени',
};

export function cardTags(categories) {
  const cats = [];
  const loaders = [];
  for (const c of categories || []) {
    const k = String(c).toLowerCase();
    if (Object.hasOwn(LOADER_TAGS, k)) {
      if (!loaders.includes(LOADER_TAGS[k])) loaders.push(LOADER_TAGS[k]);
    } else if (cats.length < 3) cats.push(Object.hasOwn(CATEGORY_NAMES, k) ? CATEGORY_NAMES[k] : String(c));
  }
  return { cats, loaders };
}

export const MODRINTH_SITE = 'https://modrinth.com';
// `site`: the Modrinth web address the back end uses.
export function pageUrl(hit, site = MODRINTH_SITE) {
  if (hit.source === 'cf') return hit.pageUrl || '';
  return (site || MODRINTH_SITE) + '/' + (hit.projectType || 'mod') + '/' + (hit.slug || hit.projectId);
}
export const siteDomain = (hit) => (hit.source === 'cf' ? 'curseforge.com' : 'modrinth.com');

export const hitKey = (hit) => (hit.source === 'cf' ? 'cf:' + hit.projectId : hit.projectId);

// The recorded file of a hit in one instance's map, also under the older "mr-" + slug key.
export function installedKey(map, hit) {
  const m = map || {};
  const k = hitKey(hit);
  if (Object.hasOwn(m, k)) return k;
  if (hit.source !== 'cf' && hit.slug && Object.hasOwn(m, 'mr-' + hit.slug)) return 'mr-' + hit.slug;
  return '';
}

// Moves an entry to a renamed file or drops it (file empty); answers a new map.
export function renameInstalled(map, oldFile, newFile) {
  const out = {};
  for (const [k, f] of Object.entries(map || {})) {
    if (f !== oldFile) out[k] = f;
    else if (newFile) out[k] = newFile;
  }
  return out;
}

// The card button: {label, act: 'remove'|'site'|'install'|'busy'}.
export function hitButton(hit, { installed, busy }) {
  if (busy) return { label: typeof busy === 'string' ? busy : 'Установка…', act: 'busy' };
  if (installed && hit.projectType !== 'modpack') return { label: 'Установлен ✓', act: 'remove' };
  if (hit.source === 'cf' && hit.allowDistribution === false) return { label: 'Открыть на CurseForge', act: 'site' };
  return { label: hit.projectType === 'modpack' ? 'Создать установку' : 'Установить', act: 'install' };
}

export function byline(hit) {
  if (hit.author) return 'от ' + verbatim(hit.author);
  return hit.source === 'cf' ? 'CurseForge' : 'Modrinth';
}

export function resultNote(type, target, install, versionText) {
  if (type === 'modpack') return { text: 'Сборка станет новой установкой со своим загрузчиком и версией', warn: false };
  if (type === 'mod' && !target.loader) return { text: '«' + install + '» — ванильная установка: моды ставятся только в установки с Fabric, Forge или NeoForge', warn: true };
  return { text: 'Ставится в «' + install + '» · ' + versionText, warn: false };
}

// What a mod install reports, as {file, toast} or {error}.
export function modInstallOutcome(report, title, install) {
  const r = report || {};
  const mine = (r.installed || []).find((x) => !x.dependency);
  if (!mine) {
    const why = (r.skipped || [])[0]?.reason || 'не найден';
    return { error: { kind: 'error', title: 'Мод не установлен', message: verbatim(title) + ': ' + why + '.' } };
  }
  const deps = (r.installed || []).filter((x) => x.dependency).map((x) => verbatim(x.file));
  const skipped = r.skipped || [];
  let message = verbatim(mine.file);
  if (deps.length) message += ' + зависимости: ' + deps.join(', ');
  if (skipped.length) message += '. Не установлено: ' + skipped.map((x) => verbatim(x.name) + ' — ' + x.reason).join('; ');
  return { file: mine.file, toast: { kind: skipped.length ? 'info' : 'success', title: verbatim(title) + ' → «' + install + '»', message } };
}

export function cfFailure(err, title) {
  const text = String(err?.message ?? err ?? '');
  if (err?.kind !== 'blocked') return { kind: 'error', title: verbatim(title) + ' не установлен', message: text };
  return { kind: 'info', title: verbatim(title) + ': только с сайта CurseForge', message: text + '. Скачайте файл на сайте и положите его в папку установки.', duration: 9000, site: true };
}

export const packHint = (kind) => (kind === 'shader' ? 'Включите его во вкладке «Установленные → Шейдеры».' : 'Включите его во вкладке «Установленные → Ресурс-паки».');
export const packWord = (kind) => (kind === 'shader' ? 'Шейдер' : 'Ресурс-пак');
