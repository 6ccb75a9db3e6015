import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createTranslator, readLang, setLang, buildTables } from '../../src/i18n/index.js';
import { numberFormat } from '../../src/i18n/formats.js';
import { verbatim as v, unmark } from '../../src/i18n/verbatim.js';

const rows = [
  {
    exact: {
      'Автономный режим': 'Offline mode',
      'Игра запущена.': 'The game is running.',
      'Проверьте папку.': 'Check the folder.',
      'дней': 'days',
      'день': 'day',
      'дня': 'days',
      ' ГБ': ' GB',
      'Ошибка: ': 'Error: ',
      'вчера': 'yesterday',
      'назад': 'ago',
      'Готово': 'Done',
      'Мир': 'World',
    },
    patterns: [
      ['{1} из {2}', '{1} of {2}'],
      ['{1} {2} назад', '{1} {2} ago'],
      ['{1} мин', '{1} min'],
      ['Мир «{1}» сейчас занят (открыт в игре?): {2}', 'World “{1}” is in use (open in the game?): {2}'],
      ['Скачано {1} МБ · {2}', '{2}: downloaded {1} MB'],
    ],
  },
  { exact: { 'Готово': 'Finished (later area loses)' } },
  { exact: { 'Обновить': 'Update' }, contexts: { news: { 'Обновить': 'Refresh' } } },
  { contexts: { news: { 'Обновить': 'Reload (later area loses)' } } },
];

const en = () => createTranslator({ lang: 'en', rows });

describe('translateText', () => {
  const t = en();
  const cases = [
    ['spaces kept around a row', '  Автономный режим \n', '  Offline mode \n'],
    ['«» become “” even without a row', '«Неизвестно что»', '“Неизвестно что”'],
    ['«» with a row inside', '«Мир»', '“World”'],
    ['a Latin name between «» gets the English quotes too', '«Pack 1.0»', '“Pack 1.0”'],
    ['trimmed variant of a row', 'Ошибка', 'Error'],
    ['peeling keeps the runs', '(Готово).', '(Done).'],
    ['first area wins', 'Готово', 'Done'],
    ['pattern with a placeholder in place', '{{n}} из {{total}}', '{{n}} of {{total}}'],
    ['pattern numbers in another order', 'Скачано 5 МБ · Мир', 'World: downloaded 5 MB'],
    ['12 мин is a pattern row', '12 мин', '12 min'],
    ['a count and a word', '5 дней', '5 days'],
    ['count, word and ago', '3 дня назад', '3 days ago'],
    ['captures are translated', 'Мир «Мир» сейчас занят (открыт в игре?): Проверьте папку.', 'World “World” is in use (open in the game?): Check the folder.'],
    ['sentence by sentence, unknown stays', 'Игра запущена. Что-то новое. Проверьте папку.', 'The game is running. Что-то новое. Check the folder.'],
    ['separator " · " splits', 'Готово · Мир', 'Done · World'],
    ['level 3 split', 'вчера, 14:05', 'yesterday, 14:05'],
    ['fragment with a leading space', ' ГБ', ' GB'],
  ];
  for (const [name, input, want] of cases) test(name, () => assert.equal(t.translateText(input), want));

  test('a pattern is not used across a sentence boundary in a capture', () => {
    // "{1} из {2}" would capture "Игра запущена. 3" as {1}.
    assert.equal(t.translateText('Игра запущена. 3 из 5'), 'The game is running. 3 of 5');
    const m = buildTables(rows).patterns.find((p) => p.source === '{1} из {2}');
    assert.equal(m.crossesBoundary, false);
  });

  test('non-texts and Russian pass unchanged', () => {
    const ru = createTranslator({ lang: 'ru', rows });
    assert.equal(ru.translateText('Автономный режим'), 'Автономный режим');
    for (const v of [5, null, undefined, true]) assert.equal(t.translateText(v), v);
  });

  test('very long texts skip patterns and go sentence by sentence', () => {
    const long = 'Игра запущена. ' + 'х'.repeat(4100) + ' из 5';
    assert.equal(t.translateText(long), 'The game is running. ' + 'х'.repeat(4100) + ' из 5');
  });

  test('the cache starts over after 5,000 entries', () => {
    const c = en();
    for (let i = 0; i <= 5000; i++) c.translateText(`Мир ${i}`);
    assert.equal(c.cache.size, 5001);
    c.translateText('Мир новый');
    assert.equal(c.cache.size, 1);
  });
});

describe('data from the player or a service', () => {
  // The page's own rows: the sentences the screens put these values into.
  const page = createTranslator({ lang: 'en' });
  const ru = createTranslator({ lang: 'ru' });
  const cases = [
    ['a world name alone', v('Новый мир'), 'Новый мир'],
    ['a world in a toast', `Бэкап «${v('Мой мир')}» готов`, 'Backup of “Мой мир” ready'],
    ['a world named like a game mode', `Мир «${v('Хардкор')}» восстановлен (бэкап от вчера, 14:05)`, 'World “Хардкор” restored (backup of yesterday, 14:05)'],
    ['an install name', `«${v('Моя сборка')}» запущена`, '“Моя сборка” is running'],
    ['a server name', `Убрать ${v('Сервер Ромашка')} из списка`, 'Remove Сервер Ромашка from the list'],
    ['a server\'s source', 'Из игры · ' + v('Мой мир'), 'From the game · Мой мир'],
    ['a catalogue title and an install', `${v('Сборка выживания')} → «${v('Новый мир')}»`, 'Сборка выживания → “Новый мир”'],
    ['a catalogue author', 'от ' + v('Автор Мира'), 'by Автор Мира'],
    ['a pack named with the word for pack', 'Сборка ' + v('Сборка Тест'), 'Pack Сборка Тест'],
    ['a file name and an install', `${v('мир.jar')} удалён из «${v('Новый мир')}».`, 'мир.jar removed from “Новый мир”.'],
    ['a path', `Прежняя версия мира тоже сохранена: ${v('Новый мир_2026.zip')}.`, 'The previous world was saved too: Новый мир_2026.zip.'],
    ['an account name', 'Удалить аккаунт ' + v('Хардкор'), 'Remove account Хардкор'],
    ['a service\'s detail', `Не удалось восстановить мир: ${v('Мир занят')}`, 'Could not restore the world: Мир занят'],
  ];
  for (const [name, text, want] of cases) {
    test(name, () => {
      assert.equal(page.translateText(text), want);
      assert.equal(ru.translateText(text), unmark(text));
      assert.doesNotMatch(ru.translateText(text), /[\u2068\u2069]/);
    });
  }

  test('the same names unmarked are what the translator used to rewrite', () => {
    assert.notEqual(page.translateText('Новый мир'), 'Новый мир');
    assert.notEqual(page.translateText('Хардкор'), 'Хардкор');
  });

  test('marks inside a value and stray marks are dropped; a marked sentence is data as a whole', () => {
    assert.equal(v(v('a') + ' мир'), v('a мир'));
    assert.equal(v(null), '');
    assert.equal(page.translateText(v(`«${v('Мир')}» запущена`)), '«Мир» запущена');
    assert.equal(page.translateText('Новости\u2069 · \u2068Готово'), 'News · Done');
    assert.equal(page.translateIn('news', v('Хардкор')), 'Хардкор');
  });
});

describe('names between quotes in English', () => {
  const page = createTranslator({ lang: 'en' });
  for (const [name, text, want] of [
    ['a marked Latin name', `«${v('Beta')}» запущена`, '“Beta” is running'],
    ['an unmarked Latin name', '«Beta» запущена', '“Beta” is running'],
    ['a name alone', `«${v('Alpha')}»`, '“Alpha”'],
    ['an export title', `Экспорт «${v('Alpha')}»`, 'Export “Alpha”'],
    ['a crash toast', `«${v('One')}» · сессия 13 мин.`, '“One” · session 13 min.'],
    ['quotes inside the data stay', `Бэкап «${v('«Мой» мир')}» готов`, 'Backup of “«Мой» мир” ready'],
  ]) test(name, () => assert.equal(page.translateText(text), want));

  test('no English row quotes a name with «» or straight quotes', async () => {
    const { pageRows } = await import('../../src/i18n/rows/index.js');
    const english = pageRows.flatMap((set) => [
      ...Object.values(set.exact || {}),
      ...(set.patterns || []).map(([, en]) => en),
      ...Object.values(set.contexts || {}).flatMap((texts) => Object.values(texts)),
    ]);
    assert.deepEqual(english.filter((en) => /[«»]|"[^"]*"/.test(en)), []);
  });
});

describe('formatters', () => {
  const ru = createTranslator({ lang: 'ru', rows });
  const e = en();
  test('plural series', () => {
    const ns = [1, 2, 5, 11, 12, 21, 22, 25, 111];
    assert.deepEqual(ns.map((n) => ru.plural(n, 'one', 'few', 'many')), ['one', 'few', 'many', 'many', 'many', 'one', 'few', 'many', 'many']);
    // English picks one or many; the word is translated with the text it goes into.
    assert.deepEqual([1, -1, 2, 5, 21].map((n) => e.plural(n, 'день', 'дня', 'дней')), ['день', 'день', 'дней', 'дней', 'дней']);
    assert.deepEqual([1, 2, 21].map((n) => e.translateText(`${n} ${e.plural(n, 'день', 'дня', 'дней')} назад`)), ['1 day ago', '2 days ago', '21 days ago']);
  });
  test('decimals and sizes', () => {
    assert.equal(ru.formatDecimal(1.5), '1,5');
    assert.equal(e.formatDecimal(1.5, 1), '1.5');
    assert.equal(ru.fmtBytes(999999), '1000 КБ');
    assert.equal(ru.fmtBytes(1.5e9), '1,5 ГБ');
    assert.equal(e.translateText(e.fmtBytes(1.5e9)), '1.5 GB');
    assert.equal(ru.fmtBytes(10), '1 КБ');
    assert.equal(ru.fmtBytes(2.4e6), '2 МБ');
  });
  test('numbers read as the locale writes them', () => {
    for (const locale of ['ru-RU', 'en-US', 'ru', 'en']) {
      for (const n of [0, 7, 42, 999, 1000, 12345, 1234567, -5, 2.5]) {
        assert.equal(numberFormat(locale).format(n), new Intl.NumberFormat(locale).format(n), `${locale} ${n}`);
      }
    }
    assert.equal(numberFormat('de-DE', { style: 'percent' }).format(0.5), new Intl.NumberFormat('de-DE', { style: 'percent' }).format(0.5));
    assert.equal(numberFormat('ar-EG').format(7), new Intl.NumberFormat('ar-EG').format(7));
  });
  test('play time', () => {
    assert.deepEqual([10, 720, 3599, 3600, 35999, 36000].map(ru.fmtPlayTime), ['1 мин', '12 мин', '60 мин', '1,0 ч', '10,0 ч', '10 ч']);
  });
  test('dates', () => {
    const now = new Date(2026, 5, 10, 12, 0).getTime();
    const day = 86400000;
    assert.equal(ru.fmtAgo(undefined, now), 'неизвестно');
    assert.equal(ru.fmtAgo(now - day / 2, now), 'сегодня');
    assert.equal(ru.fmtAgo(now - 1.5 * day, now), 'вчера');
    assert.equal(ru.fmtAgo(now - 5.2 * day, now), '5 дней назад');
    assert.equal(e.translateText(e.fmtAgo(now - 3 * day, now)), '3 days ago');
    assert.match(ru.fmtAgo(now - 9 * day, now), /^01\.06\.2026$/);
    assert.match(ru.fmtWhen(new Date(2026, 5, 9, 14, 5).getTime(), now), /^вчера, 14:05$/);
    assert.match(ru.fmtWhen(new Date(2026, 5, 10, 9, 1).getTime(), now), /^сегодня, 09:01$/);
    assert.match(ru.fmtWhen(new Date(2026, 5, 1, 9, 1).getTime(), now), /^01\.06\.2026, 09:01$/);
    assert.equal(e.dateLocale, 'en-US');
    assert.equal(ru.dateLocale, 'ru-RU');
  });
});

describe('stored language', () => {
  const store = (v) => ({ getItem: () => v, setItem(k, x) { this.set = [k, x]; } });
  test('only "en" selects English', () => {
    assert.equal(readLang(store('en')), 'en');
    for (const v of ['de', 'EN', null, '']) assert.equal(readLang(store(v)), 'ru');
    assert.equal(readLang({ getItem() { throw new Error('denied'); } }), 'ru');
    assert.equal(readLang(undefined), 'ru');
  });
  test('setLang stores and reloads only on a change, even when the write fails', () => {
    let reloads = 0;
    const s = store(null);
    setLang('ru', { storage: s, reload: () => reloads++ });
    assert.equal(reloads, 0);
    setLang('en', { storage: s, reload: () => reloads++ });
    assert.deepEqual(s.set, ['ostrel.lang', 'en']);
    setLang('en', { storage: { setItem() { throw new Error('full'); } }, reload: () => reloads++ });
    assert.equal(reloads, 2);
  });
});

describe('translateIn', () => {
  test('a place\'s own row wins; elsewhere, and for texts the place lacks, the common row serves', () => {
    const t = en();
    for (const [context, text, want] of [
      ['news', 'Обновить', 'Refresh'],
      ['mod-row', 'Обновить', 'Update'],
      ['news', 'Готово', 'Done'],
      ['news', ' Обновить', ' Update'],
      ['news', 'Refresh', 'Refresh'],
      ['news', 42, 42],
    ]) assert.equal(t.translateIn(context, text), want, `${context}: ${text}`);
  });

  test('Russian keeps the source text', () => {
    assert.equal(createTranslator({ lang: 'ru', rows }).translateIn('news', 'Обновить'), 'Обновить');
  });
});
