// The back end's counted texts, written as the program writes them (the noun in
// the Russian form its number asks for), read right in English through the real
// rows: singular for 1, plural for every other count, 21 included.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createTranslator } from '../../src/i18n/index.js';
import backend from '../../src/i18n/rows/backend.js';
import { countsWithoutPlural } from '../../tools/texts.mjs';

const en = createTranslator({ lang: 'en' });
const ru = createTranslator({ lang: 'ru' });
const COUNTS = [1, 2, 5, 11, 21];
const bytes = (n) => `${n} ${ru.plural(n, 'байт', 'байта', 'байт')}`;
const bytesAfter = (n) => `${n} ${ru.plural(n, 'байта', 'байт', 'байт')}`;
const enBytes = (n) => `${n} ${n === 1 ? 'byte' : 'bytes'}`;

// [what, Russian text for n, English text for n]
const texts = [
  ['size mismatch', (n) => `${ru.plural(n, 'получен', 'получено', 'получено')} ${bytes(n)} вместо 500`, (n) => `received ${enBytes(n)} instead of 500`],
  ['download wrapped around the mismatch', (n) => `Не удалось скачать https://x.test/a.jar: ${ru.plural(n, 'получен', 'получено', 'получено')} ${bytes(n)} вместо 500`,
    (n) => `Could not download https://x.test/a.jar: received ${enBytes(n)} instead of 500`],
  ['stalled download', (n) => `загрузка остановилась: меньше ${bytesAfter(n)}/с дольше 30 с`, (n) => `the download stalled: less than ${enBytes(n)}/s for more than 30 s`],
  ['key file size', (n) => `размер ${bytes(n)}, а ключ — это 64 шестнадцатеричные цифры`, (n) => `the size is ${enBytes(n)}, but the key is 64 hexadecimal digits`],
  ['answer too large', (n) => `ответ больше ${bytesAfter(n)}`, (n) => `the answer is larger than ${enBytes(n)}`],
  ['file too large after its path', (n) => `/home/a/b.json: файл больше ${bytesAfter(n)}`, (n) => `/home/a/b.json: the file is larger than ${enBytes(n)}`],
  ['overrides too large', (n) => `Файлы overrides занимают больше ${bytesAfter(n)} — распаковка остановлена`, (n) => `The overrides take more than ${enBytes(n)} — unpacking stopped`],
  ['no room for the overrides', (n) => `Недостаточно места на диске: файлам overrides нужно ${bytes(n)}, свободно 7`, (n) => `Not enough disk space: the overrides files need ${enBytes(n)}, 7 are free`],
  ['archive entry too large', (n) => `modrinth.index.json: больше ${bytesAfter(n)}`, (n) => `modrinth.index.json: more than ${enBytes(n)}`],
  ['gzip past its bound', (n) => `gzip: больше ${bytesAfter(n)} после распаковки`, (n) => `gzip: more than ${enBytes(n)} after unpacking`],
  ['world archive too large', (n) => `Мир в архиве занимает больше ${bytesAfter(n)}`, (n) => `The world in the archive takes more than ${enBytes(n)}`],
  ['nesting too deep', (n) => `вложенность глубже ${n} ${ru.plural(n, 'уровня', 'уровней', 'уровней')}`, (n) => `nested deeper than ${n} ${n === 1 ? 'level' : 'levels'}`],
  ['server status nesting', (n) => `Сервер прислал непонятный статус: вложенность глубже ${n} ${ru.plural(n, 'уровня', 'уровней', 'уровней')}`,
    (n) => `The server sent an unreadable status: nested deeper than ${n} ${n === 1 ? 'level' : 'levels'}`],
  ['Microsoft token', (n) => `Xbox Live 401. Токен Microsoft (${bytes(n)}) не принят. Ответ сервиса: пусто`,
    (n) => `Xbox Live 401. The Microsoft token (${enBytes(n)}) was not accepted. The service answered: empty`],
  ['missing libraries', (n) => `Не хватает ${n} ${ru.plural(n, 'библиотеки, которую', 'библиотек, которые', 'библиотек, которые')} создаёт установщик Forge/NeoForge. Переустановите загрузчик.`,
    (n) => `${n} ${n === 1 ? 'library that the Forge/NeoForge installer creates is' : 'libraries that the Forge/NeoForge installer creates are'} missing. Reinstall the loader.`],
  ['archive grows past the ratio', (n) => `Архив сборки при распаковке вырастает больше чем в ${n} ${ru.plural(n, 'раз', 'раза', 'раз')}: в архиве ${bytes(n)}, после распаковки ${bytes(n)}. Распаковка остановлена.`,
    (n) => `The modpack archive grows more than ${n} ${n === 1 ? 'time' : 'times'} when unpacked: ${enBytes(n)} in the archive, ${enBytes(n)} after unpacking. Unpacking stopped.`],
];

describe('counted back-end texts in English', () => {
  for (const [what, source, english] of texts) {
    test(what, () => {
      assert.deepEqual(COUNTS.map((n) => en.translateText(source(n))), COUNTS.map(english));
    });
  }
});

test('the back end\'s rows give every counted noun each form and a singular row', () => {
  assert.deepEqual(countsWithoutPlural([backend], { singular: true }), [], 'node tools/texts.mjs --plural lists them');
});

describe('the plural check over the back end\'s rows', () => {
  const cases = [
    ['forms without a row for 1 are flagged', [['ответ больше {1} байт', 'x'], ['ответ больше {1} байта', 'x']], ['ответ больше {1} байт', 'ответ больше {1} байта']],
    ['forms and a row for 1 pass', [['ответ больше {1} байт', 'x'], ['ответ больше {1} байта', 'x'], ['ответ больше 1 байта', 'x']], []],
    ['a row for 1 of another text does not count', [['ответ больше {1} байт', 'x'], ['ответ больше {1} байта', 'x'], ['файл больше 1 байта', 'x']], ['ответ больше {1} байт', 'ответ больше {1} байта']],
    ['a row for 21 is no row for 1', [['получено {1} байт', 'x'], ['получено {1} байта', 'x'], ['получен 21 байт', 'x']], ['получено {1} байт', 'получено {1} байта']],
    ['words before the count may agree with it', [['получено {1} байт', 'x'], ['получен {1} байт', 'x'], ['получено {1} байта', 'x'], ['получен 1 байт', 'x']], []],
    ['one fixed form is flagged though its words agree', [['получено {1} байт', 'x'], ['получен {1} байт', 'x'], ['получен 1 байт', 'x']], ['получено {1} байт', 'получен {1} байт']],
    ['other placeholders before the count', [['{1}: больше {2} байт', 'x'], ['{1}: больше {2} байта', 'x'], ['{1}: больше 1 байта', 'x']], []],
    ['verbs after a name and units are not counted', [['сервер {1} закрыл соединение', 'x'], ['{1}: пакет больше {2} МБ', 'x'], ['дольше {1} с', 'x']], []],
  ];
  for (const [name, patterns, want] of cases) {
    test(name, () => assert.deepEqual(countsWithoutPlural([{ patterns }], { singular: true }), want));
  }
});
