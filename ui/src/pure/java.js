// Java choices: labels, the option list, and whether a Java fits a game version.

export const AIKAR =
  '-XX:+UseG1GC -XX:+ParallelRefProcEnabled -XX:MaxGCPauseMillis=200 -XX:+UnlockExperimentalVMOptions -XX:+DisableExplicitGC -XX:+AlwaysPreTouch -XX:G1NewSizePercent=30 -XX:G1MaxNewSizePercent=40 -XX:G1HeapRegionSize=8M -XX:G1ReservePercent=20 -XX:G1HeapWastePercent=5 -XX:G1MixedGCCountTarget=4 -XX:InitiatingHeapOccupancyPercent=15 -XX:G1MixedGCLiveThresholdPercent=90 -XX:G1RSetUpdatingPauseTimePercent=5 -XX:SurvivorRatio=32 -XX:+PerfDisableSharedMem -XX:MaxTenuringThreshold=1';

export const PICK = '__pick';
export const LOADING = '__loading';
export const GLOBAL_AUTO = 'Автоматически — Java от Mojang под каждую версию (рекомендуется)';
export const INSTANCE_AUTO = 'Автоматически — Java от Mojang под версию (рекомендуется)';

export const words = (text) => String(text || '').split(/\s+/).filter(Boolean);

export function needsJava8(version) {
  const m = /^1\.(\d+)(?:\.(\d+))?/.exec(String(version || ''));
  if (!m) return false;
  const a = Number(m[1]);
  const b = m[2] === undefined ? 0 : Number(m[2]);
  return a < 16 || (a === 16 && b <= 5);
}

export function javaFitNote(version, major) {
  const v = String(version || '');
  if (!v || major === null || major === undefined || major === '') return '';
  const m = Number(major);
  if (needsJava8(v)) {
    return m !== 8 ? `Minecraft ${v} работает только на Java 8 — при запуске вместо Java ${m} автоматически подставится Java 8 от Mojang.` : '';
  }
  if ((v.startsWith('1.') || /^\d\d\./.test(v)) && m === 8) {
    return `Minecraft ${v} не запустится на Java 8 — при запуске автоматически подставится подходящая Java от Mojang.`;
  }
  return '';
}

export function javaLabel(entry) {
  const parts = String(entry.path || '').split(/[\\/]/);
  let i = parts.lastIndexOf('bin');
  const name = i > 0 ? parts[i - 1] : parts[parts.length - 1];
  return 'Java ' + entry.major + ' · ' + (entry.source === 'mojang' ? 'от Mojang (' + name + ')' : name);
}

const samePath = (a, b) => String(a).toLowerCase() === String(b).toLowerCase();

export function javaMajorOf(list, path) {
  if (!path) return null;
  const e = (list || []).find((j) => samePath(j.path, path));
  return e ? e.major : null;
}

// list: the JavaEntry list or null while unread; current: the chosen path.
export function javaOptions(list, current, autoLabel) {
  const out = [{ value: '', label: autoLabel }];
  if (list === null || list === undefined) out.push({ value: LOADING, label: 'Ищу установленные Java…' });
  for (const j of list || []) out.push({ value: j.path, label: javaLabel(j) });
  if (current && !(list || []).some((j) => j.path === current)) out.push({ value: current, label: current });
  out.push({ value: PICK, label: 'Указать путь вручную…' });
  return out;
}

// The checked Java goes first, replacing an entry for the same file.
export function withJava(list, entry) {
  return [entry, ...(list || []).filter((j) => !samePath(j.path, entry.path))];
}
