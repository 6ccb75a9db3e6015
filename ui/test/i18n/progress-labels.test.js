// Every label the back end reports while it prepares a vanilla, Fabric, Forge or NeoForge
// launch, as the program writes it, and its English: alone (the launch toast's message)
// and with the share the play button puts after it. A short pattern that matches the
// front of a label must never leave the rest of it Russian ("Downloading ассетов").
// The table is held against the sources: a label added to the launch's steps without a
// line here fails the last test.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createTranslator } from '../../src/i18n/index.js';
import { playLabels } from '../../src/pure/versions.js';

const en = createTranslator({ lang: 'en' });
const here = path.dirname(fileURLToPath(import.meta.url));
const srcRoot = path.resolve(here, '../../../src');
const CYRILLIC = /[\u0400-\u04FF]/;

// [where it is said, the label, its English]
const LABELS = [
  ['launch: world backup', 'Бэкап миров перед запуском…', 'Backing up worlds before the launch…'],
  ['launch: the version', 'Подготовка версии Release 1.20.1…', 'Preparing version Release 1.20.1…'],
  ['launch: a loader version', 'Подготовка версии NeoForge 1.21.1…', 'Preparing version NeoForge 1.21.1…'],
  ['profile: manifest', 'Загрузка манифеста версий…', 'Loading the version manifest…'],
  ['profile: the version', 'Загрузка профиля версии 1.20.1…', 'Loading the profile of version 1.20.1…'],
  ['profile: client.jar', 'Загрузка client.jar (1.20.1.jar)…', 'Downloading client.jar (1.20.1.jar)…'],
  ['profile: client.jar ready', 'client.jar готов', 'client.jar is ready'],
  ['libraries', 'Скачивание библиотек (0/41)…', 'Downloading libraries (0/41)…'],
  ['libraries, counted', 'Скачивание библиотек (17/41)…', 'Downloading libraries (17/41)…'],
  ['natives', 'Распаковка нативных библиотек…', 'Unpacking native libraries…'],
  ['asset index', 'Загрузка индекса ассетов…', 'Loading the asset index…'],
  ['assets', 'Скачивание ассетов (177/600)…', 'Downloading assets (177/600)…'],
  ['Java runtime', 'Загрузка Java (java-runtime-gamma)…', 'Downloading Java (java-runtime-gamma)…'],
  ['Java files', 'Скачивание Java (12/310)…', 'Downloading Java (12/310)…'],
  ['start', 'Запуск игры…', 'Starting the game…'],
  ['started', 'Игра запущена', 'Game started'],
  ['Fabric', 'Установка Fabric Loader для 1.20.1…', 'Installing Fabric Loader for 1.20.1…'],
  ['Forge: the build', 'Поиск сборки Forge для 1.20.1…', 'Looking for the Forge build for 1.20.1…'],
  ['NeoForge: the build', 'Поиск сборки NeoForge для 1.21.1…', 'Looking for the NeoForge build for 1.21.1…'],
  ['Forge: installer Java', 'Подготовка Java 17 для установщика Forge…', 'Preparing Java 17 for the Forge installer…'],
  ['Forge: installer download', 'Скачивание установщика Forge 47.2.0…', 'Downloading the Forge 47.2.0 installer…'],
  ['Forge: installer run', 'Запуск установщика Forge 47.2.0…', 'Running the Forge 47.2.0 installer…'],
  ['NeoForge: installer run', 'Запуск установщика NeoForge 21.1.10…', 'Running the NeoForge 21.1.10 installer…'],
  ['Forge: installer libraries', 'Скачивание библиотек Forge (3/12)…', 'Downloading Forge libraries (3/12)…'],
  ['Forge: processors', 'Запуск процессоров Forge (3/12)…', 'Running the Forge processors (3/12)…'],
  ['NeoForge: processors', 'Запуск процессоров NeoForge (1/5)…', 'Running the NeoForge processors (1/5)…'],
  ['Forge: profile', 'Финализация профиля Forge…', 'Finishing the Forge profile…'],
  ['repair: profiles', 'Сверка профилей версии с манифестом Mojang…', 'Comparing the version profiles with Mojang\'s manifest…'],
  ['repair: check', 'Проверка файлов (3/10)…', 'Checking files (3/10)…'],
  ['repair: fetch again', 'Перекачивание файлов (0/4)…', 'Downloading files again (0/4)…'],
  ['repair: done', 'Проверка завершена', 'Check complete'],
  // The play button's own words before the first report and without one.
  ['button: first', 'Подготовка…', 'Preparing…'],
  ['button: no label, early', 'Проверка файлов', 'Checking files'],
  ['button: no label, assets', 'Загрузка ресурсов', 'Downloading assets'],
  ['button: no label, Java', 'Подготовка Java', 'Preparing Java'],
  ['button: no label, last', 'Запуск игры', 'Starting the game'],
];

describe('launch progress labels in English', () => {
  for (const [what, ru, english] of LABELS) {
    test(what, () => {
      assert.equal(en.translateText(ru), english);
      const { line2 } = playLabels({ launching: true, launched: false, progress: 55, launchStage: ru });
      assert.equal(en.translateText(line2), english + ' · 55%');
    });
  }
});

test('a pattern whose capture has no row yields to one that translates the label whole', () => {
  const rows = [{
    exact: { 'Запуск игры…': 'Starting the game…' },
    patterns: [['Запуск {1} · {2}%', 'Launching {1} · {2}%'], ['{1} · {2}%', '{1} · {2}%']],
  }];
  const t = createTranslator({ lang: 'en', rows });
  assert.equal(t.translateText('Запуск игры… · 99%'), 'Starting the game… · 99%');
  // With no whole reading the heaviest match still serves: a name nobody has a row for stays as it is.
  assert.equal(t.translateText('Запуск Мой мир · 5%'), 'Launching Мой мир · 5%');
});

// The Russian words of each launch step's label in the sources: the first literal with
// a Cyrillic letter of every progress call, and the labels handed to the batch downloads.
function sourceLabels() {
  const out = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.name.endsWith('.cpp')) {
        const code = fs.readFileSync(p, 'utf8');
        const calls = /(?:\bemit(?:_throttled)?|\breport_downloads|\bdownload_many)\s*\(([\s\S]*?)\);/g;
        for (const m of code.matchAll(calls)) {
          const lit = [...m[1].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((x) => x[1]).find((x) => CYRILLIC.test(x));
          if (lit) out.push([path.relative(srcRoot, p), lit]);
        }
      }
    }
  };
  for (const d of ['game', 'loaders', 'launch']) walk(path.join(srcRoot, d));
  return out;
}

test('the table holds every label of the launch steps in the sources', () => {
  const found = sourceLabels();
  assert.ok(found.length >= 20, 'the sources were read: ' + found.length);
  const table = LABELS.map(([, ru]) => ru);
  const missing = found.filter(([, lit]) => !table.some((ru) => ru.startsWith(lit) || ru.includes(lit.trim())));
  assert.deepEqual(missing, []);
});
