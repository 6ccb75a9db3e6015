// The gallery: every shared class in its states, for review and the geometry tests.
// ?lang=en shows it in English; ?block=0 leaves the template block out (the look before
// the interface mounts); ?reduce=1 puts .reduce on the root.
import '../src/styles/file/index.css';
import './gallery.css';
import blockCss from '../src/styles/block/index.css?inline';
import { accentVals } from '../src/screens/frame/accent.js';

const params = new URLSearchParams(location.search);
if (params.get('lang') === 'en') localStorage.setItem('ostrel.lang', 'en');
else localStorage.removeItem('ostrel.lang');

const ICONS = {
  folder: 'M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z',
  refresh: 'M20 12a8 8 0 1 1-2.3-5.7M20 4v5h-5',
  play: 'M7 5l12 7-12 7z',
  cube: 'M12 3l8 4.5v9L12 21l-8-4.5v-9zM12 12l8-4.5M12 12v9M12 12L4 7.5',
  term: 'M4 5h16v14H4zM7 9l3 3-3 3M12 15h5',
  image: 'M4 5h16v14H4zM4 16l5-5 4 4 3-3 4 4',
  drop: 'M12 3s6 7 6 11a6 6 0 0 1-12 0c0-4 6-11 6-11z',
  sparkle: 'M12 3l2 6 6 2-6 2-2 6-2-6-6-2 6-2z',
  user: 'M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM4 21a8 8 0 0 1 16 0',
  upload: 'M12 16V4M7 9l5-5 5 5M5 20h14',
  news: 'M5 4h11v16H5zM16 8h3v10a2 2 0 0 1-2 2M8 8h5M8 12h5M8 16h3',
  check: 'M5 12.5l4.5 4.5L19 7.5',
  sliders: 'M4 7h10M18 7h2M4 17h4M12 17h8M14 5v4M8 15v4',
  sound: 'M4 10v4h4l5 4V6L8 10zM16 9a4 4 0 0 1 0 6',
  info: 'M12 11v5M12 7.5v.01M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z',
  alert: 'M12 4l9 16H3zM12 10v4M12 17v.01',
  chip: 'M7 7h10v10H7zM10 3v4M14 3v4M10 17v4M14 17v4M3 10h4M3 14h4M17 10h4M17 14h4',
  search: 'M11 18a7 7 0 1 0 0-14 7 7 0 0 0 0 14zM20 20l-4-4',
  copy: 'M8 8h11v11H8zM5 16V5h11',
};
const NS = 'http://www.w3.org/2000/svg';
for (const el of document.querySelectorAll('i[data-i]')) {
  const svg = document.createElementNS(NS, 'svg');
  for (const [k, v] of Object.entries({ viewBox: '0 0 24 24', width: '18', height: '18', fill: 'none', stroke: 'currentColor', 'stroke-width': '2', 'stroke-linecap': 'round', 'stroke-linejoin': 'round', 'aria-hidden': 'true' })) svg.setAttribute(k, v);
  const p = document.createElementNS(NS, 'path');
  p.setAttribute('d', ICONS[el.dataset.i] || ICONS.cube);
  svg.appendChild(p);
  el.replaceWith(svg);
}
const LOGO = [['M9 1.5 16 5.5 9 9.5 2 5.5Z', '#5BD07A'], ['M2 5.5 9 9.5V17.5L2 13.5Z', '#2A8040'], ['M16 5.5 9 9.5V17.5L16 13.5Z', '#1D5C2E']];
for (const el of document.querySelectorAll('[data-logo]')) {
  const svg = document.createElementNS(NS, 'svg');
  svg.setAttribute('class', 'tb-logo');
  svg.setAttribute('viewBox', '0 0 18 18');
  for (const [d, fill] of LOGO) {
    const p = document.createElementNS(NS, 'path');
    p.setAttribute('d', d);
    p.setAttribute('fill', fill);
    svg.appendChild(p);
  }
  el.replaceWith(svg);
}

const a = accentVals('#2A8040');
const root = document.getElementById('root');
root.style.setProperty('--g-hi', a.accentHi);
root.style.setProperty('--g-lo', a.accentLo);
root.style.setProperty('--g-glow', a.accentGlow);

const pics = [
  ['bg-shader-sunset', 2560, 1440],
  ['bg-taiga', 1920, 960],
  ['news-castle', 1280, 720],
  ['news-rainbow', 1280, 720],
  ['news-house', 1280, 747],
  ['shot-taiga', 960, 480],
  ['shot-mountains', 960, 597],
  ['shot-jungle', 960, 480],
];
const box = document.getElementById('pics');
for (const [name, w, h] of pics) {
  const fig = document.createElement('figure');
  const img = document.createElement('img');
  img.src = `/assets/img/${name}.webp`;
  img.alt = name;
  img.width = Math.round(w * (name.startsWith('shot') ? 0.35 : 0.16));
  img.height = Math.round(h * (name.startsWith('shot') ? 0.35 : 0.16));
  const cap = document.createElement('figcaption');
  cap.textContent = name;
  fig.append(img, cap);
  box.appendChild(fig);
}

function mountBlock() {
  const style = document.createElement('style');
  style.id = 'block';
  style.textContent = blockCss;
  document.head.appendChild(style);
}
if (params.get('block') !== '0') mountBlock();
if (params.get('reduce') === '1') document.getElementById('app').classList.add('reduce');
window.__gallery = { mountBlock };

const [{ translateTree }, { toast }, { createHistory, bellVals }, { startSounds }] = await Promise.all([
  import('../src/i18n/index.js'),
  import('../src/panels/toasts.js'),
  import('../src/panels/notifications.js'),
  import('../src/panels/sounds.js'),
]);

const h = createHistory({ storage: null });
h.add({ kind: 'error', title: 'Запуск не удался', message: 'Java 21 не найдена', target: { console: 'c1' } });
h.add({ kind: 'success', title: 'Сборка «Выживание» установлена', message: 'Скачано файлов: 42.' });
h.markAllRead();
h.add({ kind: 'info', title: '', message: 'Доступна новая версия' });
const list = document.getElementById('nf-list');
for (const it of bellVals(h.list()).nfItems) {
  const row = document.createElement('div');
  row.className = it.cls;
  const main = document.createElement('button');
  main.className = 'nf-main';
  const dot = document.createElement('span');
  dot.className = 'nf-dot';
  dot.style.background = it.color;
  const text = document.createElement('span');
  text.className = 'nf-text';
  const t = document.createElement('span');
  t.className = 'nf-title';
  t.textContent = it.head;
  text.append(t);
  if (it.hasMsg) {
    const m = document.createElement('span');
    m.className = 'nf-msg';
    m.textContent = it.msg;
    text.append(m);
  }
  const when = document.createElement('span');
  when.className = 'nf-when';
  when.textContent = it.when;
  text.append(when);
  main.append(dot, text);
  const x = document.createElement('button');
  x.className = 'nf-x';
  x.setAttribute('aria-label', 'Удалить');
  x.textContent = '✕';
  row.append(main, x);
  list.appendChild(row);
}

translateTree(document.body);
const demo = {
  info: () => toast('Папка открыта в файловом менеджере.', { title: 'Готово' }),
  success: () => toast('Скачано файлов: 42.', { kind: 'success', title: 'Сборка установлена', actions: [{ label: 'Открыть', onClick() {} }] }),
  error: () => toast('Java 21 не найдена. <b>не разметка</b>', { kind: 'error', title: 'Запуск не удался', timeout: 0 }),
  loading: () => toast('Скачано 3 из 10', { kind: 'loading', title: 'Загрузка', timeout: 0 }),
};
for (const [k, fn] of Object.entries(demo)) document.getElementById('t-' + k).addEventListener('click', fn);
window.__gallery.toast = toast;
window.__gallery.startSounds = startSounds;
if (params.get('toasts') === '1') Object.values(demo).forEach((fn) => fn());
document.documentElement.dataset.ready = '1';
