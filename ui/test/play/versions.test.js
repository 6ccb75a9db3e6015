import { test } from 'node:test';
import assert from 'node:assert/strict';
import { instanceEntry, launchArgs, menuEntries, playLabels, versionList } from '../../src/pure/versions.js';
import { createTranslator } from '../../src/i18n/index.js';
import { verbatim as v } from '../../src/i18n/verbatim.js';

const ru = createTranslator({ lang: 'ru' });
const fmt = { fmtWhen: (ms) => `when:${ms}`, fmtPlayTime: ru.fmtPlayTime, plural: ru.plural, dateLocale: 'ru-RU' };
const base = { mcVersions: null, mcLatest: '', instances: [], customInstalls: [], opts: { snapshots: false } };

test('versionList: the fixed entries and their fallbacks', () => {
  const cases = [
    ['answer wins', { mcVersions: { latestRelease: '1.21.4', latestSnapshot: '24w46a', versions: [] }, mcLatest: '1.20' }, ['v1:Release 1.21.4']],
    ['stored latest', { mcLatest: '1.20.6' }, ['v1:Release 1.20.6']],
    ['nothing known', {}, ['v1:Release 1.21.9']],
    ['snapshot shown', { opts: { snapshots: true }, mcVersions: { latestRelease: '1.21.4', latestSnapshot: '24w46a' } }, ['v1:Release 1.21.4', 'vsnap:Snapshot 24w46a']],
    ['snapshot off', { mcVersions: { latestRelease: '1.21.4', latestSnapshot: '24w46a' } }, ['v1:Release 1.21.4']],
    ['snapshot equals release', { opts: { snapshots: true }, mcVersions: { latestRelease: '1.21.4', latestSnapshot: '1.21.4' } }, ['v1:Release 1.21.4']],
    ['snapshot without a loaded list', { opts: { snapshots: true }, mcLatest: '1.21' }, ['v1:Release 1.21']],
    ['instances, fixed ids skipped', { instances: [{ id: 'v1', version: '1.21.4', name: 'x' }, { id: 'a', version: 'fabric-1.21', name: 'Mods' }] }, ['v1:Release 1.21.9', 'a:fabric-1.21']],
    ['recorded installs while unread', { instances: null, customInstalls: [{ id: 'c1', install: 'Old', name: '1.8.9' }] }, ['v1:Release 1.21.9', 'c1:1.8.9']],
  ];
  for (const [name, patch, want] of cases) {
    const list = versionList({ ...base, ...patch }, fmt);
    assert.deepEqual(list.map((e) => `${e.id}:${e.name}`), want, name);
  }
});

test('versionList: "v1" takes last play and backup from its instance, and the release date', () => {
  const state = {
    ...base,
    mcVersions: { latestRelease: '1.21.4', versions: [{ id: '1.21.4', releaseTime: '2024-12-03T10:00:00Z' }] },
    instances: [{ id: 'v1', version: '1.21.4', name: 'v1', lastPlayed: 5000, lastBackup: 7000 }],
  };
  const [v1] = versionList(state, fmt);
  assert.equal(v1.last, 'when:5000');
  assert.equal(v1.lastBackup, 7000);
  assert.match(v1.sub, /^Последний релиз · вышла 3 декабря 2024/);
  const [fresh] = versionList(base, fmt);
  assert.equal(fresh.last, 'ещё не запускалась');
  assert.equal(fresh.lastBackup, null);
});

test('instanceEntry table', () => {
  const cases = [
    [{ version: 'fabric-loader-1.21', loaderVersion: '0.16.9' }, 'fabric', 'release', 'Fabric Loader 0.16.9'],
    [{ version: 'NeoForge-21.1', loaderVersion: '21.1.77' }, 'forge', 'release', 'NeoForge 21.1.77'],
    [{ version: 'forge-1.20.1' }, 'forge', 'release', 'Forge'],
    [{ version: 'quilt-1.21', loaderVersion: '0.27' }, 'vanilla', 'release', 'Vanilla'],
    [{ version: 'beta 1.7.3' }, 'vanilla', 'old_beta', 'Старая бета'],
    [{ version: 'snapshot-24w46a' }, 'vanilla', 'snapshot', 'Снапшот'],
    [{ version: 'fabric-1.21', pack: 'Create', loaderVersion: '0.16' }, 'fabric', 'release', `Сборка ${v('Create')} · Fabric Loader 0.16`],
    [{ version: '1.21', mods: 1 }, 'vanilla', 'release', 'Vanilla · 1 мод'],
    [{ version: '1.21', mods: 2 }, 'vanilla', 'release', 'Vanilla · 2 мода'],
    [{ version: '1.21', mods: 5 }, 'vanilla', 'release', 'Vanilla · 5 модов'],
    [{ version: '1.21', playTime: 59 }, 'vanilla', 'release', 'Vanilla'],
    [{ version: '1.21', playTime: 3600 }, 'vanilla', 'release', `Vanilla · ${ru.fmtPlayTime(3600)} в игре`],
    [{ version: '1.21', lastExitCode: 1 }, 'vanilla', 'release', 'Vanilla · последний запуск завершился сбоем'],
    [{ version: '1.21', lastExitCode: 0 }, 'vanilla', 'release', 'Vanilla'],
  ];
  for (const [inst, loader, kind, sub] of cases) {
    const e = instanceEntry({ id: 'i', name: 'N', ...inst }, fmt);
    assert.deepEqual([e.loader, e.kind, e.sub], [loader, kind, sub], inst.version);
    assert.equal(e.onDisk, true);
  }
});

test('the version menu shows the kinds switched on and always the selected entry', () => {
  const list = [{ id: 'v1', kind: 'release' }, { id: 's', kind: 'snapshot' }, { id: 'b', kind: 'old_beta' }, { id: 'u', kind: 'weird' }];
  assert.deepEqual(menuEntries(list, 'v1', {}).map((e) => e.id), ['v1', 'u']);
  assert.deepEqual(menuEntries(list, 's', {}).map((e) => e.id), ['v1', 's', 'u']);
  assert.deepEqual(menuEntries(list, 'v1', { oldBeta: true }).map((e) => e.id), ['v1', 'b', 'u']);
});

const globals = {
  ram: 6, jvm: '-XX:+UseG1GC', javaPath: '', priority: 'realtime', backupFreq: 'weekly',
  opts: { hide: true, backup: true, discord: true, console: false }, integrations: { discord: false },
};
const entry = { id: 'v1', name: 'Release 1.21.4', install: 'Последний релиз', launch: null };

test('launch arguments', () => {
  const none = launchArgs(globals, entry, null, undefined, null);
  assert.deepEqual(
    { ...none },
    {
      version: 'Release 1.21.4', instanceId: 'v1', instanceName: 'Последний релиз', username: 'Player', accountId: null,
      ramGb: 6, jvmArgs: '-XX:+UseG1GC', javaPath: null, priority: 'realtime', hideVizovide: true, backup: 'weekly',
      discord: false, server: null, skin: null, openConsole: false, stockName: true,
    },
  );
  const off = launchArgs({ ...globals, opts: { ...globals.opts, backup: false } }, entry, { id: 'o1', name: 'Steve', type: 'offline' });
  assert.equal(off.backup, '');
  assert.equal(off.accountId, null);
  assert.equal(off.username, 'Steve');
  const ms = launchArgs({ ...globals, integrations: { discord: true }, javaPath: '/jdk/bin/java' }, entry, { id: 'm1', name: 'Alex', type: 'ms' }, 'mc.example.org');
  assert.deepEqual([ms.accountId, ms.discord, ms.javaPath, ms.server], ['m1', true, '/jdk/bin/java', 'mc.example.org']);
  const stored = { ...entry, launch: { custom: false, ramGb: 12, java: '/own', jvmArgs: '-Xss' } };
  const g = launchArgs(globals, stored, null);
  assert.deepEqual([g.ramGb, g.javaPath, g.jvmArgs], [6, null, '-XX:+UseG1GC']);
  const own = launchArgs(globals, { ...stored, launch: { custom: true, ramGb: 12, java: '  ', jvmArgs: '' } }, null);
  assert.deepEqual([own.ramGb, own.javaPath, own.jvmArgs], [12, null, '']);
});

test('play button labels', () => {
  const e = { id: 'v1', name: 'Release 1.21.4' };
  const cases = [
    [{}, false, 'ИГРАТЬ', 'Release 1.21.4', 'play'],
    [{}, true, 'ИГРАТЬ ОФЛАЙН', 'Release 1.21.4', 'offline'],
    [{ launching: true, progress: 10 }, true, 'ЗАГРУЗКА…', 'Проверка файлов · 10%', 'spin'],
    [{ launching: true, progress: 30 }, true, 'ЗАГРУЗКА…', 'Загрузка ресурсов · 30%', 'spin'],
    [{ launching: true, progress: 60 }, true, 'ЗАГРУЗКА…', 'Подготовка Java · 60%', 'spin'],
    [{ launching: true, progress: 85 }, true, 'ЗАГРУЗКА…', 'Запуск игры · 85%', 'spin'],
    [{ launching: true, progress: 99, launchStage: 'Запуск' }, true, 'ЗАПУСК…', 'Запуск · 99%', 'spin'],
    [{ launching: true, launched: true, progress: 100 }, true, 'ИГРА ЗАПУЩЕНА', 'Release 1.21.4', 'done'],
    [{ running: { v1: true } }, true, 'В ИГРЕ', 'Release 1.21.4 · окно вернётся после выхода', 'done'],
  ];
  for (const [s, offline, l1, l2, icon] of cases) {
    assert.deepEqual(playLabels({ progress: 0, launchStage: '', running: {}, ...s, entry: e, offline }), { line1: l1, line2: l2, icon }, JSON.stringify(s));
  }
});
