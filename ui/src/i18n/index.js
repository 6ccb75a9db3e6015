// The interface is written in Russian; English is produced by translating each
// text on its way to the screen. The language is read once per page load.
import areas from './rows/index.js';
import { dateFormat } from './formats.js';
import { hideData, isMarked, restoreData, unmark } from './verbatim.js';

const CYRILLIC = /[\u0400-\u04FF]/;
const BOUNDARY = /[.!?…]\s|\n| · /;
const CACHE_LIMIT = 5000;
const PATTERN_TEXT_LIMIT = 4000;
const LEVELS = [
  null,
  /( · |(?<=[.!?…])\s+|\r?\n)/,
  /( — )/,
  /(, |: )/,
];

export const hasCyrillic = (text) => CYRILLIC.test(text);

// The trimmed variant a row also serves under.
export function trimVariant(text) {
  return text.replace(/^[\s·,]+/, '').replace(/[\s,:]+$/, '');
}

const escapeRe = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

function compilePattern(source, english, order) {
  const parts = source.split(/\{(\d+)\}/);
  const literals = [];
  const numbers = [];
  for (let i = 0; i < parts.length; i++) {
    if (i % 2 === 0) literals.push(parts[i]);
    else numbers.push(Number(parts[i]));
  }
  const re = new RegExp('^' + literals.map(escapeRe).join('([\\s\\S]*?)') + '$');
  const literal = literals.join('');
  return {
    source,
    english,
    order,
    numbers,
    re,
    // Pieces to find in order before the expression runs: lazy captures
    // backtrack badly on long texts that cannot match anyway.
    pieces: literals.filter((p) => p !== ''),
    first: literals[0],
    last: literals[literals.length - 1],
    weight: literal.length,
    crossesBoundary: BOUNDARY.test(literals.join('X')),
  };
}

function piecesInOrder(m, text) {
  if (!text.startsWith(m.first) || !text.endsWith(m.last)) return false;
  let at = 0;
  for (const p of m.pieces) {
    const i = text.indexOf(p, at);
    if (i < 0) return false;
    at = i + p.length;
  }
  return true;
}

export function buildTables(rowSets) {
  const exact = new Map();
  const contexts = new Map();
  const variants = [];
  const patternRows = [];
  for (const set of rowSets) {
    for (const [ru, en] of Object.entries(set.exact || {})) {
      if (!exact.has(ru)) exact.set(ru, en);
      const v = trimVariant(ru);
      if (v !== ru && v !== '') variants.push([v, trimVariant(en)]);
    }
    for (const [ru, en] of set.patterns || []) patternRows.push([ru, en]);
    for (const [name, texts] of Object.entries(set.contexts || {})) {
      const m = contexts.get(name) || contexts.set(name, new Map()).get(name);
      for (const [ru, en] of Object.entries(texts)) if (!m.has(ru)) m.set(ru, en);
    }
  }
  // Whole rows come before derived variants, so a row is never shadowed by
  // another row's trimmed form.
  for (const [v, en] of variants) if (!exact.has(v)) exact.set(v, en);

  const seen = new Set();
  const patterns = [];
  const addPattern = (ru, en) => {
    if (seen.has(ru)) return;
    seen.add(ru);
    patterns.push(compilePattern(ru, en, patterns.length));
  };
  for (const [ru, en] of patternRows) addPattern(ru, en);
  for (const [ru, en] of patternRows) {
    const v = trimVariant(ru);
    if (v !== ru && v !== '') addPattern(v, trimVariant(en));
  }
  patterns.sort((a, b) => b.weight - a.weight || a.order - b.order);
  // A pattern whose source starts with a literal can only match texts that start
  // with its first character: each text tries only its own bucket, in weight order.
  const open = patterns.filter((p) => p.first === '');
  const byChar = new Map();
  for (const c of new Set(patterns.map((p) => p.first.charAt(0)).filter(Boolean))) {
    byChar.set(c, patterns.filter((p) => p.first === '' || p.first.charAt(0) === c));
  }
  const candidates = (text) => byChar.get(text.charAt(0)) || open;
  return { exact, patterns, candidates, contexts };
}

export function createTranslator({ lang: language = 'ru', rows = areas } = {}) {
  const english = language === 'en';
  let tables = null;
  const cache = new Map();
  const table = () => (tables ||= buildTables(rows));

  // Data spans stand as tokens while the words around them are translated.
  function translateText(text) {
    if (typeof text !== 'string') return text;
    if (!isMarked(text)) return english ? translateWords(text) : text;
    if (!english) return unmark(text);
    const { words, spans } = hideData(text);
    return restoreData(translateWords(words), spans);
  }

  // English names sit between curly quotes, whatever the Russian text used.
  const quoteNames = (text) => (text.includes('«') ? text.replace(/«([^«»]*)»/g, '“$1”') : text);

  function translateWords(text) {
    if (!CYRILLIC.test(text)) return quoteNames(text);
    const hit = cache.get(text);
    if (hit !== undefined) return hit;
    const m = /^(\s*)([\s\S]*?)(\s*)$/.exec(text);
    const core = m[2];
    const result = lookup(core) ?? peel(core) ?? split(core, 1);
    const answer = quoteNames(result == null ? text : m[1] + result + m[3]);
    if (cache.size > CACHE_LIMIT) cache.clear();
    cache.set(text, answer);
    return answer;
  }

  function lookup(text) {
    const { exact, candidates } = table();
    const direct = exact.get(text);
    if (direct !== undefined) return direct;
    if (text.length <= PATTERN_TEXT_LIMIT) {
      // A short pattern ("Запуск {1} · {2}%") also matches a label that has a row of
      // its own ("Запуск игры…" and its share): the heaviest match whose captures all
      // come out English wins, so no half-Russian label is made while a whole one
      // exists. Only when none does is the heaviest match taken as it is.
      let partial = null;
      for (const p of candidates(text)) {
        if (!piecesInOrder(p, text)) continue;
        const got = p.re.exec(text);
        if (!got) continue;
        const captured = got.slice(1);
        if (!p.crossesBoundary && captured.some((c) => BOUNDARY.test(c))) continue;
        const byNumber = new Map();
        let whole = true;
        p.numbers.forEach((n, i) => {
          const en = translateWords(captured[i]);
          if (CYRILLIC.test(en)) whole = false;
          byNumber.set(n, en);
        });
        const answer = p.english.replace(/\{(\d+)\}/g, (_, n) => byNumber.get(Number(n)) ?? '');
        if (whole) return answer;
        partial ??= answer;
      }
      if (partial != null) return partial;
    }
    const nw = /^(\d[\d .,]*?)\s+([\u0400-\u04FF]+)$/.exec(text);
    if (nw && exact.has(nw[2])) return nw[1] + ' ' + exact.get(nw[2]);
    return null;
  }

  function peel(text) {
    if (text.length >= 2 && text.startsWith('«') && text.endsWith('»')) {
      return '“' + translateWords(text.slice(1, -1)) + '”';
    }
    const lead = /^[(·—\s]*/.exec(text)[0];
    const rest = text.slice(lead.length);
    const trail = /[).,:;!?…\s]*$/.exec(rest)[0];
    const middle = rest.slice(0, rest.length - trail.length);
    if ((!lead && !trail) || !middle) return null;
    const got = lookup(middle);
    return got == null ? null : lead + got + trail;
  }

  function split(text, level) {
    if (level >= LEVELS.length) return null;
    const parts = text.split(LEVELS[level]);
    if (parts.length < 3) return split(text, level + 1);
    let changed = false;
    for (let i = 0; i < parts.length; i += 2) {
      const piece = parts[i];
      if (!CYRILLIC.test(piece)) continue;
      const got = lookup(piece) ?? peel(piece) ?? split(piece, level + 1);
      if (got != null) {
        parts[i] = got;
        changed = true;
      }
    }
    return changed ? parts.join('') : null;
  }

  // One Russian word may mean two things ("Обновить": refresh a feed, update a mod): a
  // caller names its place, and that place's row wins over the common one.
  function translateIn(context, text) {
    if (!english || typeof text !== 'string' || !CYRILLIC.test(text)) return translateText(text);
    const own = table().contexts.get(context)?.get(text);
    return own === undefined ? translateText(text) : own;
  }

  const TREE_ATTRS = ['aria-label', 'placeholder', 'title', 'alt'];

  function translateTree(root) {
    if (!english || !root) return;
    const doc = root.ownerDocument || root;
    const walker = doc.createTreeWalker(root, 4 /* NodeFilter.SHOW_TEXT */);
    const texts = [];
    for (let n = walker.nextNode(); n; n = walker.nextNode()) texts.push(n);
    for (const n of texts) if (CYRILLIC.test(n.data) || isMarked(n.data)) n.data = translateText(n.data);
    const els = [root, ...(root.querySelectorAll ? root.querySelectorAll('*') : [])];
    for (const el of els) {
      if (!el.getAttribute) continue;
      for (const a of TREE_ATTRS) {
        const v = el.getAttribute(a);
        if (v && (CYRILLIC.test(v) || isMarked(v))) el.setAttribute(a, translateText(v));
      }
    }
  }

  // The Russian form that fits the count; English counts one and many. It stays
  // Russian here: the text it goes into is translated where it is shown, so a
  // sentence's row meets the word it was written with.
  function plural(n, one, few, many) {
    if (english) return Math.abs(n) === 1 ? one : many;
    const m10 = n % 10;
    const m100 = n % 100;
    if (m10 === 1 && m100 !== 11) return one;
    if (m10 >= 2 && m10 <= 4 && (m100 < 12 || m100 > 14)) return few;
    return many;
  }

  function formatDecimal(x, digits = 1) {
    const s = Number(x).toFixed(digits);
    return english ? s : s.replace('.', ',');
  }

  const locale = english ? 'en-US' : 'ru-RU';
  const time = (d) => dateFormat(locale, { hour: '2-digit', minute: '2-digit' }).format(d);
  const midnight = (d) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

  function fmtWhen(ms, now = Date.now()) {
    const d = new Date(ms);
    const days = Math.round((midnight(new Date(now)) - midnight(d)) / 86400000);
    if (days <= 0) return 'сегодня, ' + time(d);
    if (days === 1) return 'вчера, ' + time(d);
    return dateFormat(locale).format(d) + ', ' + time(d);
  }

  function fmtAgo(ms, now = Date.now()) {
    if (ms == null || ms === '' || Number.isNaN(Number(ms))) return 'неизвестно';
    const d = (now - Number(ms)) / 86400000;
    if (d < 1) return 'сегодня';
    if (d < 2) return 'вчера';
    if (d < 7) {
      const n = Math.floor(d);
      return n + ' ' + plural(n, 'день', 'дня', 'дней') + ' назад';
    }
    return dateFormat(locale).format(new Date(Number(ms)));
  }

  function fmtBytes(n) {
    if (n >= 1e9) return formatDecimal(n / 1e9) + ' ГБ';
    if (n >= 1e6) return Math.round(n / 1e6) + ' МБ';
    return Math.max(1, Math.round(n / 1e3)) + ' КБ';
  }

  function fmtPlayTime(seconds) {
    if (seconds < 3600) return Math.max(1, Math.round(seconds / 60)) + ' мин';
    return formatDecimal(seconds / 3600, seconds < 36000 ? 1 : 0) + ' ч';
  }

  return {
    lang: english ? 'en' : 'ru',
    dateLocale: locale,
    cache,
    translateText,
    translateIn,
    translateTree,
    plural,
    formatDecimal,
    fmtWhen,
    fmtAgo,
    fmtBytes,
    fmtPlayTime,
  };
}

const STORE_KEY = 'ostrel.lang';

export function readLang(storage) {
  try {
    return storage && storage.getItem(STORE_KEY) === 'en' ? 'en' : 'ru';
  } catch {
    return 'ru';
  }
}

function pageStorage() {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

const current = createTranslator({ lang: readLang(pageStorage()) });

export const lang = () => current.lang;
export const dateLocale = () => current.dateLocale;
export const translateText = current.translateText;
export const translateIn = current.translateIn;
export const translateTree = current.translateTree;
export const plural = current.plural;
export const formatDecimal = current.formatDecimal;
export const fmtWhen = (ms) => current.fmtWhen(ms);
export const fmtAgo = (ms) => current.fmtAgo(ms);
export const fmtBytes = current.fmtBytes;
export const fmtPlayTime = current.fmtPlayTime;

// A language change reloads the page: texts are translated once when the
// template is compiled, so nothing on screen could follow a switch in place.
export function setLang(code, { storage = pageStorage(), reload = () => globalThis.location.reload() } = {}) {
  const next = code === 'en' ? 'en' : 'ru';
  if (next === current.lang) return;
  try {
    storage.setItem(STORE_KEY, next);
  } catch {
    // the page comes back in whatever language could be read
  }
  reload();
}
