// Titles of files found in an instance's mods, resourcepacks and shaderpacks folders.

const words = (s) =>
  s
    .replace(/[-_]+/g, ' ')
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .map((w) => w[0].toUpperCase() + w.slice(1))
    .join(' ');

export function modTitle(file) {
  const base = String(file || '').replace(/\.disabled$/i, '').replace(/\.jar$/i, '');
  const m = base.search(/[-_+ ](?=\d|v\d)/);
  const t = words(m >= 0 ? base.slice(0, m) : base);
  return t || base;
}

export function packTitle(name) {
  const base = String(name || '').replace(/\.zip$/i, '');
  const m = base.search(/[-_+ ](?=\d|[vr]\d)/);
  const t = (m >= 0 ? base.slice(0, m) : base).replace(/[-_]+/g, ' ').trim();
  return t || base;
}

export const FOLDERS = { mod: 'mods', resourcepack: 'resourcepacks', shader: 'shaderpacks' };

export const isDisabled = (file) => /\.disabled$/i.test(String(file || ''));

// The summary line of the installed view. files: [{enabled}] ; upd: the check's result or null.
export function summaryLine({ kind, files, install, upd, plural }) {
  const folder = FOLDERS[kind];
  if (!files.length) return 'Папка ' + folder + ' установки «' + install + '» пуста';
  const on = files.filter((f) => f.enabled).length;
  const off = files.length - on;
  let s = files.length + ' ' + plural(files.length, 'файл', 'файла', 'файлов') + ' в «' + install + '» · ' + (kind === 'shader' ? 'активен' : 'включено') + ' ' + on;
  if (off) s += ', выключено ' + off;
  if (kind === 'mod' && upd && upd.at) {
    const k = Object.keys(upd.map || {}).length;
    const off = Object.keys(upd.off || {}).length;
    if (k) s += ' · обновлений: ' + k;
    else if (!off) {
      s += ' · все известные Modrinth моды актуальны';
      if (upd.unknown) s += ' (не найдено на Modrinth: ' + upd.unknown + ')';
    }
    if (off) s += ' · обновлений у выключенных: ' + off;
  }
  return s;
}

// What update-all left, after the install's name: switched-off mods with an update and
// mods Modrinth does not know.
export function leftLine(upd) {
  const off = Object.keys((upd && upd.off) || {}).length;
  const unknown = Number(upd && upd.unknown) || 0;
  let s = '';
  if (off) s += ' · не обновлены выключенные: ' + off;
  if (unknown) s += ' · не найдены на Modrinth: ' + unknown;
  return s;
}

export function shaderNotice(loader) {
  if (loader === 'forge') return { text: 'Шейдеры на Forge работают через мод Oculus — без него паки из этой папки игра не загрузит.', button: 'Oculus' };
  if (!loader) return { text: 'Шейдерам нужен мод Iris, а он ставится только в установку с Fabric или NeoForge.', button: '' };
  return { text: 'Шейдеры работают через мод Iris — без него паки из этой папки игра не загрузит.', button: loader === 'quilt' ? '' : 'Iris' };
}

export function checkToast(res, install, plural) {
  const k = Object.keys(res.map || {}).length;
  let message = k ? 'Доступно ' + k + ' ' + plural(k, 'обновление', 'обновления', 'обновлений') + '.' : 'Все моды, известные Modrinth, актуальны.';
  if (res.unknown) message += ' Не нашлось на Modrinth: ' + res.unknown + ' (CurseForge или собранные вручную).';
  return { kind: k ? 'info' : 'success', title: '«' + install + '»: проверка обновлений', message, keep: k > 0 };
}

// Runs the updates strictly one after another; `step(done, n)` after each attempt.
export async function updateSequence(files, updateOne, step) {
  let ok = 0;
  let done = 0;
  for (const f of files) {
    try {
      await updateOne(f);
      ok++;
    } catch {
      // counted as an attempt; the rest still run
    }
    done++;
    step?.(done, files.length);
  }
  return { ok, n: files.length, kind: ok === files.length ? 'success' : 'info', title: 'Обновлено ' + ok + ' из ' + files.length };
}
