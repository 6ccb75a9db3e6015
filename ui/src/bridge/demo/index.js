// The browser demo: every command answered from samples after a short pause,
// progress simulated, nothing sent over the network.
import {
  versionList, modrinthHits, curseforgeHits, newsItems, patchNotes, demoInstances, demoMods, demoPacks,
  launchLines, EXCEPTION_LINE,
} from './samples.js';
import { failureOf } from '../failure.js';

const STORE_KEY = 'ostrel.demo.instances';
const GAME_DIR = '/home/player/.minecraft';

function localStore() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

const STAGES = {
  'download-progress': [['libraries', 'Проверяю библиотеки'], ['assets', 'Скачиваю ресурсы игры'], ['java', 'Запускаю Java']],
  'repair-progress': [['check', 'Проверяю файлы'], ['repair', 'Восстанавливаю файлы']],
  'mods-progress': [['resolve', 'Ищу версии модов'], ['download', 'Скачиваю моды']],
  'import-progress': [['read', 'Читаю сборку'], ['download', 'Скачиваю файлы сборки'], ['overrides', 'Копирую настройки сборки']],
  'export-progress': [['hash', 'Считаю контрольные суммы'], ['write', 'Пишу архив']],
  'gamedir-progress': [['copy', 'Копирую файлы']],
};
const PERCENTS = [8, 35, 64, 90, 100];

export function createDemoTransport(opts = {}) {
  const storage = opts.storage === undefined ? localStore() : opts.storage;
  const now = opts.now ?? (() => Date.now());
  const timer = opts.setTimeout ?? ((fn, ms) => setTimeout(fn, ms));
  const pause = opts.pause ?? (() => 200 + Math.floor(Math.random() * 200));
  const tick = opts.tick ?? 250;
  const feedEvery = opts.feedEvery ?? 350;
  const signIn = opts.signIn ?? 4000;
  const sleep = (ms) => new Promise((r) => timer(r, ms));

  const listeners = new Map();
  const hooks = { toast: null };
  const mods = new Map();
  const packs = new Map();
  const backups = new Map();
  let accounts = [];
  let login = null;
  let lastLaunch = null;
  const demoRunning = new Set();

  function emit(event, payload) {
    for (const cb of Array.from(listeners.get(event) ?? [])) cb(payload);
  }

  async function progress(event) {
    const stages = STAGES[event];
    for (let i = 0; i < PERCENTS.length; i++) {
      const [stage, label] = stages[Math.min(stages.length - 1, Math.floor((i * stages.length) / PERCENTS.length))];
      emit(event, { stage, label, percent: PERCENTS[i], current: i + 1, total: PERCENTS.length });
      await sleep(tick);
    }
  }

  function info(message) {
    hooks.toast?.(message, { kind: 'info', title: 'Демо-режим' });
    return null;
  }

  // Instances live in local storage, so a reload keeps what the demo created.
  function readInstances() {
    try {
      const raw = storage?.getItem(STORE_KEY);
      if (raw == null) return demoInstances.map((x) => ({ ...x }));
      const list = JSON.parse(raw);
      return Array.isArray(list) ? list.filter((x) => x && typeof x.id === 'string') : [];
    } catch {
      return [];
    }
  }
  function writeInstances(list) {
    try {
      storage?.setItem(STORE_KEY, JSON.stringify(list));
    } catch {
      // the demo keeps working without storage
    }
  }
  function upsert(id, patch) {
    const list = readInstances();
    let rec = list.find((x) => x.id === id);
    if (!rec) {
      rec = {
        id, name: id, version: '', pack: '', loaderVersion: '', mods: 0, playTime: 0, lastPlayed: null,
        lastBackup: null, lastExitCode: null, icon: null, created: now(),
      };
      list.push(rec);
    }
    Object.assign(rec, patch);
    writeInstances(list);
    return rec;
  }
  // As the back end counts them: the enabled jars of the mods folder, once the demo has one.
  function sortedInstances() {
    const jars = (id) => mods.get(id).filter((m) => m.enabled && /\.jar$/i.test(m.file)).length;
    return readInstances().map((x) => (mods.has(x.id) ? { ...x, mods: jars(x.id) } : x)).sort((a, b) => (b.lastPlayed || 0) - (a.lastPlayed || 0) || (b.created || 0) - (a.created || 0));
  }

  const modsOf = (id) => {
    if (!mods.has(id)) mods.set(id, demoMods());
    return mods.get(id);
  };
  const packsOf = (id, kind) => {
    if (!packs.has(id)) packs.set(id, demoPacks());
    const all = packs.get(id);
    if (!all[kind]) throw 'Неизвестный тип пака';
    return all[kind];
  };
  // Backups as the back end lists them: `folder` names the world in saves, null once it is gone.
  const backupFile = (id, world, stamp, size, auto, folder = world) => {
    const file = `${world}_${stamp}.zip`;
    const [d, t] = stamp.split('_');
    return {
      file, path: `${GAME_DIR}/backups/${auto ? 'auto' : 'instances'}/${id}/${file}`, world, size,
      created: Date.parse(`${d}T${t.replace(/-/g, ':')}Z`), auto, folder,
    };
  };
  const backupsOf = (id) => {
    if (!backups.has(id)) {
      backups.set(id, [
        backupFile(id, 'New World', '2025-01-19_18-39-02', 18230400, true),
        backupFile(id, 'New World', '2025-01-12_10-04-51', 17980100, false),
        backupFile(id, 'Old Island', '2024-11-30_21-15-00', 6400200, false, null),
      ]);
    }
    return backups.get(id);
  };
  const worldsOf = (id) => {
    const rec = readInstances().find((x) => x.id === id);
    return [{
      folder: 'New World', name: 'New World', path: `${GAME_DIR}/instances/${id}/saves/New World`, instanceId: id,
      instanceName: rec ? rec.name : id, gameType: 0, hardcore: false, difficulty: 2,
      version: rec ? String(rec.version).split(' ').pop() : null, lastPlayed: Date.UTC(2025, 0, 19, 18, 40), size: 18900000, icon: null,
    }];
  };

  function exportEntries(instanceId) {
    const entry = (path, group, size, modrinth = false, selected = true, isDir = false) => ({ path, group, size, isDir, selected, modrinth });
    return [
      ...modsOf(instanceId).map((m) => entry('mods/' + m.file, 'mods', m.size, m.enabled, m.enabled)),
      entry('resourcepacks/Soft Pastels 32x.zip', 'resourcepacks', 6120400, true),
      entry('shaderpacks/Dusk Shaders v2.zip', 'shaderpacks', 940500),
      entry('config', 'config', 18400, false, true, true),
      entry('options.txt', 'options', 5200),
      entry('saves/New World', 'saves', 18230400, false, false, true),
      entry('servers.dat', 'other', 410, false, false),
    ];
  }

  async function feedConsole(instanceId) {
    for (let i = 0; i < launchLines.length; i += 3) {
      await sleep(feedEvery);
      const lines = launchLines.slice(i, i + 3).map(([level, text], k) => ({
        n: i + k + 1, level, text, err: level === 'error' || level === 'trace',
      }));
      emit('game-log', { instanceId, lines, skipped: 0 });
    }
  }

  const handlers = {
    list_versions: () => versionList,
    repair_instance: async ({ version }) => {
      await progress('repair-progress');
      return { versionId: String(version ?? '').split(' ').pop(), checked: 4210, corrupt: 0, missing: 2, repaired: 2, failed: [], localMissing: false };
    },
    list_java: () => [
      { path: '/usr/lib/jvm/java-21-openjdk/bin/java', major: 21, source: 'system' },
      { path: `${GAME_DIR}/runtime/java-runtime-delta/bin/java`, major: 21, source: 'mojang' },
    ],
    check_java: ({ path }) => ({ path, major: 21, source: 'system' }),
    ms_login_start: () => {
      login = { cancelled: false, wake: null };
      return { userCode: 'DEMO-2025', verificationUri: 'https://www.microsoft.com/link', expiresIn: 900 };
    },
    ms_login_finish: async () => {
      const mine = login ?? { cancelled: false, wake: null };
      // A cancel ends the wait at once.
      if (!mine.cancelled) await new Promise((r) => { mine.wake = r; timer(r, signIn); });
      if (mine.cancelled) throw 'Вход отменён';
      const acc = { id: 'demo-ms-' + (accounts.length + 1), name: 'DemoPlayer', skin: null, slim: false };
      accounts = accounts.filter((a) => a.id !== acc.id).concat(acc);
      return acc;
    },
    ms_login_cancel: () => {
      if (login) {
        login.cancelled = true;
        login.wake?.();
      }
      return null;
    },
    list_accounts: () => accounts.slice(),
    remove_account: ({ id }) => {
      accounts = accounts.filter((a) => a.id !== id);
      return null;
    },
    open_login_page: ({ url }) => info(`Здесь откроется страница входа: ${url}`),
    resolve_offline_skin: () => null,
    offline_skin_model: ({ name }) => ((String(name).length % 2) ? 'slim' : 'wide'),
    read_skin_png: () => new Uint8Array(0),
    game_dir_info: () => ({ path: GAME_DIR, defaultPath: GAME_DIR, isDefault: true }),
    check_game_dir: ({ path }) => ({ exists: true, empty: true, minecraft: false, same: path === GAME_DIR }),
    change_game_dir: async ({ path }) => {
      await progress('gamedir-progress');
      return { path, defaultPath: GAME_DIR, isDefault: path === GAME_DIR };
    },
    disk_usage: () => ({
      path: GAME_DIR, total: 3900000000, free: 81000000000,
      parts: [['versions', 620000000], ['libraries', 410000000], ['assets', 980000000], ['runtime', 310000000],
        ['instances', 1200000000], ['backups', 260000000], ['cache', 90000000], ['other', 30000000]]
        .map(([key, bytes]) => ({ key, bytes })),
    }),
    clear_cache: () => ({ files: 42, bytes: 90000000 }),
    system_memory: () => ({ totalMb: 16384, availableMb: 9800 }),
    set_interface_lang: () => null,
    vizovide_info: () => ({ version: '0.2.0', updatesConfigured: false }),
    check_vizovide_update: () => ({ configured: false, available: false, current: '0.2.0', version: null, notes: null, date: null }),
    install_vizovide_update: () => {
      throw 'Обновления не настроены';
    },
    integrations: () => ({ microsoft: true, discord: false }),
    open_link: ({ url }) => info(`Здесь откроется ссылка: ${url}`),
    open_folder: ({ path }) => info(`Здесь откроется папка: ${path}`),
    console_snapshot: () => [],

    launch_minecraft: async (a) => {
      const id = a.instanceId ?? '';
      await progress('download-progress');
      const started = now();
      lastLaunch = { instanceId: id, instanceName: a.instanceName || a.version, started };
      if (id) upsert(id, { lastPlayed: started });
      if (id) demoRunning.add(id);
      feedConsole(id);
      return {
        mode: 'started', title: 'Игра запущена', message: `${a.version} · демо-режим`,
        versionId: String(a.version ?? '').split(' ').pop(), java: '/usr/lib/jvm/java-21-openjdk/bin/java', pid: 4242, javaNote: null,
      };
    },

    running_games: () => [...demoRunning],
    list_instances: () => sortedInstances(),
    create_instance: ({ id, name, version }) => {
      upsert(id, { name, version });
      return null;
    },
    rename_instance: ({ id, name }) => {
      upsert(id, { name });
      return null;
    },
    duplicate_instance: ({ id, name }) => {
      const src = readInstances().find((x) => x.id === id);
      if (!src) throw 'Установка не найдена';
      const copy = 'c' + now();
      upsert(copy, { ...src, id: copy, name: String(name).trim().slice(0, 40), created: now(), lastPlayed: null, playTime: 0, lastExitCode: null, lastBackup: null });
      return copy;
    },
    delete_instance: ({ id }) => {
      writeInstances(readInstances().filter((x) => x.id !== id));
      return null;
    },
    set_instance_launch: ({ id, name, version, custom, ramGb, java, jvmArgs }) => {
      upsert(id, { name, version, launch: { custom, ramGb, java, jvmArgs } });
      return null;
    },
    list_screenshots: () => null,

    list_mods: ({ instanceId }) => modsOf(instanceId).slice(),
    set_mod_enabled: ({ instanceId, file, enabled }) => {
      const m = modsOf(instanceId).find((x) => x.file === file);
      if (!m) throw `Файл не найден: ${file}`;
      const base = m.file.replace(/\.disabled$/, '');
      m.file = enabled ? base : base + '.disabled';
      m.enabled = !!enabled;
      return m.file;
    },
    remove_mod: ({ instanceId, file }) => {
      mods.set(instanceId, modsOf(instanceId).filter((x) => x.file !== file));
      return null;
    },
    check_mod_updates: ({ instanceId }) => {
      const first = modsOf(instanceId)[0];
      return {
        updates: first ? [{ file: first.file, projectId: 'demo1001', title: 'Lanternlight', current: '2.3.1', latest: '2.4.0', versionId: 'demo-v-240' }] : [],
        known: 2, unknown: 1,
      };
    },
    update_mod: ({ instanceId, file }) => {
      const m = modsOf(instanceId).find((x) => x.file === file);
      if (!m) throw `Файл не найден: ${file}`;
      m.file = m.file.replace(/-[\d.]+\.jar/, '-2.4.0.jar');
      return m.file;
    },
    install_mods: async ({ instanceId, instanceName, version, mods: wanted }) => {
      await progress('mods-progress');
      // As the back end does, an install into an unknown id creates that instance.
      if (!readInstances().some((x) => x.id === instanceId)) upsert(instanceId, { name: instanceName || instanceId, version: version || '' });
      const list = modsOf(instanceId);
      const installed = (wanted ?? []).map((r) => {
        const file = String(r.name).toLowerCase().replace(/[^a-z0-9]+/g, '-') + '-1.0.0.jar';
        list.push({ file, size: 250000, enabled: true });
        return { name: r.name, projectId: r.projectId ?? '', file, dependency: false };
      });
      return { installed, skipped: [], modsDir: `${GAME_DIR}/instances/${instanceId}/mods` };
    },
    search_modrinth: ({ query }) => searchIn(modrinthHits, query),
    search_curseforge: ({ query }) => searchIn(curseforgeHits, query),
    install_curseforge: ({ instanceId, projectId }) => {
      const hit = curseforgeHits.find((h) => h.projectId === projectId);
      if (!hit) throw 'Проект не найден на CurseForge';
      if (!hit.allowDistribution) throw { message: `автор разрешил скачивать «${hit.title}» только с сайта CurseForge`, kind: 'blocked' };
      const file = hit.slug + '-1.0.jar';
      modsOf(instanceId).push({ file, size: 500000, enabled: true });
      return { installed: [{ name: file, projectId, file, dependency: false }], skipped: [], modsDir: `${GAME_DIR}/instances/${instanceId}/mods` };
    },
    install_asset: ({ projectId, kind }) => ({ file: `${projectId}-1.0.zip`, version: '1.0', kind }),
    list_packs: ({ instanceId, kind }) => ({
      entries: packsOf(instanceId, kind).slice(),
      folder: `${GAME_DIR}/instances/${instanceId}/${kind === 'shader' ? 'shaderpacks' : 'resourcepacks'}`,
      iris: kind === 'shader',
    }),
    set_pack_enabled: ({ instanceId, kind, name, enabled }) => {
      const p = packsOf(instanceId, kind).find((x) => x.name === name);
      if (!p) throw `Пак ${name} не найден`;
      if (kind === 'shader' && enabled) for (const o of packsOf(instanceId, kind)) o.enabled = false;
      p.enabled = !!enabled;
      return null;
    },
    remove_pack: ({ instanceId, kind, name }) => {
      const all = packs.get(instanceId) ?? demoPacks();
      all[kind] = packsOf(instanceId, kind).filter((x) => x.name !== name);
      packs.set(instanceId, all);
      return null;
    },
    import_modpack: async ({ path }) => importedPack(String(path).split('/').pop().replace(/\.mrpack$/i, '')),
    install_modpack_project: async ({ projectId }) => importedPack('Pack ' + projectId),
    install_curseforge_modpack: async ({ projectId }) => ({ ...(await importedPack('CurseForge ' + projectId)), blocked: [] }),
    // Shaped as the back end answers: the instance's name and version, entries with their group.
    export_preview: ({ instanceId }) => {
      const rec = readInstances().find((x) => x.id === instanceId);
      if (!rec) throw `Установка не найдена: ${instanceId}`;
      return { name: rec.name, version: rec.version, loaderVersion: rec.loaderVersion || null, entries: exportEntries(instanceId) };
    },
    export_mrpack: async ({ instanceId, dest, include }) => {
      await progress('export-progress');
      const chosen = exportEntries(instanceId).filter((e) => (include ?? []).includes(e.path));
      const packed = chosen.filter((e) => !e.modrinth);
      return { path: dest, downloads: chosen.length - packed.length, overrides: packed.length, size: packed.reduce((n, e) => n + e.size, 0) };
    },
    generate_ai_modpack: () => {
      throw 'генерация доступна только в приложении';
    },

    list_worlds: () => null,
    instance_backups: ({ instanceId }) => ({
      instanceId, worlds: worldsOf(instanceId), backups: backupsOf(instanceId).slice(),
      savesDir: `${GAME_DIR}/instances/${instanceId}/saves`, backupsDir: `${GAME_DIR}/backups`,
    }),
    backup_instance_world: ({ instanceId, folder }) => {
      const stamp = new Date(now()).toISOString().slice(0, 19).replace('T', '_').replace(/:/g, '-');
      const b = backupFile(instanceId, folder, stamp, 9000000, false);
      backupsOf(instanceId).unshift(b);
      return b;
    },
    backup_world: ({ path }) => `${path}_backup.zip`,
    restore_world_backup: ({ instanceId, path }) => {
      const b = backupsOf(instanceId).find((x) => x.path === path);
      if (!b) throw 'Это не бэкап этой установки';
      if (!b.folder) return { folder: b.world, safety: null };
      const stamp = new Date(now()).toISOString().slice(0, 19).replace('T', '_').replace(/:/g, '-');
      const safety = backupFile(instanceId, b.folder, stamp, b.size, false);
      backupsOf(instanceId).unshift(safety);
      return { folder: b.folder, safety: safety.path };
    },
    delete_world_backup: ({ instanceId, path }) => {
      const list = backupsOf(instanceId);
      if (!list.some((x) => x.path === path)) throw 'Это не бэкап этой установки';
      backups.set(instanceId, list.filter((x) => x.path !== path));
      return null;
    },
    transfer_world: ({ path, instanceId }) => `${GAME_DIR}/instances/${instanceId}/saves/${String(path).split('/').pop()}`,
    saved_servers: () => [],
    ping_server: ({ address }) => ({ address, online: false, error: 'В демо-режиме сервер не опрашивается' }),
    news_feed: () => ({ items: newsItems.map((x) => ({ ...x })), updatedAt: now(), offline: false }),
    news_article: ({ contentPath }) => {
      const body = patchNotes[contentPath];
      if (body === undefined) throw 'Патчноут не найден';
      return body;
    },
  };

  async function importedPack(name) {
    await progress('import-progress');
    const id = 'p' + now();
    upsert(id, { name, version: 'Fabric 1.21.4', loaderVersion: '0.16.9', mods: 12 });
    return { instanceId: id, name, version: 'Fabric 1.21.4', loaderVersion: '0.16.9', files: 12, serverOnly: 1, overrides: 30, icon: null };
  }

  function searchIn(hits, query) {
    const q = String(query?.query ?? '').trim().toLowerCase();
    const found = hits.filter((h) => !q || h.title.toLowerCase().includes(q) || h.description.toLowerCase().includes(q));
    const offset = Number(query?.offset) || 0;
    return { hits: found.slice(offset, offset + 20), total: found.length, offset };
  }

  return {
    mode: 'demo',
    invoke(name, args) {
      return new Promise((resolve, reject) => {
        timer(async () => {
          const h = handlers[name];
          if (!h) {
            reject(`Команда ${name} недоступна в демо-режиме`);
            return;
          }
          try {
            resolve(await h(args ?? {}));
          } catch (e) {
            reject(failureOf(e));
          }
        }, pause());
      });
    },
    async listen(event, cb) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      const entry = (p) => cb(p);
      listeners.get(event).add(entry);
      return () => listeners.get(event).delete(entry);
    },
    windowOp: async () => null,
    dialog: async (o = {}) => {
      if (o.directory) return '/home/player/Games/minecraft-new';
      if (o.kind === 'save') return '/home/player/Documents/' + (String(o.suggestedName || 'pack.mrpack').split('/').pop());
      if ((o.filters ?? []).some((f) => (f.extensions ?? []).includes('mrpack'))) return '/home/player/Downloads/Sample Pack 1.2.mrpack';
      return '/usr/lib/jvm/java-21-openjdk/bin/java';
    },
    fileSrc: (p) => p,
    attach(h) {
      Object.assign(hooks, h);
    },
    emit,
    // Fires the exit of the last demo launch (or of a sample instance).
    simulateGameExit({ crashed = false } = {}) {
      const run = lastLaunch ?? { instanceId: 'demo-survival', instanceName: 'Survival with friends', started: now() - 1800000 };
      const seconds = Math.max(0, Math.round((now() - run.started) / 1000));
      const dir = `${GAME_DIR}/instances/${run.instanceId}`;
      const ev = {
        instanceId: run.instanceId, instanceName: run.instanceName, code: crashed ? 1 : 0, crashed: !!crashed, seconds,
        log: `${dir}/ostrel-launch.log`, crashReport: crashed ? `${dir}/crash-reports/crash-2025-01-20_18.42.10-client.txt` : null,
        reason: crashed ? {
          title: 'Мод Lanternlight сломал отрисовку',
          hint: 'Обновите Lanternlight или выключите его во вкладке модов и запустите игру снова.',
          detail: 'java.lang.IllegalStateException: Lanternlight: light map not ready',
          line: EXCEPTION_LINE,
        } : null,
      };
      if (run.instanceId) {
        const rec = readInstances().find((x) => x.id === run.instanceId);
        if (rec) upsert(run.instanceId, { playTime: (rec.playTime || 0) + seconds, lastExitCode: ev.code });
      }
      demoRunning.delete(run.instanceId);
      emit('game-exit', ev);
      return ev;
    },
  };
}
