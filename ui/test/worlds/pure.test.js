import { test } from 'node:test';
import assert from 'node:assert/strict';
import { modeLabel, difficultyLabel, autoBackupText, worldsStatus, DEMO_WORLDS } from '../../src/screens/worlds/world-cards.js';
import { backupOptionLine } from '../../src/pure/system.js';
import { verbatim as v } from '../../src/i18n/verbatim.js';

test('world labels', () => {
  for (const [w, mode] of [[{ gameType: 1 }, 'Творческий'], [{ gameType: 0, hardcore: true }, 'Хардкор'], [{ gameType: 9 }, 'Выживание']]) assert.equal(modeLabel(w), mode);
  assert.equal(difficultyLabel({ difficulty: 3 }), 'Сложная');
  assert.equal(difficultyLabel({}), 'сложность —');
  assert.equal(DEMO_WORLDS.length, 4);
  assert.deepEqual(DEMO_WORLDS.map((w) => w.transfer), [true, true, false, false]);
  assert.equal(DEMO_WORLDS[0].gameVersion, '1.21.9');
});

test('the automatic-backup line names the real folder', () => {
  const fmtWhen = () => 'вчера';
  const entry = { install: 'Мир', lastBackup: 5 };
  assert.equal(
    autoBackupText({ opts: { backup: true }, backupFreq: 'daily', entry, gameDir: 'C:\\Games\\mc\\', fmtWhen }),
    `Автобэкап раз в день · последний для «${v('Мир')}»: вчера · ${v('C:/Games/mc/backups/auto')}`,
  );
  assert.equal(
    autoBackupText({ opts: { backup: true }, backupFreq: 'launch', entry: { install: 'Мир' }, gameDir: '/home/p/.minecraft', fmtWhen }),
    `Автобэкап перед каждым запуском · для «${v('Мир')}» ещё не делался · ${v('/home/p/.minecraft/backups/auto')}`,
  );
  assert.match(autoBackupText({ opts: { backup: false } }), /^Автобэкап выключен/);
  const plural = (n, a, b, c) => (n === 1 ? a : n < 5 ? b : c);
  assert.equal(worldsStatus([1, 2], 'L', plural), 'Найдено 2 мира · L');
  assert.equal(worldsStatus(null, 'L', plural), 'L');
  assert.equal(backupOptionLine({ backup: true }, 'weekly'), 'Копия миров установки раз в неделю · 5 последних копий');
  assert.equal(backupOptionLine({ backup: false }, 'weekly'), 'Выключен — миры не копируются');
});
