// The system tab's texts: folder modes, disk usage, update states.

export const USAGE_PARTS = [
  ['versions', 'Версии игры', '#5BD07A'],
  ['libraries', 'Библиотеки', '#4FA3FF'],
  ['assets', 'Ассеты: звуки и текстуры', '#B9A6F2'],
  ['runtime', 'Java', '#F2C27A'],
  ['instances', 'Установки: моды, миры, настройки', '#E09A5B'],
  ['backups', 'Бэкапы миров', '#7FD3C7'],
  ['cache', 'Кэш лаунчера', '#9CC9F0'],
  ['other', 'Прочее: общие миры, логи, скриншоты', '#6F7884'],
];

export function usageParts(usage, fmtBytes) {
  if (!usage || !Array.isArray(usage.parts)) return [];
  const total = Math.max(1, Number(usage.total) || 0);
  const out = [];
  for (const [key, label, colour] of USAGE_PARTS) {
    const p = usage.parts.find((x) => x && x.key === key);
    const bytes = p ? Number(p.bytes) || 0 : 0;
    if (bytes <= 0) continue;
    const size = fmtBytes(bytes);
    out.push({ key, label, colour, size, width: ((bytes / total) * 100).toFixed(2) + '%', tip: label + ' — ' + size });
  }
  return out;
}

export function usageSummary(usage, busy, fmtBytes) {
  if (!usage) return busy ? 'Считаю место…' : '';
  let t = 'Занято ' + fmtBytes(usage.total);
  if (usage.free !== null && usage.free !== undefined) t += ' · свободно на диске ' + fmtBytes(usage.free);
  return t;
}

export function dirStateLine(check) {
  if (!check || !check.exists) return 'Папки ещё нет — она будет создана';
  if (check.minecraft) return 'В этой папке уже есть данные Minecraft';
  if (check.empty) return 'Папка пустая';
  return 'В папке есть другие файлы';
}

export function initialDirMode(check) {
  return check && check.exists && (check.minecraft || !check.empty) ? 'use' : 'copy';
}

// usedText: the used size when the disk usage is known, else ''.
export function dirModes(check, isDefault, usedText) {
  const emptyTarget = !check || !check.exists || !!check.empty;
  return [
    { mode: 'use', label: 'Использовать как есть', desc: 'Лаунчер начнёт работать с выбранной папкой. Текущая останется на месте.', ok: true, why: '' },
    {
      mode: 'copy',
      label: 'Скопировать всё сюда',
      desc: 'Версии, Java, установки и миры скопируются в новую папку' + (usedText ? ' (' + usedText + ')' : '') + '. Старая папка останется.',
      ok: emptyTarget,
      why: emptyTarget ? '' : 'Нужна пустая папка',
    },
    {
      mode: 'move',
      label: 'Перенести',
      desc: 'Скопировать и удалить старую папку. На том же диске — мгновенно.',
      ok: emptyTarget && !isDefault,
      why: isDefault
        ? 'Стандартную .minecraft использует и официальный лаунчер — её можно только скопировать'
        : emptyTarget
          ? ''
          : 'Нужна пустая папка',
    },
  ];
}

export const DIR_DONE = {
  use: 'Лаунчер теперь работает с этой папкой.',
  copy: 'Данные скопированы, старая папка осталась на месте.',
  move: 'Данные перенесены.',
};

// "2025-09-30" → "30.09.2025"; anything else as it came.
export function releaseDate(date) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(date || ''));
  return m ? `${m[3]}.${m[2]}.${m[1]}` : String(date || '');
}

export function updateStatus(upd, appVersion) {
  if (upd.err) return upd.err;
  const i = upd.info;
  if (i) {
    if (i.configured && i.available) return `Доступна версия ${i.version} (у вас ${i.current})`;
    if (i.configured) return `Версия ${i.current} — последняя`;
    return `Версия ${i.current} · источник обновлений не задан в этой сборке`;
  }
  return 'Версия ' + (appVersion || '…');
}

const mb = (n, mark) => (Math.round((Number(n) / 1048576) * 10) / 10).toFixed(1).replace('.', mark);

// total 0 or null: the size is not known yet. mark: the page's decimal mark.
export function updateProgress(upd, mark = ',') {
  const known = Number(upd.total) > 0;
  const p = known ? Math.min(100, Math.round((upd.downloaded / upd.total) * 100)) : 0;
  let text;
  if (known) text = `Скачано ${mb(upd.downloaded, mark)} из ${mb(upd.total, mark)} МБ · ${p}%`;
  else if (upd.downloaded > 0) text = `Скачано ${mb(upd.downloaded, mark)} МБ`;
  else text = 'Подключаюсь…';
  return { p, text, button: p >= 100 ? 'Устанавливаю…' : `Скачиваю ${p}%` };
}

export const FREQ = { launch: 'перед каждым запуском', daily: 'раз в день', weekly: 'раз в неделю' };

export function backupOptionLine(opts, freq) {
  return opts && opts.backup ? 'Копия миров установки ' + (FREQ[freq] || FREQ.launch) + ' · 5 последних копий' : 'Выключен — миры не копируются';
}
