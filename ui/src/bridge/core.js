// window.OstrelBridge without its wiring: every collaborator comes in through
// `deps`, so the whole object can be driven by a recording transport in tests.
import { errorText } from './transport.js';
import { verbatim } from '../i18n/verbatim.js';

// Keys of `obj` that are set, in the order given; unset ones stay out of the JSON.
function pick(obj, keys) {
  const out = {};
  for (const k of keys) if (obj && obj[k] !== undefined) out[k] = obj[k];
  return out;
}

const LAUNCH_KEYS = [
  'version', 'instanceId', 'instanceName', 'username', 'accountId', 'ramGb', 'jvmArgs',
  'priority', 'hideVizovide', 'backup', 'discord', 'server', 'skin', 'javaPath',
];

const blank = (v) => v === undefined || v === null || String(v).trim() === '';

// "меньше минуты", "12 мин", "1,5 ч": the length of a game session.
export function sessionLength(seconds, formatDecimal) {
  const s = Number(seconds) || 0;
  if (s < 60) return 'меньше минуты';
  if (s < 3600) return Math.round(s / 60) + ' мин';
  return formatDecimal(s / 3600, 1) + ' ч';
}

// What a dialog answered, as one path or null (cancel, a list, anything else).
function onePath(answer) {
  return typeof answer === 'string' && answer !== '' ? answer : null;
}

export function createBridge(deps) {
  const {
    transport, toast, notifications, console: gameConsole, reader,
    translate = (t) => t, formatDecimal = (x, d = 1) => Number(x).toFixed(d),
    lang = () => 'ru', setLang = () => {}, session = null, doc = null, platform = 'linux',
  } = deps;
  const { invoke } = transport;
  const callbacks = { modpackDrop: [], skinDrop: [], gameExit: [] };

  // Subscribe, await, invoke, and always unsubscribe; nothing without a callback.
  async function withProgress(event, onProgress, name, args) {
    if (typeof onProgress !== 'function') return invoke(name, args);
    let settled = false;
    const off = await transport.listen(event, (p) => {
      if (!settled) onProgress(p);
    });
    try {
      return await invoke(name, args);
    } finally {
      settled = true;
      off();
    }
  }

  async function launchMinecraft(opts = {}) {
    const { version, instanceId } = opts;
    const handle = toast(`Подготовка игровых файлов версии ${version}…`, {
      kind: 'loading', title: `Запуск ${version}`, timeout: 0,
    });
    gameConsole.begin(instanceId, opts.instanceName || version, { open: !!opts.openConsole, stockName: !!opts.stockName });
    const args = pick(opts, LAUNCH_KEYS);
    args.javaPath = blank(opts.javaPath) ? null : opts.javaPath;
    let settled = false;
    let off = null;
    try {
      // A late progress event must never turn the finished toast back into loading.
      off = await transport.listen('download-progress', (p) => {
        if (settled) return;
        handle.update({
          kind: 'loading', title: `Запуск ${version} · ${p?.percent ?? 0}%`, message: p?.label ?? '', timeout: 0,
        });
        if (typeof opts.onProgress === 'function') opts.onProgress(p);
      });
      const result = await invoke('launch_minecraft', args);
      settled = true;
      handle.update({
        kind: 'success', title: result?.title ?? '', message: result?.message ?? '', timeout: 6000, notify: false,
      });
      if (result?.javaNote) {
        toast(result.javaNote, { kind: 'info', title: 'Java заменена при запуске', timeout: 10000, notify: true });
      }
      return result;
    } catch (e) {
      settled = true;
      const text = errorText(e);
      handle.update({
        kind: 'error', title: 'Не удалось запустить игру', message: text, timeout: 10000,
        target: { console: instanceId },
      });
      gameConsole.fail(instanceId, text);
      throw text;
    } finally {
      settled = true;
      if (off) off();
    }
  }

  async function openFolder(path) {
    try {
      await invoke('open_folder', { path });
    } catch (e) {
      // A report or a log is asked for by its file: the toast names what did not open.
      toast(errorText(e), { kind: 'error', title: /\.(txt|log)$/i.test(String(path)) ? 'Файл не открылся' : 'Папка не открылась' });
    }
    return null;
  }

  // The game-exit handling: console, one toast, then every registered callback.
  function handleGameExit(ev) {
    if (!ev || typeof ev !== 'object') return;
    gameConsole.end(ev);
    const name = `«${verbatim(ev.instanceName || ev.instanceId)}»`;
    const length = sessionLength(ev.seconds, formatDecimal);
    if (ev.crashed) {
      const actions = [
        { label: 'Показать причину', onClick: () => gameConsole.revealReason(ev.instanceId) },
        { label: 'Открыть лог', onClick: () => openFolder(ev.log) },
      ];
      if (ev.crashReport) actions.push({ label: 'Отчёт о сбое', onClick: () => openFolder(ev.crashReport) });
      const reason = ev.reason && ev.reason.title ? ev.reason.title + '. ' : '';
      toast(`${reason}${name} · сессия ${length}.`, {
        kind: 'error', title: `Игра аварийно закрылась (код ${ev.code ?? '?'})`, timeout: 0,
        target: { console: ev.instanceId }, actions,
      });
    } else {
      toast(`${name} · сыграно ${length}.`, { kind: 'info', title: 'Игра закрыта', timeout: 5000 });
    }
    for (const cb of callbacks.gameExit.slice()) {
      try {
        cb(ev);
      } catch (e) {
        globalThis.console?.warn?.('[ostrel] onGameExit:', e);
      }
    }
  }

  const dialog = (opts) => transport.dialog(opts).then(onePath);
  const windows = platform === 'windows';

  const bridge = {
    mode: transport.mode,

    // Game, accounts and system.
    launchMinecraft,
    listVersions: () => invoke('list_versions', {}),
    runningGames: () => invoke('running_games', {}),
    repairInstance: ({ version, onProgress } = {}) =>
      withProgress('repair-progress', onProgress, 'repair_instance', { version }),
    listJava: () => invoke('list_java', {}),
    checkJava: (path) => invoke('check_java', { path }),
    msLoginStart: () => invoke('ms_login_start', {}),
    msLoginFinish: () => invoke('ms_login_finish', {}),
    msLoginCancel: () => invoke('ms_login_cancel', {}),
    listAccounts: () => invoke('list_accounts', {}),
    removeAccount: (id) => invoke('remove_account', { id }),
    openLoginPage: (url) => invoke('open_login_page', { url }),
    resolveOfflineSkin: (nickname) => invoke('resolve_offline_skin', { nickname }),
    offlineSkinModel: (name, version) => invoke('offline_skin_model', { name, version }),
    gameDirInfo: () => invoke('game_dir_info', {}),
    checkGameDir: (path) => invoke('check_game_dir', { path }),
    changeGameDir: ({ path, mode, onProgress } = {}) =>
      withProgress('gamedir-progress', onProgress, 'change_game_dir', { path, mode }),
    diskUsage: () => invoke('disk_usage', {}),
    clearCache: () => invoke('clear_cache', {}),
    systemMemory: () => invoke('system_memory', {}),
    vizovideInfo: () => invoke('vizovide_info', {}),
    checkVizovideUpdate: () => invoke('check_vizovide_update', {}),
    installVizovideUpdate: ({ onProgress } = {}) =>
      withProgress('update-progress', onProgress, 'install_vizovide_update', {}),
    integrations: () => invoke('integrations', {}),
    openLink: (url) => invoke('open_link', { url }),
    openFolder,

    // Instances and content.
    listInstances: () => invoke('list_instances', {}),
    createInstance: (o = {}) => invoke('create_instance', pick(o, ['id', 'name', 'version'])),
    renameInstance: (o = {}) => invoke('rename_instance', pick(o, ['id', 'name'])),
    duplicateInstance: (o = {}) => invoke('duplicate_instance', pick(o, ['id', 'name'])),
    deleteInstance: (id) => invoke('delete_instance', { id }),
    setInstanceLaunch: (o = {}) => invoke('set_instance_launch', {
      ...pick(o, ['id', 'name', 'version', 'custom', 'ramGb']),
      java: o.java || '',
      jvmArgs: o.jvmArgs || '',
    }),
    listScreenshots: () => invoke('list_screenshots', {}),
    listMods: (instanceId) => invoke('list_mods', { instanceId }),
    setModEnabled: (o = {}) => invoke('set_mod_enabled', pick(o, ['instanceId', 'file', 'enabled'])),
    removeMod: (o = {}) => invoke('remove_mod', pick(o, ['instanceId', 'file'])),
    checkModUpdates: (instanceId) => invoke('check_mod_updates', { instanceId }),
    updateMod: (o = {}) => invoke('update_mod', pick(o, ['instanceId', 'file', 'versionId'])),
    installMods: (o = {}) => withProgress('mods-progress', o.onProgress, 'install_mods',
      pick(o, ['instanceId', 'instanceName', 'version', 'mods'])),
    searchModrinth: (query) => invoke('search_modrinth', { query }),
    searchCurseforge: (query) => invoke('search_curseforge', { query }),
    installCurseforge: (o = {}) => invoke('install_curseforge',
      pick(o, ['instanceId', 'instanceName', 'version', 'projectId', 'kind'])),
    installAsset: (o = {}) => invoke('install_asset', pick(o, ['instanceId', 'version', 'projectId', 'kind'])),
    listPacks: (instanceId, kind) => invoke('list_packs', { instanceId, kind }),
    setPackEnabled: (o = {}) => invoke('set_pack_enabled', pick(o, ['instanceId', 'kind', 'name', 'enabled'])),
    removePack: (o = {}) => invoke('remove_pack', pick(o, ['instanceId', 'kind', 'name'])),
    importModpack: ({ path, onProgress } = {}) =>
      withProgress('import-progress', onProgress, 'import_modpack', { path }),
    installModpackProject: ({ projectId, onProgress } = {}) =>
      withProgress('import-progress', onProgress, 'install_modpack_project', { projectId }),
    installCurseforgeModpack: ({ projectId, onProgress } = {}) =>
      withProgress('import-progress', onProgress, 'install_curseforge_modpack', { projectId }),
    exportPreview: (instanceId) => invoke('export_preview', { instanceId }),
    exportMrpack: (o = {}) => withProgress('export-progress', o.onProgress, 'export_mrpack',
      pick(o, ['instanceId', 'dest', 'meta', 'include'])),
    generateModpack: (prompt) => invoke('generate_ai_modpack', { prompt }),

    // Worlds, servers and news.
    listWorlds: () => invoke('list_worlds', {}),
    instanceBackups: (instanceId) => invoke('instance_backups', { instanceId }),
    backupInstanceWorld: (o = {}) => invoke('backup_instance_world', pick(o, ['instanceId', 'folder'])),
    backupWorld: (path) => invoke('backup_world', { path }),
    restoreWorldBackup: (o = {}) => invoke('restore_world_backup', pick(o, ['instanceId', 'path'])),
    deleteWorldBackup: (o = {}) => invoke('delete_world_backup', pick(o, ['instanceId', 'path'])),
    transferWorld: (o = {}) => invoke('transfer_world', pick(o, ['path', 'instanceId', 'instanceName', 'version'])),
    savedServers: () => invoke('saved_servers', {}),
    pingServer: (address) => invoke('ping_server', { address }),
    newsFeed: (force) => invoke('news_feed', { force: !!force }),
    newsArticle: (contentPath) => invoke('news_article', { contentPath }),
    readPatchNotes({ title, meta, contentPath } = {}) {
      reader.open({ title, meta, load: () => bridge.newsArticle(contentPath) });
    },

    // Native dialogs: one path, or null.
    // The dialogs' titles and filter names are the interface's own words, in the page's language.
    pickFolder: (title) => dialog({ kind: 'open', title: title ? translate(title) : title, directory: true, filters: [] }),
    pickJavaFile: () => dialog(windows
      ? { kind: 'open', title: translate('Выберите java.exe или javaw.exe'), directory: false,
        filters: [{ name: 'Java', extensions: ['exe'] }] }
      : { kind: 'open', title: translate('Выберите файл java'), directory: false, filters: [] }),
    pickModpack: () => dialog({
      kind: 'open', title: translate('Сборка Modrinth'), directory: false,
      filters: [{ name: translate('Сборка Modrinth (.mrpack)'), extensions: ['mrpack'] }],
    }),
    saveMrpackDialog: (suggested) => dialog({
      kind: 'save', title: translate('Экспорт сборки'), directory: false, suggestedName: suggested ?? '',
      filters: [{ name: translate('Сборка Modrinth (.mrpack)'), extensions: ['mrpack'] }],
    }),

    fileSrc: (path) => transport.fileSrc(path),
    minimize: () => { windowOp('minimize'); },
    toggleMaximize: () => { windowOp('toggle_maximize'); },
    close: () => { windowOp('close'); },

    toast,
    toastAfterReload(message, opts) {
      try {
        session?.setItem('ostrel.afterReload', JSON.stringify({ message, opts }));
      } catch {
        // a full or refused storage only loses the hand-over toast
      }
    },
    notifications,
    console: {
      open: (id) => gameConsole.open(id),
      toggle: (id) => gameConsole.toggle(id),
    },
    get lang() {
      return lang();
    },
    // The back end keeps the choice for what it says before any page exists; the
    // reload waits for its answer a moment only, so a busy back end never holds it.
    setLang: (code) => {
      const told = invoke('set_interface_lang', { lang: code === 'en' ? 'en' : 'ru' }).catch(() => {});
      return Promise.race([told, new Promise((r) => setTimeout(r, 1500))]).then(() => setLang(code));
    },

    onModpackDrop: (cb) => { callbacks.modpackDrop.push(cb); },
    onSkinDrop: (cb) => { callbacks.skinDrop.push(cb); },
    onGameExit: (cb) => { callbacks.gameExit.push(cb); },
    callbacks,
    handleGameExit,
  };

  // Window operations answer nothing the page needs; a refusal is not worth a toast.
  function windowOp(op) {
    Promise.resolve()
      .then(() => transport.windowOp(op))
      .catch(() => {});
  }

  // The title bar's drag region: a press on the marked element itself, not on its buttons.
  if (doc && transport.mode !== 'demo') {
    doc.addEventListener('mousedown', (e) => {
      const t = e.target;
      if (e.button !== 0 || !t || typeof t.getAttribute !== 'function') return;
      if (t.getAttribute('data-drag-region') !== 'true') return;
      windowOp(e.detail === 2 ? 'toggle_maximize' : 'start_dragging');
    }, true);
  }

  return bridge;
}

// The events followed for the whole life of the page.
export async function followGameEvents(bridge, transport, gameConsole) {
  await transport.listen('game-log', (batch) => gameConsole.push(batch));
  await transport.listen('game-exit', (ev) => bridge.handleGameExit(ev));
}
