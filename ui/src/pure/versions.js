// The version entries of the play bar: two fixed ones that always follow Mojang's
// newest release and snapshot, then the instances on disk. Shared with the installs
// and settings screens, so nothing here touches the page.
import { dateFormat } from '../i18n/formats.js';
import { verbatim } from '../i18n/verbatim.js';

export const KINDS = {
  release: { prefix: 'Release', group: 'Релизы', sub: 'Vanilla', opt: null },
  snapshot: { prefix: 'Snapshot', group: 'Снапшоты', sub: 'Снапшот', opt: 'snapshots' },
  old_beta: { prefix: 'Beta', group: 'Бета-версии', sub: 'Старая бета', opt: 'oldBeta' },
  old_alpha: { prefix: 'Alpha', group: 'Альфа-версии', sub: 'Старая альфа', opt: 'oldAlpha' },
};

export const kindOf = (kind) => (Object.hasOwn(KINDS, kind) ? kind : 'release');

export const kindShown = (kind, opts) => {
  const k = KINDS[kindOf(kind)];
  return !k.opt || !!(opts && opts[k.opt]);
};

// The symbol drawn for an entry: NeoForge counts as Forge everywhere else, but has its own.
export function loaderGlyph(entry) {
  if (!entry) return 'vanilla';
  if (entry.loader === 'forge' && String(entry.name || '').toLowerCase().startsWith('neoforge')) return 'neoforge';
  return entry.loader || 'vanilla';
}

export const FALLBACK_RELEASE = '1.21.9';
export const NEVER_RUN = 'ещё не запускалась';

export function latestRelease(state) {
  const v = state.mcVersions;
  return (v && v.latestRelease) || state.mcLatest || FALLBACK_RELEASE;
}

// fmt: {fmtWhen, fmtPlayTime, plural, dateLocale}; the page's i18n in the logic.
// An install's name as the screens show it: the player's own name as it is, the
// name of a built-in entry ("Последний релиз") as the interface's text.
export const installName = (e) => (!e ? '' : e.onDisk === false ? e.install || '' : verbatim(e.install));

export function instanceEntry(inst, fmt) {
  const v = String(inst.version || '');
  const l = v.toLowerCase();
  const loader = l.startsWith('fabric') ? 'fabric' : l.startsWith('forge') || l.startsWith('neoforge') ? 'forge' : 'vanilla';
  const kind = l.startsWith('snapshot') ? 'snapshot' : l.startsWith('beta') ? 'old_beta' : l.startsWith('alpha') ? 'old_alpha' : 'release';
  const parts = [];
  if (inst.pack) parts.push('Сборка ' + verbatim(inst.pack));
  parts.push(loader === 'fabric' ? 'Fabric Loader' : loader === 'forge' ? (l.startsWith('neoforge') ? 'NeoForge' : 'Forge') : KINDS[kind].sub);
  if (inst.loaderVersion && loader !== 'vanilla') parts[parts.length - 1] += ' ' + inst.loaderVersion;
  const mods = Number(inst.mods) || 0;
  if (mods > 0) parts.push(`${mods} ${fmt.plural(mods, 'мод', 'мода', 'модов')}`);
  if (Number(inst.playTime) >= 60) parts.push(fmt.fmtPlayTime(inst.playTime) + ' в игре');
  if (inst.lastExitCode !== undefined && inst.lastExitCode !== null && inst.lastExitCode !== 0) {
    parts.push('последний запуск завершился сбоем');
  }
  return {
    id: inst.id,
    name: v,
    sub: parts.join(' · '),
    kind,
    loader,
    install: inst.name,
    last: inst.lastPlayed ? fmt.fmtWhen(inst.lastPlayed) : NEVER_RUN,
    lastBackup: inst.lastBackup ?? null,
    icon: inst.icon || null,
    onDisk: true,
    launch: inst.launch || null,
  };
}

function releaseSuffix(list, id, locale) {
  const found = list && Array.isArray(list.versions) ? list.versions.find((x) => x && x.id === id) : null;
  if (!found || !found.releaseTime) return '';
  const d = new Date(found.releaseTime);
  if (Number.isNaN(d.getTime())) return '';
  return ' · вышла ' + dateFormat(locale || 'ru-RU', { day: 'numeric', month: 'long', year: 'numeric' }).format(d);
}

function fixed(id, version, sub, kind, install, state, locale) {
  const own = (state.instances || []).find((i) => i && i.id === id);
  return {
    id,
    name: KINDS[kind].prefix + ' ' + version,
    sub: sub + releaseSuffix(state.mcVersions, version, locale),
    kind,
    loader: 'vanilla',
    install,
    last: own && own.lastPlayed ? null : NEVER_RUN,
    lastPlayed: own ? own.lastPlayed ?? null : null,
    lastBackup: own ? own.lastBackup ?? null : null,
    icon: null,
    onDisk: false,
    launch: own ? own.launch || null : null,
  };
}

export function versionList(state, fmt) {
  const latest = latestRelease(state);
  const out = [];
  const v1 = fixed('v1', latest, 'Последний релиз', 'release', 'Последний релиз', state, fmt.dateLocale);
  if (v1.lastPlayed) v1.last = fmt.fmtWhen(v1.lastPlayed);
  out.push(v1);
  const snap = state.mcVersions && state.mcVersions.latestSnapshot;
  if (state.opts && state.opts.snapshots && snap && snap !== latest) {
    const e = fixed('vsnap', snap, 'Последний снапшот', 'snapshot', 'Последний снапшот', state, fmt.dateLocale);
    if (e.lastPlayed) e.last = fmt.fmtWhen(e.lastPlayed);
    out.push(e);
  }
  for (const e of out) delete e.lastPlayed;
  if (state.instances === null || state.instances === undefined) {
    for (const c of state.customInstalls || []) {
      out.push(instanceEntry({ id: c.id, name: c.install, version: c.name }, fmt));
    }
  } else {
    for (const inst of state.instances) {
      if (!inst || inst.id === 'v1' || inst.id === 'vsnap') continue;
      out.push(instanceEntry(inst, fmt));
    }
  }
  return out;
}

// Version texts that more than one entry of the list carries: such entries lead with the
// install's name, the version going to the line under it.
export function sharedNames(list) {
  const seen = new Set();
  const twice = new Set();
  for (const e of list || []) {
    if (!e) continue;
    if (seen.has(e.name)) twice.add(e.name);
    seen.add(e.name);
  }
  return twice;
}

// An entry's two lines as the bar and the menu show them.
export function entryLines(e, shared) {
  if (!e) return { name: '', sub: '' };
  if (!shared.has(e.name)) return { name: e.name, sub: e.sub };
  return { name: installName(e), sub: e.sub ? e.name + ' · ' + e.sub : e.name };
}

export function currentVersion(list, versionId) {
  return list.find((e) => e.id === versionId) || list[0];
}

// The version menu: every entry whose kind is shown, and the selected one.
export const menuEntries = (list, selectedId, opts) => list.filter((e) => e.id === selectedId || kindShown(e.kind, opts));

export function progressStage(progress) {
  if (progress < 30) return 'Проверка файлов';
  if (progress < 60) return 'Загрузка ресурсов';
  if (progress < 85) return 'Подготовка Java';
  return 'Запуск игры';
}

// The play button's two lines and icon, in the order they win.
export function playLabels({ launching, launched, progress, launchStage, running, entry, offline }) {
  const version = entry ? entry.name : '';
  if (launching && !launched) {
    return {
      line1: progress < 99 ? 'ЗАГРУЗКА…' : 'ЗАПУСК…',
      line2: (launchStage || progressStage(progress)) + ' · ' + progress + '%',
      icon: 'spin',
    };
  }
  if (launched) return { line1: 'ИГРА ЗАПУЩЕНА', line2: version, icon: 'done' };
  if (entry && running && running[entry.id]) {
    return { line1: 'В ИГРЕ', line2: version + ' · окно вернётся после выхода', icon: 'done' };
  }
  return { line1: offline ? 'ИГРАТЬ ОФЛАЙН' : 'ИГРАТЬ', line2: version, icon: offline ? 'offline' : 'play' };
}

const blank = (t) => typeof t !== 'string' || t.trim() === '';

// The arguments of launchMinecraft, without the callbacks.
export function launchArgs(state, entry, account, server, skin) {
  const own = entry.launch && entry.launch.custom ? entry.launch : null;
  const java = own ? own.java : state.javaPath;
  const ms = !!account && account.type === 'ms';
  const opts = state.opts || {};
  return {
    version: entry.name,
    instanceId: entry.id,
    instanceName: entry.install,
    // A built-in entry's name is the launcher's own text, shown in the page's language.
    stockName: !entry.onDisk,
    username: account ? account.name : 'Player',
    accountId: ms ? account.id : null,
    ramGb: own ? own.ramGb : state.ram,
    jvmArgs: own ? own.jvmArgs || '' : state.jvm,
    javaPath: blank(java) ? null : java,
    priority: state.priority,
    hideVizovide: !!opts.hide,
    backup: opts.backup ? state.backupFreq : '',
    discord: !!opts.discord && !!(state.integrations && state.integrations.discord),
    server: server || null,
    skin: skin || null,
    openConsole: !!opts.console,
  };
}
