// The worlds screen's labels and its example cards.
import { FREQ } from '../../pure/system.js';
import { verbatim } from '../../i18n/verbatim.js';
import { installName } from '../../pure/versions.js';

const MODES = ['Выживание', 'Творческий', 'Приключение', 'Наблюдатель'];
const DIFFS = ['Мирная', 'Лёгкая', 'Нормальная', 'Сложная'];
export const TINTS = ['#1A2A22', '#1A2230', '#16301E', '#3B2A1E'];

export const modeLabel = (w) => (w.hardcore ? 'Хардкор' : MODES[w.gameType] || 'Выживание');
export const difficultyLabel = (w) => DIFFS[w.difficulty] || 'сложность —';

export function autoBackupText({ opts, backupFreq, entry, gameDir, fmtWhen }) {
  if (!opts || !opts.backup) return 'Автобэкап выключен — включите его в «Настройки → Система и Лаунчер»';
  const last = entry && entry.lastBackup ? `последний для «${installName(entry)}»: ` + fmtWhen(entry.lastBackup) : `для «${installName(entry)}» ещё не делался`;
  const folder = (gameDir ? String(gameDir).replace(/\\/g, '/').replace(/\/$/, '') : '.minecraft') + '/backups/auto';
  return 'Автобэкап ' + (FREQ[backupFreq] || FREQ.launch) + ' · ' + last + ' · ' + verbatim(folder);
}

export function worldsStatus(list, line, plural) {
  if (!list) return line;
  return 'Найдено ' + list.length + ' ' + plural(list.length, 'мир', 'мира', 'миров') + ' · ' + line;
}

export const DEMO_WORLDS = [
  ['Тайга у озера', 'Выживание', 'Сложная', 'Release 1.21.9', 'сегодня', '214 МБ', 'shot-taiga', 1],
  ['Горная крепость', 'Выживание', 'Нормальная', 'Release 1.21', '3 дня назад', '156 МБ', 'shot-mountains', 1],
  ['Креативный полигон', 'Творческий', 'Мирная', 'Fabric 1.21.1', 'вчера', '88 МБ', 'shot-jungle', 1],
  ['Техно-завод', 'Выживание', 'Нормальная', 'Forge 1.20.1', 'на прошлой неделе', '642 МБ', 'shot-mountains', 0.35],
].map(([name, mode, diff, version, last, size, img, opacity], i) => ({
  name,
  mode,
  diff,
  version,
  last,
  size,
  img: `/assets/img/${img}.webp`,
  opacity,
  transfer: i < 2,
  path: '%MINECRAFT%/saves/' + name,
  gameVersion: version.split(' ').pop(),
}));
