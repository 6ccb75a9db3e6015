// The installs screen's rules that do not touch the page.
import { KINDS, kindOf, kindShown } from './versions.js';
import { verbatim } from '../i18n/verbatim.js';

export const NAME_MAX = 40;
export const FIXED_RELEASES = ['1.21.9', '1.21.8', '1.21.4', '1.21.1', '1.21', '1.20.6', '1.20.4', '1.20.1', '1.19.4', '1.19.2', '1.18.2', '1.16.5', '1.12.2'];
export const LOADERS = [
  ['vanilla', 'Vanilla'],
  ['fabric', 'Fabric'],
  ['forge', 'Forge'],
  ['neoforge', 'NeoForge'],
];
export const OLDEST = { fabric: '1.14', forge: '1.12.2', neoforge: '1.20.2' };

// "Fabric 1.21.1" → fabric, 1.21.1; "Release 1.21.9" → no loader, 1.21.9.
export function verTarget(entry) {
  const w = String((entry && (entry.name ?? entry.version)) || '').split(' ').filter(Boolean);
  const first = (w[0] || '').toLowerCase();
  return {
    loader: ['fabric', 'forge', 'neoforge', 'quilt'].includes(first) ? first : '',
    version: w.length >= 2 ? w[w.length - 1] : '',
  };
}

export function matchesQuery(entry, query) {
  const q = String(query || '').trim().toLowerCase();
  if (!q) return true;
  return (entry.install + ' ' + entry.name + ' ' + entry.sub).toLowerCase().includes(q);
}

// The suffix is data once stored: the page passes it in the language it shows, so the copy's
// name reads the same in the list, the rename field and an exported pack.
export const duplicateName = (name, suffix = ' (копия)') => (name + suffix).slice(0, NAME_MAX);

export function renameError(name) {
  const t = String(name || '').trim();
  if (!t) return 'Введите название';
  if (t.length > NAME_MAX) return 'Не длиннее 40 символов';
  return '';
}

export function newInstanceError(name, version) {
  const t = String(name || '').trim();
  if (!t) return 'Введите название установки';
  if (t.length > NAME_MAX) return 'Название — не длиннее 40 символов';
  if (!version) return 'Выберите версию игры';
  return '';
}

// The versions the new-instance dialog offers: [{id, kind}] in list order.
// list: the Mojang list ({versions: [{id, type}]}) or null; latest: the stored latest release.
export function versionChoices({ list, loader, opts, latest, chosen }) {
  let out;
  const versions = list && Array.isArray(list.versions) ? list.versions : null;
  if (!versions) {
    const fixed = FIXED_RELEASES.slice();
    if (latest && !fixed.includes(latest)) fixed.unshift(latest);
    out = fixed.map((id) => ({ id, kind: 'release' }));
  } else if (loader === 'vanilla' || !OLDEST[loader]) {
    out = versions.filter((v) => kindShown(v.kind, opts)).map((v) => ({ id: v.id, kind: kindOf(v.kind) }));
  } else {
    const releases = versions.filter((v) => v.kind === 'release');
    const cut = releases.findIndex((v) => v.id === OLDEST[loader]);
    out = (cut < 0 ? releases : releases.slice(0, cut + 1)).map((v) => ({ id: v.id, kind: 'release' }));
  }
  if (chosen && !out.some((v) => v.id === chosen)) {
    const known = versions && versions.find((v) => v.id === chosen);
    out.unshift({ id: chosen, kind: known ? kindOf(known.kind) : 'release' });
  }
  return out;
}

export function versionLabel(loader, id, kind) {
  const pre = loader === 'fabric' ? 'Fabric' : loader === 'forge' ? 'Forge' : loader === 'neoforge' ? 'NeoForge' : KINDS[kindOf(kind)].prefix;
  return pre + ' ' + id;
}

export function repairToast(install, r) {
  const parts = [`Проверено файлов: ${r.checked}.`];
  if (r.corrupt) parts.push(`Повреждено: ${r.corrupt}.`);
  if (r.missing) parts.push(`Не хватало: ${r.missing}.`);
  if (r.repaired) parts.push(`Скачано заново: ${r.repaired}.`);
  const failed = r.failed || [];
  if (failed.length) {
    let t = 'Не удалось скачать: ' + failed.slice(0, 3).map(verbatim).join('; ');
    if (failed.length > 3) t += ` и ещё ${failed.length - 3}`;
    parts.push(t + '.');
  }
  if (r.localMissing) parts.push(`Не хватает файлов, которые создаёт установщик загрузчика (${r.localMissing}) — переустановите загрузчик.`);
  const complete = failed.length === 0 && !r.localMissing;
  const title = complete
    ? r.corrupt + r.missing === 0
      ? `Файлы «${install}» в порядке`
      : `«${install}» исправлена`
    : `«${install}»: исправлено не всё`;
  return { title, message: parts.join(' '), kind: complete ? 'success' : 'error', complete };
}

export function importToast(r) {
  const parts = [`Скачано файлов: ${r.files}.`];
  if (r.overrides) parts.push(`Файлов, приложенных к сборке: ${r.overrides}.`);
  parts.push(`${r.version} выбрана в панели запуска.`);
  if (r.loaderVersion) parts.push(`Загрузчик ${String(r.version).split(' ')[0]} ${r.loaderVersion} скачается при первом запуске.`);
  const blocked = r.blocked || [];
  if (blocked.length) {
    let t = 'Только с сайта CurseForge (скачайте вручную в папку установки): ' + blocked.slice(0, 4).map((b) => verbatim(b.name)).join(', ');
    if (blocked.length > 4) t += ` и ещё ${blocked.length - 4}`;
    parts.push(t + '.');
  }
  return {
    title: `Сборка «${verbatim(r.name)}» установлена`,
    message: parts.join(' '),
    blocked: blocked.length > 0,
    firstUrl: blocked.length && blocked[0].url ? blocked[0].url : '',
  };
}

export const lastComponent = (path) => String(path || '').split(/[\\/]/).filter(Boolean).pop() || '';

// An entry can be edited when it came from the instance list; the fixed ones can be
// duplicated once a record with their id exists.
export function menuRules(entry, instances) {
  const editable = !!entry.onDisk;
  const fixedOwned = (entry.id === 'v1' || entry.id === 'vsnap') && (instances || []).some((i) => i && i.id === entry.id);
  return { editable, duplicable: editable || fixedOwned };
}
