// The frame's fixed tables and its geometry: where the content area lies for a
// window size, so that the model stage (positioned by itself) sits exactly in it.
import { installName } from '../../pure/versions.js';

export const NAV = [
  { tab: 'play', label: 'Игра', icon: 'play' },
  { tab: 'news', label: 'Новости', icon: 'news' },
  { tab: 'installs', label: 'Установки', icon: 'installs' },
  { tab: 'skins', label: 'Скины', icon: 'skins' },
  { tab: 'cosmetics', label: 'Косметика', icon: 'cosmetics', badge: 'new' },
  { tab: 'servers', label: 'Серверы', icon: 'servers' },
  { tab: 'mods', label: 'Моды и Сборки', icon: 'mods' },
  { tab: 'shots', label: 'Скриншоты', icon: 'shots' },
  { tab: 'worlds', label: 'Миры', icon: 'worlds' },
];

export const TITLES = {
  play: ['Игра', ''],
  news: ['Новости', 'Обновления игры и лаунчера'],
  installs: ['Установки', 'Профили версий, загрузчики и папки игры'],
  skins: ['Скины', 'Гардероб и загрузка своих скинов'],
  cosmetics: ['Косметика', 'Плащи, аксессуары и ауры — примерка на 3D-модели'],
  servers: ['Серверы', 'Ваши серверы и прямое подключение'],
  mods: ['Моды и Сборки', ''],
  shots: ['Скриншоты', 'Снимки экрана выбранной установки'],
  worlds: ['Миры', 'Сохранения и резервные копии'],
  settings: ['Настройки', 'Фон, графика, система и лаунчер'],
};

export function pageTitle(tab, entry) {
  const [title, sub] = TITLES[tab] || TITLES.play;
  if (tab === 'mods' && entry) return { title, sub: 'Устанавливаются в: ' + installName(entry) + ' (' + entry.name + ')' };
  return { title, sub };
}

// Sizes of the frame in px; the markup uses the same numbers: PAD around the frame,
// GAP between the side panel and the main column and between the main column's rows.
export const PAD = 16;
export const GAP = 14;
export const TITLE_H = 40;
export const HEADER_H = 56;
export const BAR_H = 84;
export const sideWidth = (w) => Math.round(Math.min(248, Math.max(216, w * 0.19)));

export function contentRect(w, h) {
  const left = PAD + sideWidth(w) + GAP;
  const top = TITLE_H + PAD + HEADER_H + GAP;
  const bottom = h - (PAD + BAR_H + GAP);
  return { left, top, width: Math.max(0, w - PAD - left), height: Math.max(0, bottom - top) };
}

export const STAGE_H = 480;

// The model stage inside the content area: the whole area on the play screen, the
// left part on the cosmetics screen (its card takes the rest). Scaled down to fit.
export function stageRect(tab, w, h) {
  const c = contentRect(w, h);
  const width = tab === 'cosmetics' ? Math.round(c.width * 0.42) : c.width;
  const scale = Math.min(1, c.height / STAGE_H, width / 420);
  return { left: c.left, top: c.top, width, height: c.height, scale: Math.round(scale * 1000) / 1000 };
}
