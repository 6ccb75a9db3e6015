// Every Russian text the interface can show: the template's texts and translated
// attributes, and the Cyrillic string literals of ui/src. The coverage tests
// require each to translate to English with no Cyrillic left; run this file to
// list the ones still missing a row, and then the rows, the back end's included,
// that count a noun in one fixed form:  node tools/texts.mjs [--all] [--lint] [--plural]
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { Window } from 'happy-dom';
import { joinTemplate, srcDir } from './sources.mjs';
import { collapseText } from '../src/dc-runtime/compile.js';

const CYRILLIC = /[\u0400-\u04FF]/;
const TRANSLATED = ['aria-label', 'placeholder', 'title', 'alt', 'aria-valuetext'];

// Texts that are never translated (the language list's own names).
export const ALLOWED = new Set(['Русский']);

export function templateTexts(text = joinTemplate()) {
  const win = new Window();
  const doc = new win.DOMParser().parseFromString(text, 'text/html');
  const out = [];
  const walk = (node) => {
    for (const n of node.childNodes) {
      if (n.nodeType === 3) {
        const t = collapseText(n.data);
        if (CYRILLIC.test(t) && n.parentNode?.localName !== 'style') out.push({ text: t, where: 'template' });
      } else if (n.nodeType === 1) {
        for (const a of TRANSLATED) {
          const v = n.getAttribute(a);
          if (v && CYRILLIC.test(v)) out.push({ text: v, where: `template [${a}]` });
        }
        walk(n.localName === 'template' && n.content ? n.content : n);
      }
    }
  };
  walk(doc);
  win.happyDOM.close();
  return out;
}

// String literals of a script, with each ${…} of a template literal standing as
// one short Latin value, as it would on screen.
export function scriptLiterals(code) {
  const out = [];
  let i = 0;
  let last = ''; // last significant character, to tell a regular expression from a division
  const n = code.length;
  const readString = (q) => {
    let s = '';
    i++;
    while (i < n && code[i] !== q) {
      if (code[i] === '\\') {
        const c = code[i + 1];
        s += c === 'n' ? '\n' : c === 't' ? '\t' : c;
        i += 2;
      } else s += code[i++];
    }
    i++;
    return s;
  };
  const readTemplate = () => {
    let s = '';
    i++;
    while (i < n && code[i] !== '`') {
      if (code[i] === '\\') {
        const c = code[i + 1];
        s += c === 'n' ? '\n' : c === 't' ? '\t' : c;
        i += 2;
      } else if (code[i] === '$' && code[i + 1] === '{') {
        i += 2;
        let depth = 1;
        while (i < n && depth) {
          const c = code[i];
          if (c === '{') depth++;
          else if (c === '}') depth--;
          else if (c === '`') {
            const inner = readTemplate();
            if (CYRILLIC.test(inner)) out.push(inner);
            continue;
          } else if (c === '"' || c === "'") {
            const inner = readString(c);
            if (CYRILLIC.test(inner)) out.push(inner);
            continue;
          }
          i++;
        }
        s += 'X';
      } else s += code[i++];
    }
    i++;
    return s;
  };
  while (i < n) {
    const c = code[i];
    if (c === '/' && code[i + 1] === '/') {
      while (i < n && code[i] !== '\n') i++;
    } else if (c === '/' && code[i + 1] === '*') {
      i = code.indexOf('*/', i + 2);
      i = i < 0 ? n : i + 2;
    } else if (c === '"' || c === "'") {
      const s = readString(c);
      if (CYRILLIC.test(s)) out.push(s);
      last = 'a';
    } else if (c === '`') {
      const s = readTemplate();
      if (CYRILLIC.test(s)) out.push(s);
      last = 'a';
    } else if (c === '/' && (last === '' || '(,=:[!&|?{};+-*%<>~^'.includes(last))) {
      // a regular expression literal
      i++;
      let cls = false;
      while (i < n && (cls || code[i] !== '/')) {
        if (code[i] === '\\') i++;
        else if (code[i] === '[') cls = true;
        else if (code[i] === ']') cls = false;
        else if (code[i] === '\n') break;
        i++;
      }
      i++;
      while (/[a-z]/.test(code[i] || '')) i++;
      last = 'a';
    } else {
      if (!/\s/.test(c)) last = c;
      // a keyword before a slash starts an expression
      if (/[a-z]/.test(c)) {
        const m = /^[A-Za-z_$][\w$]*/.exec(code.slice(i, i + 20));
        if (m) {
          i += m[0].length;
          last = /^(return|typeof|case|in|of|void|delete|throw|new|else|do|yield|await)$/.test(m[0]) ? '(' : 'a';
          continue;
        }
      }
      i++;
    }
  }
  return out;
}

function scriptFiles(dir = srcDir) {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) {
      // the translation rows (there and in the screens' <screen>.rows.js) hold the sources themselves
      if (p === path.join(srcDir, 'i18n', 'rows')) continue;
      out.push(...scriptFiles(p));
    } else if (/\.(m?js)$/.test(e.name) && !/\.rows\.js$/.test(e.name)) out.push(p);
  }
  return out.sort();
}

export function sourceTexts(files = scriptFiles()) {
  const out = [];
  for (const f of files) {
    for (const text of scriptLiterals(fs.readFileSync(f, 'utf8'))) out.push({ text, where: path.relative(srcDir, f) });
  }
  return out;
}

export function allTexts() {
  const seen = new Map();
  for (const t of [...templateTexts(), ...sourceTexts()]) if (!seen.has(t.text)) seen.set(t.text, t);
  return [...seen.values()].filter((t) => !ALLOWED.has(t.text));
}

// Texts whose English still holds a Cyrillic letter.
export function untranslated(texts, translateText) {
  return texts.filter((t) => CYRILLIC.test(translateText(t.text)));
}

const CONTROL = /^(sc-for|sc-if)$/;
const SELECT_PARTS = new Set(['select', 'optgroup']);
const TABLE_PARTS = new Set(['table', 'thead', 'tbody', 'tfoot', 'tr', 'colgroup']);
const VOID = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source', 'track', 'wbr']);

// A bare sc-for or sc-if inside a select, an optgroup or a table part is
// dropped or moved by the HTML parser (WebKitGTK and Chromium differ); there
// the template must write <template is="sc-for">. Read from the text, since a
// parser would already have moved them.
export function lintTemplate(text, file = 'template') {
  const problems = [];
  const stack = [];
  const tag = /<!--[\s\S]*?-->|<(\/?)([a-zA-Z][\w-]*)((?:[^>"']|"[^"]*"|'[^']*')*)>/g;
  for (const m of text.matchAll(tag)) {
    if (!m[2]) continue;
    const name = m[2].toLowerCase();
    const line = text.slice(0, m.index).split('\n').length;
    if (m[1]) {
      const at = stack.lastIndexOf(name);
      if (at >= 0) stack.length = at;
      continue;
    }
    if (CONTROL.test(name)) {
      const inSelect = stack.some((s) => SELECT_PARTS.has(s));
      const parent = [...stack].reverse().find((s) => !CONTROL.test(s) && s !== 'template');
      if (inSelect || TABLE_PARTS.has(parent)) {
        problems.push(`${file}:${line}: bare <${name}> inside <${inSelect ? stack.find((s) => SELECT_PARTS.has(s)) : parent}>; write <template is="${name}">`);
      }
    }
    if (!VOID.has(name) && !/\/\s*$/.test(m[3])) stack.push(name);
  }
  return problems;
}

// Words a placeholder may stand before without the plural helper: units, and
// words that do not count what the number counts (prepositions, and the verbs and
// participles that follow a name: "сервер {1} закрыл соединение").
export const UNCOUNTED = new Set([
  'ГБ', 'КБ', 'МБ', 'мин', 'мс', 'с', 'ч', 'тыс', 'млн', 'млрд',
  'в', 'и', 'из', 'или', 'для', 'до', 'от', 'вместо', 'не', 'нет', 'назад',
  'автоматически', 'выбрана', 'недоступна', 'нужна', 'обновлён', 'работает', 'скачается', 'удалён', 'установки', 'экспортирована',
  'закрыл', 'закрыта', 'завершился', 'использует', 'ответил', 'прервалось', 'сжата', 'скачана', 'скачивается',
]);

const COUNTED = /(\{\d+\}|\{\{[^}]*\}\})\s+([\u0400-\u04FF]+)/g;
const ONE = /(?<![\d.,])1\s+([\u0400-\u04FF]+)/g;

// The words before a count agree with it too ("получен 1 байт", "получено
// 5 байт"): rows meet when those words share their first three letters.
const stems = (text) => text.replace(/[\u0400-\u04FF]+/g, (w) => w.slice(0, 3));

// Rows where a placeholder stands before a noun that only one row spells: a text
// the plural helper makes has a row for each form of its noun ("{1} строка
// скопирована.", "{1} строки скопированы.", "{1} строк скопировано."), one written
// with a fixed form has a single row, and reads "1 строк" on the screen. Rows
// meet as forms of one noun when the text before the noun and the noun's first
// three letters agree. With `singular`, for the back end's rows, whose one form
// also follows 21: each noun also needs a row with the count written as 1, the
// only place its English can read singular.
export function countsWithoutPlural(rowSets, { singular = false } = {}) {
  const groups = new Map();
  const ones = new Set();
  for (const set of rowSets) {
    const sources = [
      ...Object.keys(set.exact || {}),
      ...(set.patterns || []).map(([ru]) => ru),
      ...Object.values(set.contexts || {}).flatMap((texts) => Object.keys(texts)),
    ];
    for (const ru of new Set(sources)) {
      for (const m of ru.matchAll(COUNTED)) {
        const word = m[2];
        if (UNCOUNTED.has(word)) continue;
        const key = stems(ru.slice(0, m.index)) + '#|' + word.slice(0, 3);
        const g = groups.get(key) || groups.set(key, { rows: new Set(), words: new Set() }).get(key);
        g.rows.add(ru);
        g.words.add(word);
      }
      for (const m of ru.matchAll(ONE)) ones.add(stems(ru.slice(0, m.index)) + '#|' + m[1].slice(0, 3));
    }
  }
  // A row with the count as 1 meets a group whose text before the count has
  // the same stems once its other placeholders are set aside.
  const bare = (key) => key.replace(/\{\d+\}|\{\{[^}]*\}\}/g, '{}');
  const singulars = new Set([...ones].map(bare));
  return [...groups.entries()]
    .filter(([key, g]) => g.words.size < 2 || (singular && !singulars.has(bare(key))))
    .flatMap(([, g]) => [...g.rows]);
}

if (import.meta.url === pathToFileURL(process.argv[1] || '').href) {
  const args = new Set(process.argv.slice(2));
  const { createTranslator } = await import('../src/i18n/index.js');
  const { partialFiles } = await import('./sources.mjs');
  if (args.has('--lint')) {
    const problems = partialFiles().flatMap((f) => lintTemplate(fs.readFileSync(f, 'utf8'), path.basename(f)));
    for (const p of problems) console.log(p);
    process.exit(problems.length ? 1 : 0);
  }
  const pluralMisses = async () => {
    const { pageRows } = await import('../src/i18n/rows/index.js');
    const { default: backend } = await import('../src/i18n/rows/backend.js');
    return [...countsWithoutPlural(pageRows), ...countsWithoutPlural([backend], { singular: true })];
  };
  if (args.has('--plural')) {
    const rows = await pluralMisses();
    for (const r of rows) console.log(JSON.stringify(r));
    console.error(`${rows.length} rows with a count and a fixed noun form`);
    process.exit(rows.length ? 1 : 0);
  }
  const en = createTranslator({ lang: 'en' });
  const texts = allTexts();
  const list = args.has('--all') ? texts : untranslated(texts, en.translateText);
  for (const t of list) console.log(`${t.where}\t${JSON.stringify(t.text)}\t${JSON.stringify(en.translateText(t.text))}`);
  console.error(`${list.length} of ${texts.length} texts${args.has('--all') ? '' : ' without a full English row'}`);
  const plural = await pluralMisses();
  for (const r of plural) console.log(`plural\t${JSON.stringify(r)}`);
  console.error(`${plural.length} rows with a count and a fixed noun form`);
}
