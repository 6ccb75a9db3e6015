import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { allTexts, untranslated, scriptLiterals, lintTemplate, templateTexts, countsWithoutPlural } from '../../tools/texts.mjs';
import { pageRows } from '../../src/i18n/rows/index.js';
import { partialFiles } from '../../tools/sources.mjs';
import { createTranslator } from '../../src/i18n/index.js';

test('every Russian text of the template and the scripts has an English row', () => {
  const en = createTranslator({ lang: 'en' });
  const texts = allTexts();
  assert.ok(texts.length > 0);
  const missing = untranslated(texts, en.translateText);
  assert.deepEqual(
    missing.map((t) => `${t.where}: ${JSON.stringify(t.text)} -> ${JSON.stringify(en.translateText(t.text))}`),
    [],
    'add rows to the screen\'s <screen>.rows.js or to ui/src/i18n/rows/<area>.js (node tools/texts.mjs lists them)',
  );
});

test('every counted noun in the page\'s rows comes from the plural helper', () => {
  assert.deepEqual(countsWithoutPlural(pageRows), [], 'write the count with plural() and a row for each form (node tools/texts.mjs --plural lists them)');
});

describe('the plural check', () => {
  const cases = [
    ['a fixed form is flagged', { patterns: [['{1} строк скопировано.', '{1} lines copied.']] }, ['{1} строк скопировано.']],
    ['the helper\'s forms pass', { patterns: [['{1} строка скопирована.', '{1} line copied.'], ['{1} строки скопированы.', '{1} lines copied.'], ['{1} строк скопировано.', '{1} lines copied.']] }, []],
    ['two distinct forms pass', { patterns: [['Уведомления: {1} новое', 'x'], ['Уведомления: {1} новых', 'x']] }, []],
    ['forms of another sentence do not count', { patterns: [['Уведомления: {1} новых', 'x'], ['Письма: {1} новое', 'x']] }, ['Уведомления: {1} новых', 'Письма: {1} новое']],
    ['a template placeholder counts too', { exact: { '{{n}} файлов': 'x' } }, ['{{n}} файлов']],
    ['units, prepositions and verbs are not counted', { patterns: [['{1} ГБ', 'x'], ['{1} из {2}', 'x'], ['{1} удалён.', 'x']] }, []],
    ['a fixed number needs no helper', { exact: { 'Код действует 15 минут.': 'x' } }, []],
  ];
  for (const [name, rows, want] of cases) test(name, () => assert.deepEqual(countsWithoutPlural([rows]), want));
});

test('no bare sc-for or sc-if inside select, optgroup or a table part in the partials', () => {
  const problems = partialFiles().flatMap((f) => lintTemplate(fs.readFileSync(f, 'utf8'), path.basename(f)));
  assert.deepEqual(problems, []);
});

describe('the collectors', () => {
  test('script literals: strings, template pieces, comments and regular expressions', () => {
    const code = [
      "const a = 'Привет'; // 'Комментарий'",
      '/* "Тоже комментарий" */ const b = "Мир\\n" + x / 2 + \'/не регулярное/\';',
      'const re = /[а-я]+/g; const c = `Скачано ${n} из ${total(\'МБ\')}`;',
      "return /«(.*)»/.test(s) ? 'Да' : 'Нет';",
    ].join('\n');
    assert.deepEqual(scriptLiterals(code), ['Привет', 'Мир\n', '/не регулярное/', 'МБ', 'Скачано X из X', 'Да', 'Нет']);
  });

  test('template texts are collapsed and the five attributes collected, class not', () => {
    const got = templateTexts('<x-dc><p class="Класс" title="Заголовок">\n   Первая\n   строка\n</p><input placeholder="Поиск"><img alt="Рисунок"><b aria-valuetext="{{v}} из 5">x</b></x-dc>');
    assert.deepEqual(got.map((t) => t.text), ['Заголовок', 'Первая строка', 'Поиск', 'Рисунок', '{{v}} из 5']);
  });

  const lintCases = [
    ['bare loop in select', '<select><sc-for list="{{a}}"><option>x</option></sc-for></select>', 1],
    ['bare condition in optgroup option', '<select><optgroup><option><sc-if value="{{a}}">x</sc-if></option></optgroup></select>', 1],
    ['bare loop in tbody', '<table><tbody><sc-for list="{{r}}"><tr><td>1</td></tr></sc-for></tbody></table>', 1],
    ['bare condition in tr', '<table><tr><sc-if value="{{a}}"><td>1</td></sc-if></tr></table>', 1],
    ['inside a cell is fine', '<table><tr><td><sc-if value="{{a}}">1</sc-if></td></tr></table>', 0],
    ['template form is fine', '<select><template is="sc-for" list="{{a}}"><option>x</option></template></select>', 0],
    ['after the select closes is fine', '<select><option>x</option></select><sc-for list="{{a}}">y</sc-for>', 0],
    ['divs are fine', '<div><sc-for list="{{a}}"><sc-if value="{{b}}"><br><img src="x"></sc-if></sc-for></div>', 0],
  ];
  for (const [name, text, count] of lintCases) {
    test(`lint: ${name}`, () => assert.equal(lintTemplate(text).length, count, lintTemplate(text).join('\n')));
  }
});
