// News feed rules: what counts as new, the badge, dates and stock pictures.

export const DAY = 86400000;
export const STOCK = ['/assets/img/news-castle.webp', '/assets/img/news-rainbow.webp', '/assets/img/news-house.webp', '/assets/img/shot-mountains.webp'];
export const TAGS = { news: ['Новости Java', '#7FD08F'], release: ['Релиз', '#9CC9F0'], snapshot: ['Снапшот', '#F2B07A'] };

export const isoDay = (ms) => new Date(ms).toISOString().slice(0, 10);
const day = (item) => String(item?.date || '').slice(0, 10);

export function newsBadge(items, seen, now) {
  const after = seen || isoDay(now - 14 * DAY);
  const n = (items || []).filter((x) => day(x) > after).length;
  return n > 9 ? '9+' : n ? String(n) : '';
}

export const isNew = (item, seen) => Boolean(seen) && day(item) > seen;

// The new seen date, or the old one when the newest item is not later.
export function seenAfter(items, seen) {
  const first = day((items || [])[0]);
  return first && first > (seen || '') ? first : seen || '';
}

// "сегодня", "вчера" or null (the caller writes the date in the interface's locale).
export function newsDay(item, now) {
  const d = day(item);
  if (d === isoDay(now)) return 'сегодня';
  if (d === isoDay(now - DAY)) return 'вчера';
  return null;
}

export const stockPicture = (index) => STOCK[index % STOCK.length];

export function newsTag(item) {
  const [label, color] = TAGS[item.kind] || TAGS.news;
  return { label: item.version ? label + ' · ' + item.version : label, color };
}

export const SHOT_EXAMPLES = [
  { img: '/assets/img/shot-taiga.webp', title: 'Тайга у озера', file: '2026-09-28_18.42.11.png', size: '2,4 МБ' },
  { img: '/assets/img/shot-mountains.webp', title: 'Заснеженные горы', file: '2026-09-30_21.07.55.png', size: '1,9 МБ' },
  { img: '/assets/img/shot-jungle.webp', title: 'Джунгли', file: '2026-10-02_16.15.03.png', size: '3,1 МБ' },
];
