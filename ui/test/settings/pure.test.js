import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ramScale, memoryNumbers, num1 } from '../../src/screens/settings/memory.js';
import { needsJava8, javaFitNote, javaLabel, javaOptions, withJava, LOADING, PICK } from '../../src/pure/java.js';
import { dirModes, initialDirMode, dirStateLine, usageParts, usageSummary, updateStatus, updateProgress, releaseDate } from '../../src/pure/system.js';

test('slider marks keep clear of the maximum', () => {
  for (const [max, want] of [
    [16, [2, 4, 8, 16]],
    [17, [2, 4, 8, 17]],
    [3, [2, 3]],
    [64, [2, 4, 8, 16, 32, 64]],
  ]) {
    assert.deepEqual(ramScale(max).map((m) => m.n), want, `max ${max}`);
  }
  assert.equal(ramScale(16)[1].left, '14.29%');
  assert.equal(ramScale(16)[3].label, '16 ГБ');
});

test('memory numbers and the first hint that applies', () => {
  const mem = { totalMb: 16384, availableMb: 8192 };
  const cases = [
    [{ mem, ram: 3, ramClamped: true }, 'Выделение уменьшено до 3 ГБ: сейчас свободно только 8 ГБ', '#F0B95A'],
    [{ mem, ram: 7, ramClamped: false }, 'Системе остаётся мало памяти — лучше уменьшить выделение', '#F0B95A'],
    [{ mem, ram: 3, ramClamped: false }, 'Для модовых сборок лучше выделить 6–8 ГБ', '#8A94A3'],
    [{ mem, ram: 6, ramClamped: false }, 'Хороший запас: системе остаётся 2 ГБ', '#4CC266'],
  ];
  for (const [input, hint, tone] of cases) {
    const m = memoryNumbers(input);
    assert.equal(m.hint, hint);
    assert.equal(m.tone, tone);
  }
  const m = memoryNumbers({ mem: { totalMb: 16384, availableMb: 3584 }, ram: 3, ramClamped: false });
  assert.equal(m.total, '16 ГБ всего · свободно 3,5 ГБ');
  assert.equal(m.barLabel, 'Система 12,5 ГБ, Minecraft 3 ГБ, свободно 0,5 ГБ из 16');
  assert.equal(m.gameColour, '#F0B95A');
  // Without a reading: 16 GB of which 60 % free.
  const none = memoryNumbers({ mem: null, ram: 6, ramClamped: false });
  assert.equal(none.total, '16 ГБ всего · свободно 9,6 ГБ');
  assert.equal(num1(2.04), '2');
});

test('which versions need Java 8 and the fit notes', () => {
  for (const [v, want] of [['1.16.5', true], ['1.16.6', false], ['1.16', true], ['1.12.2', true], ['1.17', false], ['1.20.1', false], ['26.1', false], ['b1.7.3', false]]) {
    assert.equal(needsJava8(v), want, v);
  }
  assert.match(javaFitNote('1.16.5', 17), /работает только на Java 8 — при запуске вместо Java 17/);
  for (const v of ['1.20.1', '26.1']) assert.match(javaFitNote(v, 8), new RegExp(`Minecraft ${v} не запустится на Java 8`));
  assert.equal(javaFitNote('1.16.5', 8), '');
  assert.equal(javaFitNote('', 17), '');
  assert.equal(javaFitNote('1.20.1', null), '');
});

test('Java labels and the option list', () => {
  assert.equal(javaLabel({ path: '/home/p/.minecraft/runtime/java-runtime-gamma/bin/java', major: 17, source: 'mojang' }), 'Java 17 · от Mojang (java-runtime-gamma)');
  assert.equal(javaLabel({ path: 'C:\\Program Files\\Java\\jdk-21\\bin\\java.exe', major: 21, source: 'system' }), 'Java 21 · jdk-21');
  assert.equal(javaLabel({ path: '/opt/java', major: 8, source: 'system' }), 'Java 8 · java');

  const auto = 'Авто';
  assert.deepEqual(javaOptions(null, '', auto).map((o) => o.value), ['', LOADING, PICK]);
  const list = [{ path: '/usr/bin/java', major: 17, source: 'system' }];
  assert.deepEqual(javaOptions(list, '/x/bin/java', auto).map((o) => o.value), ['', '/usr/bin/java', '/x/bin/java', PICK]);
  assert.deepEqual(javaOptions(list, '/usr/bin/java', auto).map((o) => o.value), ['', '/usr/bin/java', PICK]);
  assert.deepEqual(withJava(list, { path: '/USR/bin/java', major: 21 }), [{ path: '/USR/bin/java', major: 21 }]);
});

test('folder modes follow the target and the current folder', () => {
  const ok = (modes) => modes.map((m) => m.ok);
  // Non-empty without game data: "use", copy and move off.
  const other = { exists: true, empty: false, minecraft: false };
  assert.equal(initialDirMode(other), 'use');
  assert.deepEqual(ok(dirModes(other, false, '')), [true, false, false]);
  assert.equal(dirModes(other, false, '')[1].why, 'Нужна пустая папка');
  // Default folder current: move off with the official-launcher text, even for an empty target.
  const empty = { exists: true, empty: true, minecraft: false };
  assert.equal(initialDirMode(empty), 'copy');
  const d = dirModes(empty, true, '3 ГБ');
  assert.deepEqual(ok(d), [true, true, false]);
  assert.match(d[2].why, /официальный лаунчер/);
  assert.match(d[1].desc, /новую папку \(3 ГБ\)\. Старая/);
  assert.deepEqual(ok(dirModes({ exists: false }, false, '')), [true, true, true]);
  assert.equal(dirStateLine({ exists: false }), 'Папки ещё нет — она будет создана');
  assert.equal(dirStateLine({ exists: true, minecraft: true, empty: false }), 'В этой папке уже есть данные Minecraft');
});

test('disk usage leaves out empty parts', () => {
  const fmt = (n) => n + ' B';
  const u = { total: 400, free: null, parts: [{ key: 'versions', bytes: 300 }, { key: 'cache', bytes: 0 }, { key: 'other', bytes: 100 }] };
  const p = usageParts(u, fmt);
  assert.deepEqual(p.map((x) => [x.key, x.width, x.colour]), [['versions', '75.00%', '#5BD07A'], ['other', '25.00%', '#6F7884']]);
  assert.equal(p[0].tip, 'Версии игры — 300 B');
  assert.equal(usageSummary(u, false, fmt), 'Занято 400 B');
  assert.equal(usageSummary({ ...u, free: 9 }, false, fmt), 'Занято 400 B · свободно на диске 9 B');
  assert.equal(usageSummary(null, true, fmt), 'Считаю место…');
});

test('update status, progress and the release date', () => {
  const base = { err: '', info: null };
  assert.equal(updateStatus(base, '0.2.0'), 'Версия 0.2.0');
  assert.equal(updateStatus(base, ''), 'Версия …');
  assert.equal(updateStatus({ ...base, info: { configured: true, available: true, version: '0.3.0', current: '0.2.0' } }), 'Доступна версия 0.3.0 (у вас 0.2.0)');
  assert.equal(updateStatus({ ...base, info: { configured: true, available: false, current: '0.2.0' } }), 'Версия 0.2.0 — последняя');
  assert.equal(updateStatus({ ...base, info: { configured: false, current: '0.2.0' } }), 'Версия 0.2.0 · источник обновлений не задан в этой сборке');
  assert.equal(updateStatus({ err: 'нет сети', info: null }), 'нет сети');
  assert.equal(releaseDate('2026-03-07'), '07.03.2026');
  assert.equal(updateProgress({ downloaded: 0, total: 0 }).text, 'Подключаюсь…');
  assert.equal(updateProgress({ downloaded: 1572864, total: null }).text, 'Скачано 1,5 МБ');
  const half = updateProgress({ downloaded: 5242880, total: 10485760 });
  assert.equal(half.text, 'Скачано 5,0 из 10,0 МБ · 50%');
  assert.equal(half.button, 'Скачиваю 50%');
  assert.equal(updateProgress({ downloaded: 11, total: 10 }).button, 'Устанавливаю…');
});
