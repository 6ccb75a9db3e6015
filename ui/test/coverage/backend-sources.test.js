// Every Russian text the back end can send to the page has an English row. The
// C++ sources under src/ are read for string literals with Cyrillic in them;
// the launcher's own log lines (diag) never reach the page and are left out.
// A literal passes when it translates with no Russian left, or when it is one
// of the literal pieces of a pattern row (the pieces of a text put together
// from several literals and values).
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createTranslator } from '../../src/i18n/index.js';
import areas from '../../src/i18n/rows/index.js';

const CYRILLIC = /[\u0400-\u04FF]/;
const here = path.dirname(fileURLToPath(import.meta.url));
const srcRoot = path.resolve(here, '../../../src');

// Statements whose texts never reach the page: the launcher's log lines
// (diag), the instructions sent to the modpack model, and the native GTK
// dialogs, which carry their own words.
const NOT_PAGE = /(?:^|[^\w:])(?:ostrel::)?diag\s*\(|\bkSystemPrompt\b|\bgtk_\w+\s*\(/;
// The native dialogs and the window's stopped page (a GTK page, shown when the
// interface is gone) carry their own words in both languages.
const NOT_PAGE_FILES = new Set(['shell/gtk_dialogs.cpp', 'shell/stopped_page.h']);

const simpleEscapes = { n: '\n', t: '\t', r: '\r', '0': '\0', '\\': '\\', '"': '"', "'": "'", '?': '?', a: '\x07', b: '\b', f: '\f', v: '\v' };

function unescape(body) {
  return body.replace(/\\(x[0-9a-fA-F]+|u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|[0-7]{1,3}|.)/g, (all, e) => {
    if (e[0] === 'x') return String.fromCharCode(parseInt(e.slice(1), 16));
    if (e[0] === 'u' || e[0] === 'U') return String.fromCodePoint(parseInt(e.slice(1), 16));
    if (/^[0-7]+$/.test(e)) return String.fromCharCode(parseInt(e, 8));
    return simpleEscapes[e] ?? e;
  });
}

// The string literals of a C++ source, adjacent ones joined as the compiler
// joins them, each with the code of its statement before it (from the last
// ';', '{' or '}'), comments left out.
export function cppLiterals(code) {
  const out = [];
  let statement = '';
  let current = null; // the literal being joined
  let i = 0;
  const flush = () => {
    if (current) out.push(current);
    current = null;
  };
  const push = (text) => {
    if (current) current.text += text;
    else current = { text, before: statement.trimEnd() };
  };
  while (i < code.length) {
    const c = code[i];
    const next = code[i + 1];
    if (c === '/' && next === '/') {
      const end = code.indexOf('\n', i);
      i = end < 0 ? code.length : end;
      continue;
    }
    if (c === '/' && next === '*') {
      const end = code.indexOf('*/', i + 2);
      i = end < 0 ? code.length : end + 2;
      continue;
    }
    if (c === '#' && /(^|\n)[ \t]*$/.test(code.slice(Math.max(0, i - 80), i))) {
      // A preprocessor line: #include "x.h" is no text.
      let end = i;
      while (end < code.length && code[end] !== '\n') end += code[end] === '\\' ? 2 : 1;
      i = end;
      continue;
    }
    const raw = /^(?:u8|u|U|L)?R"([^()\\\s]{0,16})\(/.exec(code.slice(i, i + 24));
    if (raw && (i === 0 || !/\w/.test(code[i - 1]))) {
      const close = ')' + raw[1] + '"';
      const start = i + raw[0].length;
      const end = code.indexOf(close, start);
      push(code.slice(start, end));
      i = end + close.length;
      continue;
    }
    const prefixed = /^(?:u8|u|U|L)?"/.exec(code.slice(i, i + 3));
    if (prefixed && (i === 0 || !/\w/.test(code[i - 1]) || prefixed[0] === '"')) {
      let j = i + prefixed[0].length;
      while (j < code.length && code[j] !== '"') j += code[j] === '\\' ? 2 : 1;
      push(unescape(code.slice(i + prefixed[0].length, j)));
      i = j + 1;
      continue;
    }
    if (c === "'") {
      // A digit separator (1'000) or a character literal.
      if (i > 0 && /[0-9a-fA-F]/.test(code[i - 1]) && /[0-9a-fA-F]/.test(next || '')) {
        i += 1;
        continue;
      }
      let j = i + 1;
      while (j < code.length && code[j] !== "'") j += code[j] === '\\' ? 2 : 1;
      statement += "' '";
      i = j + 1;
      continue;
    }
    if (/\s/.test(c)) {
      i += 1;
      if (!current) statement += c;
      continue;
    }
    flush();
    if (c === ';' || c === '{' || c === '}') statement = '';
    else statement += c;
    i += 1;
  }
  flush();
  return out;
}

function sourceFiles(dir) {
  const found = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) found.push(...sourceFiles(p));
    else if (/\.(cpp|h)$/.test(e.name)) found.push(p);
  }
  return found.sort();
}

// Literals that can reach the page: every Cyrillic literal outside those statements.
export function pageLiterals(code) {
  return cppLiterals(code).filter((l) => CYRILLIC.test(l.text) && !NOT_PAGE.test(l.before));
}

// The literal pieces of every pattern row, for texts built from pieces.
function patternPieces(rowSets) {
  const pieces = new Set();
  for (const set of rowSets) {
    for (const [ru] of set.patterns || []) {
      for (const piece of ru.split(/\{\d+\}/)) if (CYRILLIC.test(piece)) pieces.add(piece);
    }
  }
  return pieces;
}

export function uncovered(literals, translate, pieces) {
  const piecesList = [...pieces];
  return literals.filter(({ text }) => {
    if (!CYRILLIC.test(translate(text))) return false;
    const core = text.trim();
    return !piecesList.some((p) => p.includes(core) || p.trim() === core);
  });
}

test('every Russian text of the back end that can reach the page has an English row', () => {
  const en = createTranslator({ lang: 'en' });
  const pieces = patternPieces(areas);
  const missing = [];
  for (const file of sourceFiles(srcRoot)) {
    const rel = path.relative(srcRoot, file).split(path.sep).join('/');
    if (NOT_PAGE_FILES.has(rel)) continue;
    for (const l of uncovered(pageLiterals(fs.readFileSync(file, 'utf8')), en.translateText, pieces)) {
      missing.push(`${rel}: ${JSON.stringify(l.text)}`);
    }
  }
  assert.deepEqual(missing, [], 'add rows to ui/src/i18n/rows/backend.js');
});

describe('the C++ literal reader', () => {
  test('strings, joined pieces, raw strings, comments, characters and digit separators', () => {
    const code = [
      '#include "core/текст.h"',
      'int n = 1\'000; char q = \'"\';',
      '// fail("в комментарии");',
      '/* "и тут" */ return fail("Не удалось " "прочитать: " + err);',
      'auto r = R"x(сырой "текст")x"; std::string e = "a\\"б\\n";',
      'diag("только в журнал: " + p);',
      'ostrel::diag(std::string("и это"));',
      'if (x) { report("в ответ"); }',
    ].join('\n');
    assert.deepEqual(
      cppLiterals(code).map((l) => l.text),
      ['Не удалось прочитать: ', 'сырой "текст"', 'a"б\n', 'только в журнал: ', 'и это', 'в ответ'],
    );
    assert.deepEqual(
      pageLiterals(code).map((l) => l.text),
      ['Не удалось прочитать: ', 'сырой "текст"', 'a"б\n', 'в ответ'],
    );
  });

  test('a literal passes by a whole row or as a piece of a pattern row', () => {
    const rows = [{ exact: { 'Готово': 'Done' }, patterns: [['Не удалось удалить {1}: {2}', 'Could not delete {1}: {2}']] }];
    const en = createTranslator({ lang: 'en', rows });
    const cases = [
      ['Готово', false],
      ['Не удалось удалить ', false],
      ['Не найдено', true],
      ['Готово, но ', true],
    ];
    const got = uncovered(cases.map(([text]) => ({ text })), en.translateText, patternPieces(rows)).map((l) => l.text);
    assert.deepEqual(got, cases.filter(([, miss]) => miss).map(([text]) => text));
  });
});
