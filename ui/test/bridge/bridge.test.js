import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { execFileSync } from 'node:child_process';
import { createBridge, sessionLength } from '../../src/bridge/core.js';
import { recordingTransport, toastSpy, consoleSpy } from './recording.js';
import { dom } from '../harness/dom.js';
import { ostrelBin } from '../harness/loopback.js';
import { verbatim as v } from '../../src/i18n/verbatim.js';

// The commands the program answers, as it lists them: name -> {key: optional}.
function dispatcherTable() {
  const bin = ostrelBin();
  assert.ok(fs.existsSync(bin), `no ostrel binary at ${bin} (build it or set OSTREL_BIN)`);
  const listed = JSON.parse(execFileSync(bin, ['commands'], { encoding: 'utf8', timeout: 15000 }));
  const table = new Map();
  for (const c of listed) table.set(c.name, Object.fromEntries(c.args.map((a) => [a.key, a.optional])));
  return table;
}

const progress = () => {};
const skin = { wide: 'AAAA', slim: 'BBBB' };
const query = { query: 'map', projectType: 'mod' };

// method, its arguments, the command and the exact arguments it must send.
const TABLE = [
  ['launchMinecraft', [{
    version: 'Fabric 1.21.4', instanceId: 'i1', instanceName: 'One', username: 'Steve', accountId: null, ramGb: 4,
    jvmArgs: '-Xss2m', priority: 'high', hideVizovide: true, backup: 'launch', discord: false, server: null, skin,
    javaPath: '', openConsole: true, onProgress: progress,
  }], 'launch_minecraft', {
    version: 'Fabric 1.21.4', instanceId: 'i1', instanceName: 'One', username: 'Steve', accountId: null, ramGb: 4,
    jvmArgs: '-Xss2m', priority: 'high', hideVizovide: true, backup: 'launch', discord: false, server: null, skin,
    javaPath: null,
  }],
  ['listVersions', [], 'list_versions', {}],
  ['repairInstance', [{ version: 'Release 1.20.1', onProgress: progress }], 'repair_instance', { version: 'Release 1.20.1' }],
  ['listJava', [], 'list_java', {}],
  ['checkJava', ['/usr/bin/java'], 'check_java', { path: '/usr/bin/java' }],
  ['msLoginStart', [], 'ms_login_start', {}],
  ['msLoginFinish', [], 'ms_login_finish', {}],
  ['msLoginCancel', [], 'ms_login_cancel', {}],
  ['listAccounts', [], 'list_accounts', {}],
  ['removeAccount', ['acc1'], 'remove_account', { id: 'acc1' }],
  ['openLoginPage', ['https://www.microsoft.com/link'], 'open_login_page', { url: 'https://www.microsoft.com/link' }],
  ['resolveOfflineSkin', ['Steve'], 'resolve_offline_skin', { nickname: 'Steve' }],
  ['offlineSkinModel', ['Alex', '1.21.4'], 'offline_skin_model', { name: 'Alex', version: '1.21.4' }],
  ['gameDirInfo', [], 'game_dir_info', {}],
  ['checkGameDir', ['/g'], 'check_game_dir', { path: '/g' }],
  ['changeGameDir', [{ path: '/g', mode: 'copy', onProgress: progress }], 'change_game_dir', { path: '/g', mode: 'copy' }],
  ['diskUsage', [], 'disk_usage', {}],
  ['clearCache', [], 'clear_cache', {}],
  ['systemMemory', [], 'system_memory', {}],
  ['setLang', ['en'], 'set_interface_lang', { lang: 'en' }],
  ['vizovideInfo', [], 'vizovide_info', {}],
  ['checkVizovideUpdate', [], 'check_vizovide_update', {}],
  ['installVizovideUpdate', [{ onProgress: progress }], 'install_vizovide_update', {}],
  ['integrations', [], 'integrations', {}],
  ['openLink', ['https://modrinth.com/'], 'open_link', { url: 'https://modrinth.com/' }],
  ['openFolder', ['%MINECRAFT%/instances/i1/logs'], 'open_folder', { path: '%MINECRAFT%/instances/i1/logs' }],
  ['listInstances', [], 'list_instances', {}],
  ['createInstance', [{ id: 'i2', name: 'Two', version: 'Release 1.21.4', extra: 1 }], 'create_instance', { id: 'i2', name: 'Two', version: 'Release 1.21.4' }],
  ['renameInstance', [{ id: 'i2', name: 'Deux' }], 'rename_instance', { id: 'i2', name: 'Deux' }],
  ['duplicateInstance', [{ id: 'i2', name: 'Copy' }], 'duplicate_instance', { id: 'i2', name: 'Copy' }],
  ['deleteInstance', ['i2'], 'delete_instance', { id: 'i2' }],
  ['setInstanceLaunch', [{ id: 'i2', name: 'Two', version: 'Release 1.21.4', custom: true, ramGb: 6 }], 'set_instance_launch',
    { id: 'i2', name: 'Two', version: 'Release 1.21.4', custom: true, ramGb: 6, java: '', jvmArgs: '' }],
  ['listScreenshots', [], 'list_screenshots', {}],
  ['listMods', ['i1'], 'list_mods', { instanceId: 'i1' }],
  ['setModEnabled', [{ instanceId: 'i1', file: 'a.jar', enabled: false }], 'set_mod_enabled', { instanceId: 'i1', file: 'a.jar', enabled: false }],
  ['removeMod', [{ instanceId: 'i1', file: 'a.jar' }], 'remove_mod', { instanceId: 'i1', file: 'a.jar' }],
  ['checkModUpdates', ['i1'], 'check_mod_updates', { instanceId: 'i1' }],
  ['updateMod', [{ instanceId: 'i1', file: 'a.jar', versionId: 'v2' }], 'update_mod', { instanceId: 'i1', file: 'a.jar', versionId: 'v2' }],
  ['installMods', [{ instanceId: 'i1', instanceName: 'One', version: 'Fabric 1.21.4', mods: [{ name: 'Map' }], onProgress: progress }],
    'install_mods', { instanceId: 'i1', instanceName: 'One', version: 'Fabric 1.21.4', mods: [{ name: 'Map' }] }],
  ['searchModrinth', [query], 'search_modrinth', { query }],
  ['searchCurseforge', [query], 'search_curseforge', { query }],
  ['installCurseforge', [{ instanceId: 'i1', instanceName: 'One', version: 'Forge 1.20.1', projectId: '31', kind: 'mod', title: 'T' }],
    'install_curseforge', { instanceId: 'i1', instanceName: 'One', version: 'Forge 1.20.1', projectId: '31', kind: 'mod' }],
  ['installAsset', [{ instanceId: 'i1', version: 'Fabric 1.21.4', projectId: 'p', kind: 'shader', title: 'T' }],
    'install_asset', { instanceId: 'i1', version: 'Fabric 1.21.4', projectId: 'p', kind: 'shader' }],
  ['listPacks', ['i1', 'resourcepack'], 'list_packs', { instanceId: 'i1', kind: 'resourcepack' }],
  ['setPackEnabled', [{ instanceId: 'i1', kind: 'shader', name: 'S.zip', enabled: true }], 'set_pack_enabled',
    { instanceId: 'i1', kind: 'shader', name: 'S.zip', enabled: true }],
  ['removePack', [{ instanceId: 'i1', kind: 'shader', name: 'S.zip' }], 'remove_pack', { instanceId: 'i1', kind: 'shader', name: 'S.zip' }],
  ['importModpack', [{ path: '/p.mrpack', onProgress: progress }], 'import_modpack', { path: '/p.mrpack' }],
  ['installModpackProject', [{ projectId: 'mp', title: 'T', onProgress: progress }], 'install_modpack_project', { projectId: 'mp' }],
  ['installCurseforgeModpack', [{ projectId: '77', title: 'T', onProgress: progress }], 'install_curseforge_modpack', { projectId: '77' }],
  ['exportPreview', ['i1'], 'export_preview', { instanceId: 'i1' }],
  ['exportMrpack', [{ instanceId: 'i1', dest: '/o.mrpack', meta: { name: 'N', version: '1' }, include: ['mods'], onProgress: progress }],
    'export_mrpack', { instanceId: 'i1', dest: '/o.mrpack', meta: { name: 'N', version: '1' }, include: ['mods'] }],
  ['generateModpack', ['tech'], 'generate_ai_modpack', { prompt: 'tech' }],
  ['runningGames', [], 'running_games', {}],
  ['listWorlds', [], 'list_worlds', {}],
  ['instanceBackups', ['i1'], 'instance_backups', { instanceId: 'i1' }],
  ['backupInstanceWorld', [{ instanceId: 'i1', folder: 'New World' }], 'backup_instance_world', { instanceId: 'i1', folder: 'New World' }],
  ['backupWorld', ['/w'], 'backup_world', { path: '/w' }],
  ['restoreWorldBackup', [{ instanceId: 'i1', path: '/b.zip' }], 'restore_world_backup', { instanceId: 'i1', path: '/b.zip' }],
  ['deleteWorldBackup', [{ instanceId: 'i1', path: '/b.zip' }], 'delete_world_backup', { instanceId: 'i1', path: '/b.zip' }],
  ['transferWorld', [{ path: '/w', instanceId: 'i1', instanceName: 'One', version: 'Fabric 1.21.4' }], 'transfer_world',
    { path: '/w', instanceId: 'i1', instanceName: 'One', version: 'Fabric 1.21.4' }],
  ['savedServers', [], 'saved_servers', {}],
  ['pingServer', ['mc.example.org'], 'ping_server', { address: 'mc.example.org' }],
  ['newsFeed', [undefined], 'news_feed', { force: false }],
  ['newsArticle', ['v1/1.21.4.json'], 'news_article', { contentPath: 'v1/1.21.4.json' }],
];

function setup({ answer, mode = 'shell', doc = null, translate, platform, session } = {}) {
  const transport = recordingTransport({ answer, mode });
  const toast = toastSpy();
  const gameConsole = consoleSpy();
  const reader = { opened: [], open(o) { this.opened.push(o); } };
  const bridge = createBridge({
    transport, toast, notifications: { list: () => [] }, console: gameConsole, reader, doc, translate,
    formatDecimal: (x, d) => x.toFixed(d).replace('.', ','), platform, session,
  });
  return { bridge, transport, toast, gameConsole, reader };
}

describe('every method sends its command with the exact arguments', () => {
  const table = dispatcherTable();

  test('the table covers every command of the dispatcher but the two the panels invoke', () => {
    const sent = new Set(TABLE.map((r) => r[2]));
    const expected = [...table.keys()].filter((c) => c !== 'console_snapshot' && c !== 'read_skin_png');
    assert.equal(table.size, 66);
    assert.deepEqual([...sent].sort(), expected.sort());
  });

  for (const [method, args, command, sent] of TABLE) {
    test(`${method} → ${command}`, async () => {
      const { bridge, transport } = setup({ answer: () => ({ title: 't', message: 'm' }) });
      await bridge[method](...args);
      const call = transport.calls.find((c) => c[0] === command);
      assert.ok(call, `${command} was not invoked`);
      assert.deepEqual(call[1], sent);
      // Every key is one the dispatcher reads, and every required one is there.
      const keys = table.get(command);
      for (const k of Object.keys(call[1])) assert.ok(k in keys, `${command} does not take ${k}`);
      for (const [k, optional] of Object.entries(keys)) {
        if (!optional) assert.ok(k in call[1], `${command} needs ${k}`);
      }
    });
  }

  test('a launch with a Java path keeps it; newsFeed turns any force into a flag', async () => {
    const { bridge, transport } = setup({ answer: () => ({}) });
    await bridge.launchMinecraft({ version: 'Release 1.21.4', instanceId: 'i', javaPath: '/jdk/bin/java' });
    await bridge.newsFeed('yes');
    assert.equal(transport.calls[0][1].javaPath, '/jdk/bin/java');
    assert.equal(transport.calls[1][1].force, true);
  });

  test('setInstanceLaunch keeps given java and jvmArgs', async () => {
    const { bridge, transport } = setup();
    await bridge.setInstanceLaunch({ id: 'i', name: 'n', version: 'v', custom: true, ramGb: 2, java: '/j', jvmArgs: '-X' });
    assert.deepEqual(transport.calls[0][1], { id: 'i', name: 'n', version: 'v', custom: true, ramGb: 2, java: '/j', jvmArgs: '-X' });
  });

  test('readPatchNotes opens the reader whose loader asks for the article', async () => {
    const { bridge, transport, reader } = setup({ answer: () => '<p>body</p>' });
    bridge.readPatchNotes({ title: 'Java 1.21.4', meta: 'Релиз', contentPath: 'v1/x.json' });
    assert.equal(reader.opened.length, 1);
    assert.equal(reader.opened[0].title, 'Java 1.21.4');
    assert.equal(await reader.opened[0].load(), '<p>body</p>');
    assert.deepEqual(transport.calls, [['news_article', { contentPath: 'v1/x.json' }]]);
  });
});

describe('progress subscriptions', () => {
  const PROGRESS = [
    ['repairInstance', 'repair-progress', { version: 'v' }],
    ['changeGameDir', 'gamedir-progress', { path: '/g', mode: 'use' }],
    ['installVizovideUpdate', 'update-progress', {}],
    ['installMods', 'mods-progress', { instanceId: 'i', version: 'v', mods: [] }],
    ['importModpack', 'import-progress', { path: '/p.mrpack' }],
    ['installModpackProject', 'import-progress', { projectId: 'p' }],
    ['installCurseforgeModpack', 'import-progress', { projectId: 'p' }],
    ['exportMrpack', 'export-progress', { instanceId: 'i', dest: '/d', meta: {}, include: [] }],
  ];

  for (const [method, event, opts] of PROGRESS) {
    test(`${method} follows ${event} only around its command`, async () => {
      const seen = [];
      const { bridge, transport } = setup({
        answer: (name, args, t) => {
          t.emit(event, { percent: 40, label: 'half' });
          return 'done';
        },
      });
      assert.equal(await bridge[method]({ ...opts, onProgress: (p) => seen.push(p.percent) }), 'done');
      assert.deepEqual(transport.log.map((l) => l[0]), ['listen', 'invoke', 'unlisten']);
      assert.equal(transport.log[0][1], event);
      assert.deepEqual(seen, [40]);
      assert.equal(transport.count(event), 0);

      // Without a callback there is no subscription at all.
      transport.log.length = 0;
      await bridge[method]({ ...opts });
      assert.deepEqual(transport.log.map((l) => l[0]), ['invoke']);
    });
  }

  test('a failing command removes its subscription and a new call does not hear the old handler', async () => {
    let fail = true;
    const { bridge, transport } = setup({
      answer: (name, args, t) => {
        t.emit('import-progress', { percent: 10 });
        if (fail) throw 'Повреждённый архив сборки: x';
        return 'ok';
      },
    });
    const first = [];
    const second = [];
    await assert.rejects(bridge.importModpack({ path: '/a', onProgress: (p) => first.push(p.percent) }), (e) => e === 'Повреждённый архив сборки: x');
    assert.equal(transport.count('import-progress'), 0);
    fail = false;
    await bridge.importModpack({ path: '/b', onProgress: (p) => second.push(p.percent) });
    assert.deepEqual(first, [10]);
    assert.deepEqual(second, [10]);
    assert.equal(transport.count('import-progress'), 0);
  });

  test('an event that arrives after the answer is not passed on', async () => {
    let late = null;
    const transport = recordingTransport({ answer: () => 'ok' });
    const realListen = transport.listen;
    // The loopback server's events travel apart from answers: keep the handler to call it late.
    transport.listen = async (event, cb) => {
      late = cb;
      return realListen(event, cb);
    };
    const seen = [];
    const bridge = createBridge({ transport, toast: toastSpy(), console: consoleSpy(), reader: {} });
    await bridge.repairInstance({ version: 'v', onProgress: (p) => seen.push(p) });
    late({ percent: 100 });
    assert.deepEqual(seen, []);
  });
});

describe('the launch', () => {
  test('loading toast with percent, success not recorded, console session begun', async () => {
    const seen = [];
    const { bridge, transport, toast, gameConsole } = setup({
      answer: (name, args, t) => {
        t.emit('download-progress', { percent: 42, label: 'Скачиваю библиотеки' });
        return { mode: 'started', title: 'Игра запущена', message: 'Fabric 1.21.4', javaNote: null };
      },
    });
    const r = await bridge.launchMinecraft({ version: 'Fabric 1.21.4', instanceId: 'i1', openConsole: true, onProgress: (p) => seen.push(p.percent) });
    assert.equal(r.title, 'Игра запущена');
    assert.deepEqual(gameConsole.calls[0], ['begin', 'i1', 'Fabric 1.21.4', { open: true, stockName: false }]);
    const t = toast.shown[0];
    assert.equal(t.message, 'Подготовка игровых файлов версии Fabric 1.21.4…');
    assert.deepEqual(t.opts, { kind: 'loading', title: 'Запуск Fabric 1.21.4', timeout: 0 });
    assert.deepEqual(t.updates[0], { kind: 'loading', title: 'Запуск Fabric 1.21.4 · 42%', message: 'Скачиваю библиотеки', timeout: 0 });
    assert.deepEqual(t.updates[1], { kind: 'success', title: 'Игра запущена', message: 'Fabric 1.21.4', timeout: 6000, notify: false });
    assert.equal(toast.shown.length, 1);
    assert.deepEqual(seen, [42]);
    assert.equal(transport.count('download-progress'), 0);
    assert.deepEqual(transport.log.map((l) => l[0]), ['listen', 'invoke', 'unlisten']);
  });

  test('launchMinecraft follows its event even without onProgress; a late event leaves the success alone', async () => {
    let cb = null;
    const transport = recordingTransport({ answer: () => ({ title: 'ok', message: 'm' }) });
    const listen = transport.listen;
    transport.listen = async (e, f) => {
      cb = f;
      return listen(e, f);
    };
    const toast = toastSpy();
    const bridge = createBridge({ transport, toast, console: consoleSpy(), reader: {} });
    await bridge.launchMinecraft({ version: 'v', instanceId: 'i' });
    assert.equal(transport.log[0][1], 'download-progress');
    cb({ percent: 100, label: 'x' });
    assert.equal(toast.shown[0].updates.length, 1);
    assert.equal(toast.shown[0].updates[0].kind, 'success');
  });

  test('a Java note shows a second toast, recorded', async () => {
    const { bridge, toast } = setup({ answer: () => ({ title: 't', message: 'm', javaNote: 'Java 17 не подошла, взята Java 21' }) });
    await bridge.launchMinecraft({ version: 'v', instanceId: 'i' });
    assert.equal(toast.shown.length, 2);
    assert.equal(toast.shown[1].message, 'Java 17 не подошла, взята Java 21');
    assert.deepEqual(toast.shown[1].opts, { kind: 'info', title: 'Java заменена при запуске', timeout: 10000, notify: true });
  });

  test('a failure turns the toast into an error linked to the console and marks the session failed', async () => {
    const { bridge, toast, gameConsole, transport } = setup({
      answer: () => {
        throw '«One» уже запущена. Закройте игру или выберите другую установку.';
      },
    });
    await assert.rejects(bridge.launchMinecraft({ version: 'v', instanceId: 'i1', instanceName: 'One' }),
      (e) => e === '«One» уже запущена. Закройте игру или выберите другую установку.');
    assert.deepEqual(toast.shown[0].updates.at(-1), {
      kind: 'error', title: 'Не удалось запустить игру', message: '«One» уже запущена. Закройте игру или выберите другую установку.',
      timeout: 10000, target: { console: 'i1' },
    });
    assert.deepEqual(gameConsole.calls.at(-1), ['fail', 'i1', '«One» уже запущена. Закройте игру или выберите другую установку.']);
    assert.equal(transport.count('download-progress'), 0);
  });
});

test('setLang tells the back end, and reloads even when the back end refuses or never answers', async () => {
  for (const answer of [() => { throw 'Неизвестный язык интерфейса: xx'; }, () => new Promise(() => {})]) {
    const transport = recordingTransport({ answer });
    const reloaded = [];
    const bridge = createBridge({
      transport, toast: toastSpy(), notifications: { list: () => [] }, console: consoleSpy(), reader: {},
      setLang: (code) => reloaded.push(code),
    });
    await bridge.setLang('en');
    assert.deepEqual(transport.calls, [['set_interface_lang', { lang: 'en' }]]);
    assert.deepEqual(reloaded, ['en']);
  }
});

test('openFolder: a failure names what did not open: the folder, or the report or log file', async () => {
  for (const [path, title] of [['/x', 'Папка не открылась'], ['%MINECRAFT%/instances/i/crash-reports/crash-1.txt', 'Файл не открылся'], ['/g/instances/i/ostrel-launch.log', 'Файл не открылся']]) {
    const { bridge, toast } = setup({ answer: () => { throw 'Не найдено: ' + path; } });
    assert.equal(await bridge.openFolder(path), null);
    assert.deepEqual(toast.shown.map((t) => [t.message, t.opts.title]), [['Не найдено: ' + path, title]]);
  }
});

test('openFolder: a failure shows a toast and answers null instead of rejecting', async () => {
  const { bridge, toast } = setup({
    answer: () => {
      throw 'Не удалось открыть /x: нет такого файла';
    },
  });
  assert.equal(await bridge.openFolder('/x'), null);
  assert.equal(toast.shown.length, 1);
  assert.equal(toast.shown[0].message, 'Не удалось открыть /x: нет такого файла');
  assert.deepEqual(toast.shown[0].opts, { kind: 'error', title: 'Папка не открылась' });
});

describe('dialogs', () => {
  const en = (s) => 'EN:' + s;
  const ANSWERS = [
    ['a single path', '/home/p/Games', '/home/p/Games'],
    ['a cancel', null, null],
    ['a list of paths', ['/a', '/b'], null],
    ['an empty text', '', null],
    ['an object', { path: '/a' }, null],
  ];
  for (const [what, answer, expected] of ANSWERS) {
    test(`${what} answers ${JSON.stringify(expected)}`, async () => {
      const { bridge, transport } = setup();
      transport.dialogAnswer = answer;
      for (const m of ['pickFolder', 'pickJavaFile', 'pickModpack', 'saveMrpackDialog']) {
        assert.equal(await bridge[m]('x'), expected, m);
      }
    });
  }

  test('titles and filters follow the page\'s language', async () => {
    const { bridge, transport } = setup({ translate: en });
    await bridge.pickFolder('Новая папка игры');
    await bridge.pickJavaFile();
    await bridge.pickModpack();
    await bridge.saveMrpackDialog('/home/p/Pack.mrpack');
    assert.deepEqual(transport.dialogs, [
      { kind: 'open', title: 'EN:Новая папка игры', directory: true, filters: [] },
      { kind: 'open', title: 'EN:Выберите файл java', directory: false, filters: [] },
      { kind: 'open', title: 'EN:Сборка Modrinth', directory: false, filters: [{ name: 'EN:Сборка Modrinth (.mrpack)', extensions: ['mrpack'] }] },
      { kind: 'save', title: 'EN:Экспорт сборки', directory: false, suggestedName: '/home/p/Pack.mrpack',
        filters: [{ name: 'EN:Сборка Modrinth (.mrpack)', extensions: ['mrpack'] }] },
    ]);
  });

  test('on Windows the Java picker asks for java.exe with its filter', async () => {
    const { bridge, transport } = setup({ platform: 'windows' });
    await bridge.pickJavaFile();
    assert.deepEqual(transport.dialogs[0], {
      kind: 'open', title: 'Выберите java.exe или javaw.exe', directory: false, filters: [{ name: 'Java', extensions: ['exe'] }],
    });
  });

  test('a failing dialog rejects', async () => {
    const { bridge, transport } = setup();
    transport.dialogAnswer = new Error('нет окна');
    await assert.rejects(bridge.pickFolder('t'), (e) => e === 'нет окна');
  });
});

describe('game exit', () => {
  const base = { instanceId: 'i1', instanceName: 'One', log: '/g/instances/i1/ostrel-launch.log', seconds: 754 };
  const CASES = [
    ['crash with reason and report', { crashed: true, code: 1, crashReport: '/g/crash.txt', reason: { title: 'Не хватило памяти', line: 7 } },
      'Игра аварийно закрылась (код 1)', `Не хватило памяти. «${v('One')}» · сессия 13 мин.`, ['Показать причину', 'Открыть лог', 'Отчёт о сбое']],
    ['crash without report or code', { crashed: true, code: null, crashReport: null, reason: null },
      'Игра аварийно закрылась (код ?)', `«${v('One')}» · сессия 13 мин.`, ['Показать причину', 'Открыть лог']],
    ['normal exit', { crashed: false, code: 0, crashReport: null, reason: null }, 'Игра закрыта', `«${v('One')}» · сыграно 13 мин.`, []],
  ];
  for (const [what, ev, title, message, labels] of CASES) {
    test(what, () => {
      const { bridge, toast, gameConsole } = setup();
      bridge.handleGameExit({ ...base, ...ev });
      assert.equal(gameConsole.calls[0][0], 'end');
      const t = toast.shown[0];
      assert.equal(t.opts.title, title);
      assert.equal(t.message, message);
      assert.deepEqual((t.opts.actions ?? []).map((a) => a.label), labels);
      if (ev.crashed) {
        assert.equal(t.opts.timeout, 0);
        assert.deepEqual(t.opts.target, { console: 'i1' });
      } else {
        assert.equal(t.opts.timeout, 5000);
        assert.equal(t.opts.kind, 'info');
      }
    });
  }

  test('the actions reveal the reason and open the log and the report', async () => {
    const { bridge, toast, gameConsole, transport } = setup();
    bridge.handleGameExit({ ...base, crashed: true, code: 1, crashReport: '/g/crash.txt', reason: { title: 'x', line: 3 } });
    const [reveal, log, report] = toast.shown[0].opts.actions;
    reveal.onClick();
    log.onClick();
    report.onClick();
    await new Promise((r) => setImmediate(r));
    assert.deepEqual(gameConsole.calls.at(-1), ['revealReason', 'i1']);
    assert.deepEqual(transport.calls, [['open_folder', { path: base.log }], ['open_folder', { path: '/g/crash.txt' }]]);
  });

  test('a throwing callback does not keep the others from running', () => {
    const { bridge } = setup();
    const got = [];
    const warn = console.warn;
    console.warn = () => {};
    try {
      bridge.onGameExit(() => got.push('a'));
      bridge.onGameExit(() => {
        throw new Error('broken screen');
      });
      bridge.onGameExit((ev) => got.push(ev.instanceId));
      bridge.handleGameExit({ ...base, crashed: false, code: 0 });
    } finally {
      console.warn = warn;
    }
    assert.deepEqual(got, ['a', 'i1']);
  });

  const LENGTHS = [[0, 'меньше минуты'], [59, 'меньше минуты'], [60, '1 мин'], [3599, '60 мин'], [3600, '1,0 ч'], [5400, '1,5 ч'], [36000, '10,0 ч']];
  for (const [s, text] of LENGTHS) {
    test(`a session of ${s} s reads "${text}"`, () => {
      assert.equal(sessionLength(s, (x, d) => x.toFixed(d).replace('.', ',')), text);
    });
  }
});

describe('drag region and window operations', () => {
  function pressOn(document, el, init) {
    el.dispatchEvent(new document.defaultView.MouseEvent('mousedown', { bubbles: true, ...init }));
  }

  test('a press on the marked element drags, a double press maximises, buttons and other keys do nothing', async () => {
    const { window, document, close } = dom({ html: '<body><div id="bar" data-drag-region="true"><button id="b">x</button></div></body>' });
    try {
      const { transport } = setup({ doc: document });
      const bar = document.getElementById('bar');
      pressOn(document, bar, { button: 0, detail: 1 });
      pressOn(document, bar, { button: 0, detail: 2 });
      pressOn(document, document.getElementById('b'), { button: 0, detail: 1 });
      pressOn(document, bar, { button: 2, detail: 1 });
      await new Promise((r) => setImmediate(r));
      assert.deepEqual(transport.windowOps, ['start_dragging', 'toggle_maximize']);
    } finally {
      close();
      void window;
    }
  });

  test('demo mode installs no drag handler; minimize, toggleMaximize and close reach the window', async () => {
    const { document, close } = dom({ html: '<body><div id="bar" data-drag-region="true"></div></body>' });
    try {
      const { bridge, transport } = setup({ doc: document, mode: 'demo' });
      pressOn(document, document.getElementById('bar'), { button: 0, detail: 1 });
      bridge.minimize();
      bridge.toggleMaximize();
      bridge.close();
      await new Promise((r) => setImmediate(r));
      assert.deepEqual(transport.windowOps, ['minimize', 'toggle_maximize', 'close']);
    } finally {
      close();
    }
  });
});

test('toastAfterReload stores the message and options; a failing storage is ignored', () => {
  const store = new Map();
  const { bridge } = setup({ session: { setItem: (k, v) => store.set(k, v) } });
  bridge.toastAfterReload('Язык изменён', { kind: 'success' });
  assert.deepEqual(JSON.parse(store.get('ostrel.afterReload')), { message: 'Язык изменён', opts: { kind: 'success' } });
  const broken = setup({ session: { setItem: () => { throw new Error('quota'); } } }).bridge;
  assert.doesNotThrow(() => broken.toastAfterReload('x'));
});
