// The console's drawing: the panel of plain page elements outside the template (so that
// thousands of game lines never re-render the interface), its rows, and the words
// around the lines (header, crash notice, footer, the follow button).
import { FILTERS, LEVEL_TITLES } from './console-model.js';
import { followSearch, markInto } from './console-search.js';

const SVG = 'http://www.w3.org/2000/svg';
const ICONS = {
  term: 'M4 5h16v14H4zM7 9l3 3-3 3M12 15h5',
  x: 'M6 6l12 12M18 6L6 18',
  alert: 'M12 3l10 18H2zM12 10v5M12 18v.5',
  search: 'M11 4a7 7 0 1 0 0 14 7 7 0 0 0 0-14zM20 20l-4-4',
  down: 'M12 5v14M6 13l6 6 6-6',
};

// A 16 px outline icon of one path, hidden from assistive technology.
export function svgIcon(doc, d, cls) {
  const s = doc.createElementNS(SVG, 'svg');
  for (const [k, v] of [['viewBox', '0 0 24 24'], ['width', '16'], ['height', '16'], ['fill', 'none'], ['stroke', 'currentColor'],
    ['stroke-width', '2'], ['stroke-linecap', 'round'], ['stroke-linejoin', 'round'], ['aria-hidden', 'true']]) s.setAttribute(k, v);
  if (cls) s.setAttribute('class', cls);
  const p = doc.createElementNS(SVG, 'path');
  p.setAttribute('d', d);
  s.appendChild(p);
  return s;
}

// Sets an element's text through the text node it holds, rather than a new node each time.
export function setText(e, text) {
  const only = e.firstChild;
  if (only && only === e.lastChild && only.nodeType === 3) only.data = text;
  else e.textContent = text;
}

// Builds the hidden panel into the page. `on` holds what its controls do: session(id),
// search(text), filter(key), copy, clear, logs, close, reason, report, fullLog, follow,
// scroll and resize; `later`/`cancel` time the search field.
export function buildPanel({ doc, win, t, on, later, cancel }) {
  const el = (tag, cls, text) => {
    const e = doc.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  };
  const icon = (name, cls) => svgIcon(doc, ICONS[name], cls);
  const button = (label, cls, onClick) => {
    const b = el('button', cls, label === null ? undefined : t(label));
    b.type = 'button';
    b.addEventListener('click', onClick);
    return b;
  };

  const root = el('section', 'gc');
  root.setAttribute('role', 'dialog');
  root.setAttribute('aria-label', t('Консоль игры'));
  root.hidden = true;

  const grip = el('div', 'gc-grip');
  grip.title = t('Потяните, чтобы изменить высоту');

  const head = el('div', 'gc-head');
  const titleBox = el('div', 'gc-title');
  const name = el('div', 'gc-name', t('Консоль'));
  const status = el('div', 'gc-status');
  titleBox.append(name, status);
  const pickBox = el('span', 'selwrap gc-session-wrap');
  const sessionPick = el('select', 'gc-session');
  pickBox.appendChild(sessionPick);
  sessionPick.setAttribute('aria-label', t('Сессия'));
  sessionPick.addEventListener('change', () => on.session(sessionPick.value));
  const searchBox = el('label', 'gc-search-wrap');
  const searchField = el('input', 'gc-search');
  searchField.type = 'search';
  searchField.placeholder = t('Поиск по логу');
  searchField.setAttribute('aria-label', t('Поиск по логу'));
  followSearch(searchField, { later, cancel, onSearch: on.search });
  searchBox.append(icon('search', 'gc-search-ico'), searchField);
  const filters = el('div', 'gc-filters');
  filters.setAttribute('role', 'radiogroup');
  filters.setAttribute('aria-label', t('Уровень'));
  const chips = FILTERS.map(([key, label]) => {
    const c = button(label, 'gc-chip', () => on.filter(key));
    c.setAttribute('role', 'radio');
    c.dataset.filter = key;
    filters.appendChild(c);
    return c;
  });
  const tools = el('div', 'gc-tools');
  const closeBtn = button(null, 'gc-btn gc-x', on.close);
  closeBtn.setAttribute('aria-label', t('Закрыть консоль'));
  closeBtn.appendChild(icon('x'));
  tools.append(button('Копировать', 'gc-btn', on.copy), button('Очистить', 'gc-btn', on.clear), button('Папка логов', 'gc-btn', on.logs), closeBtn);
  head.append(icon('term', 'gc-ico'), titleBox, pickBox, searchBox, filters, tools);

  const crash = el('div', 'gc-crash');
  crash.setAttribute('role', 'alert');
  crash.hidden = true;
  const crashBody = el('div', 'gc-crash-body');
  const crashTitle = el('div', 'gc-crash-title');
  const crashHint = el('div', 'gc-crash-hint');
  const crashDetail = el('code', 'gc-crash-detail');
  crashBody.append(crashTitle, crashHint, crashDetail);
  const crashActions = el('div', 'gc-crash-actions');
  const reasonBtn = button('Показать причину краша', 'gc-btn gc-btn-hot', on.reason);
  const reportBtn = button('Отчёт о сбое', 'gc-btn', on.report);
  reportBtn.hidden = true;
  const logBtn = button('Полный лог', 'gc-btn', on.fullLog);
  crashActions.append(reasonBtn, reportBtn, logBtn);
  crash.append(icon('alert', 'gc-crash-ico'), crashBody, crashActions);

  const body = el('div', 'gc-body');
  body.tabIndex = 0;
  body.setAttribute('aria-label', t('Вывод игры'));
  const lines = el('div', 'gc-lines');
  lines.setAttribute('role', 'log');
  lines.setAttribute('aria-live', 'off');
  const empty = el('div', 'gc-empty');
  body.append(lines, empty);
  body.addEventListener('scroll', on.scroll, { passive: true });
  if (typeof win.ResizeObserver === 'function') new win.ResizeObserver(on.resize).observe(body);

  const followBtn = button(null, 'gc-follow', on.follow);
  followBtn.hidden = true;
  const followText = el('span');
  followBtn.append(icon('down'), followText);
  const foot = el('div', 'gc-foot');

  root.append(grip, head, crash, body, followBtn, foot);
  root.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.stopPropagation();
      on.close();
    }
  });
  grip.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    const startY = e.clientY;
    const startH = root.getBoundingClientRect().height;
    const move = (m) => {
      const max = win.innerHeight * 0.88;
      const h = Math.max(180, Math.min(max, startH + (startY - m.clientY)));
      root.style.height = `${Math.round(h)}px`;
    };
    const up = () => {
      win.removeEventListener('pointermove', move);
      win.removeEventListener('pointerup', up);
      win.removeEventListener('pointercancel', up);
    };
    win.addEventListener('pointermove', move);
    win.addEventListener('pointerup', up);
    win.addEventListener('pointercancel', up);
    e.preventDefault();
  });
  doc.body.appendChild(root);
  return {
    root, name, status, pickBox, sessionPick, searchField, chips, crash, crashTitle, crashHint, crashDetail,
    reasonBtn, reportBtn, body, lines, empty, followBtn, followText, foot,
  };
}

// The rows of lines: `make` builds one, `fill` gives a row of that shape another line.
// `state()` answers the line marked as the crash's and the search text.
export function lineRows(doc, t, state) {
  const titles = Object.fromEntries(Object.entries(LEVEL_TITLES).map(([k, v]) => [k, t(v)]));
  function fill(row, line) {
    const { hit, search } = state();
    row.className = `gc-l gc-${line.level}` + (line === hit ? ' is-hit' : '');
    row.dataset.n = line.n;
    const title = titles[line.level];
    if (title) row.title = title;
    else row.removeAttribute('title');
    setText(row.firstChild, String(line.n));
    const text = row.lastChild;
    const s = String(line.text ?? '');
    if (search) {
      text.textContent = '';
      markInto(doc, text, s, search);
    } else setText(text, s);
    return row;
  }
  function make(line) {
    const row = doc.createElement('div');
    const n = doc.createElement('span');
    n.className = 'gc-n';
    const text = doc.createElement('span');
    text.className = 'gc-t';
    row.append(n, text);
    return fill(row, line);
  }
  return { make, fill };
}

// The words around the lines, from the model.
export function panelWords(ui, model, t) {
  const nameOf = (s) => (s.stock ? t(s.name) : s.name);
  return {
    empty() {
      const text = model.emptyText(model.visible.length);
      ui.empty.hidden = text === '';
      ui.empty.textContent = text ? t(text) : '';
    },
    follow(following, fresh) {
      const hide = following || fresh === 0;
      ui.followBtn.hidden = hide;
      if (!hide) setText(ui.followText, t(model.freshText(fresh)));
    },
    footer() {
      setText(ui.foot, model.footerParts(model.visible.length).map(t).join(' · '));
    },
    header() {
      const s = model.session();
      ui.name.textContent = s ? nameOf(s) : t('Консоль');
      const st = model.status();
      ui.status.textContent = t(st.text);
      ui.status.className = 'gc-status' + (st.cls ? ' ' + st.cls : '');
      ui.root.classList.toggle('is-crashed', st.broken);

      ui.pickBox.hidden = ui.sessionPick.hidden = model.sessions.size < 2;
      ui.sessionPick.replaceChildren(...Array.from(model.sessions.values(), (x) => {
        const o = ui.root.ownerDocument.createElement('option');
        o.textContent = nameOf(x);
        o.value = x.id;
        o.selected = x.id === model.selected;
        return o;
      }));
      for (const c of ui.chips) {
        const on = c.dataset.filter === model.filter;
        c.classList.toggle('is-on', on);
        c.setAttribute('aria-checked', on ? 'true' : 'false');
      }

      const reason = s?.exit?.reason;
      const failed = s?.state === 'failed';
      ui.crash.hidden = !(failed || reason);
      if (failed) {
        ui.crashTitle.textContent = t('Игра не запустилась');
        ui.crashHint.textContent = t(s.failure || '');
        ui.crashDetail.hidden = true;
        ui.reportBtn.hidden = true;
        ui.reasonBtn.hidden = true;
      } else if (reason) {
        ui.crashTitle.textContent = t(reason.title ?? '');
        ui.crashHint.textContent = t(reason.hint ?? '');
        ui.crashDetail.textContent = reason.detail ?? '';
        ui.crashDetail.hidden = !reason.detail;
        ui.reportBtn.hidden = !s.exit.crashReport;
        ui.reasonBtn.hidden = reason.line == null;
      }
    },
  };
}
