// The page's counted texts, made by the code that shows them with each language's count
// rule, and read on screen: Russian takes the form its number asks for (1 мир, 2 мира,
// 5 миров, 21 мир), English the singular for 1 and the plural for every other count.
// The servers' players are the one fixed form: "0/42 игроков", whatever the numbers.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createTranslator } from '../../src/i18n/index.js';
import { worldsStatus } from '../../src/screens/worlds/world-cards.js';
import { checkToast, summaryLine } from '../../src/screens/content/mod-titles.js';
import { instanceEntry } from '../../src/pure/versions.js';
import { createSessions } from '../../src/screens/console/console-model.js';

const ru = createTranslator({ lang: 'ru' });
const en = createTranslator({ lang: 'en' });
const COUNTS = [1, 2, 5, 21];
const mods = (n) => Array.from({ length: n }, () => ({ enabled: true }));

// [what, text for (n, plural), Russian for 1, 2, 5, 21, English for 1, 2, 5, 21]
const CASES = [
  ['worlds found', (n, plural) => worldsStatus(Array(n).fill({}), 'x', plural),
    ['Найдено 1 мир · x', 'Найдено 2 мира · x', 'Найдено 5 миров · x', 'Найдено 21 мир · x'],
    ['1 world found · x', '2 worlds found · x', '5 worlds found · x', '21 worlds found · x']],
  ['installed files', (n, plural) => summaryLine({ kind: 'mod', files: mods(n), install: 'A', upd: null, plural }),
    ['1 файл в «A» · включено 1', '2 файла в «A» · включено 2', '5 файлов в «A» · включено 5', '21 файл в «A» · включено 21'],
    ['1 file in “A” · enabled 1', '2 files in “A” · enabled 2', '5 files in “A” · enabled 5', '21 files in “A” · enabled 21']],
  ['updates found', (n, plural) => checkToast({ map: Object.fromEntries(mods(n).map((_, i) => [i, 1])) }, 'A', plural).message,
    ['Доступно 1 обновление.', 'Доступно 2 обновления.', 'Доступно 5 обновлений.', 'Доступно 21 обновление.'],
    ['1 update available.', '2 updates available.', '5 updates available.', '21 updates available.']],
  ['mods of an install', (n, plural) => instanceEntry({ id: 'a', name: 'A', version: 'Fabric 1.20.1', mods: n }, { plural, fmtPlayTime: String }).sub,
    ['Fabric Loader · 1 мод', 'Fabric Loader · 2 мода', 'Fabric Loader · 5 модов', 'Fabric Loader · 21 мод'],
    ['Fabric Loader · 1 mod', 'Fabric Loader · 2 mods', 'Fabric Loader · 5 mods', 'Fabric Loader · 21 mods']],
  ['new console lines', (n, plural) => createSessions({ plural }).freshText(n),
    ['1 новая строка', '2 новые строки', '5 новых строк', '21 новая строка'],
    ['1 new line', '2 new lines', '5 new lines', '21 new lines']],
  ['JVM arguments', (n, plural) => `${n} ${plural(n, 'аргумент', 'аргумента', 'аргументов')} JVM`,
    ['1 аргумент JVM', '2 аргумента JVM', '5 аргументов JVM', '21 аргумент JVM'],
    ['1 JVM argument', '2 JVM arguments', '5 JVM arguments', '21 JVM arguments']],
  ['shots', (n, plural) => `${n} ${plural(n, 'снимок', 'снимка', 'снимков')} · все установки и общая папка`,
    ['1 снимок · все установки и общая папка', '2 снимка · все установки и общая папка', '5 снимков · все установки и общая папка', '21 снимок · все установки и общая папка'],
    ['1 screenshot · all installs and the shared folder', '2 screenshots · all installs and the shared folder', '5 screenshots · all installs and the shared folder', '21 screenshots · all installs and the shared folder']],
];

describe('counted texts of the page', () => {
  for (const [what, make, russian, english] of CASES) {
    test(what, () => {
      assert.deepEqual(COUNTS.map((n) => ru.translateText(make(n, ru.plural))), russian);
      assert.deepEqual(COUNTS.map((n) => en.translateText(make(n, en.plural))).map((s) => s.replace(/[\u2068\u2069]/g, '')), english);
    });
  }
});

test('players of a server: one Russian form, English by the places', async () => {
  const { statusView } = await import('../../src/screens/servers/server-address.js');
  const line = (max, t) => statusView({ online: true, playersOnline: 0, playersMax: max }, {}, String, t.plural).line;
  assert.deepEqual([1, 2, 21, 42].map((max) => line(max, ru)), ['0/1 игроков', '0/2 игроков', '0/21 игроков', '0/42 игроков']);
  // The page's language is read once at load; in this process it is Russian, so the
  // English rows are read through the English translator from the Russian text.
  assert.deepEqual(['0/1 игрок', '0/42 игроков'].map((s) => en.translateText(s)), ['0/1 player', '0/42 players']);
});
