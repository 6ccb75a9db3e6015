// The game console's view: a panel of plain page elements outside the template, so that
// thousands of game lines never re-render the interface. Game text only ever
// becomes text nodes; search marks come from splitting that text. What each session
// holds and what shows is the model's (console-model.js).
import { FILTERS, LEVEL_TITLES, LIMIT, createSessions } from './console-model.js';

export { LIMIT };
const FOLLOW_SLACK = 24;
const SEARCH_DELAY = 120;
const HIDE_DELAY = 180;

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
function setText(e, text) {
  const only = e.firstChild;
  if (only && only === e.lastChild && only.nodeType === 3) only.data = text;
  else e.textContent = text;
}

export function createConsole(deps = {}) {
  const doc = deps.doc ?? globalThis.document;
  const win = deps.win ?? globalThis.window;
  const t = deps.translate ?? ((s) => s);
  const plural = deps.plural ?? ((n, one, few, many) => (n === 1 ? one : many));
  const toast = deps.toast ?? (() => {});
  const clipboard = deps.clipboard ?? ((text) => win.navigator.clipboard.writeText(text));
  const raf = deps.raf ?? ((cb) => win.requestAnimationFrame(cb));
  const later = deps.setTimeout ?? ((fn, ms) => win.setTimeout(fn, ms));
  const cancel = deps.clearTimeout ?? ((id) => win.clearTimeout(id));

  const model = createSessions({ plural });
  const { sessions } = model;
  let services = { loadSnapshot: async () => [], openFolder: () => {} };
  let following = true;
  let fresh = 0;
  let isOpen = false;
  let hideTimer = null;
  let searchTimer = null;
  let ui = null;
  let titles = null;
  // Lines waiting for the next frame: a flood's batches share one append and one layout.
  let pending = [];
  let flushing = false;
  let pendingHeader = false;

  const session = () => model.session();

  function el(tag, cls, text) {
    const e = doc.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  const icon = (name, cls) => svgIcon(doc, ICONS[name], cls);

  function button(label, cls, onClick) {
    const b = el('button', cls, label === null ? undefined : t(label));
    b.type = 'button';
    b.addEventListener('click', onClick);
    return b;
  }

  function build() {
    if (ui) return ui;
    titles = Object.fromEntries(Object.entries(LEVEL_TITLES).map(([k, v]) => [k, t(v)]));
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
    sessionPick.addEventListener('change', () => {
      if (!sessions.has(sessionPick.value)) return;
      model.selected = sessionPick.value;
      render();
    });
    const searchBox = el('label', 'gc-search-wrap');
    const searchField = el('input', 'gc-search');
    searchField.type = 'search';
    searchField.placeholder = t('Поиск по логу');
    searchField.setAttribute('aria-label', t('Поиск по логу'));
    searchField.addEventListener('input', () => {
      if (searchTimer !== null) cancel(searchTimer);
      searchTimer = later(() => {
        searchTimer = null;
        model.search = searchField.value.trim().toLowerCase();
        render();
      }, SEARCH_DELAY);
    });
    searchBox.append(icon('search', 'gc-search-ico'), searchField);
    const filters = el('div', 'gc-filters');
    filters.setAttribute('role', 'radiogroup');
    filters.setAttribute('aria-label', t('Уровень'));
    const chips = FILTERS.map(([key, label]) => {
      const c = button(label, 'gc-chip', () => {
        model.filter = key;
        render();
      });
      c.setAttribute('role', 'radio');
      c.dataset.filter = key;
      filters.appendChild(c);
      return c;
    });
    const tools = el('div', 'gc-tools');
    const closeBtn = button(null, 'gc-btn gc-x', () => close());
    closeBtn.setAttribute('aria-label', t('Закрыть консоль'));
    closeBtn.appendChild(icon('x'));
    tools.append(
      button('Копировать', 'gc-btn', copy),
      button('Очистить', 'gc-btn', clear),
      button('Папка логов', 'gc-btn', () => {
        const s = session();
        if (s) services.openFolder(`%MINECRAFT%/instances/${s.id}/logs`);
      }),
      closeBtn,
    );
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
    const reasonBtn = button('Показать причину краша', 'gc-btn gc-btn-hot', () => jumpToReason());
    const reportBtn = button('Отчёт о сбое', 'gc-btn', () => {
      const report = session()?.exit?.crashReport;
      if (report) services.openFolder(report);
    });
    reportBtn.hidden = true;
    const logBtn = button('Полный лог', 'gc-btn', () => {
      const s = session();
      if (!s) return;
      services.openFolder(s.exit?.log || `%MINECRAFT%/instances/${s.id}/ostrel-launch.log`);
    });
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
    body.addEventListener('scroll', () => {
      const atBottom = body.scrollTop + body.clientHeight >= body.scrollHeight - FOLLOW_SLACK;
      if (atBottom === following) return;
      following = atBottom;
      if (atBottom) fresh = 0;
      refreshFollow();
    });

    const followBtn = button(null, 'gc-follow', () => {
      following = true;
      fresh = 0;
      refreshFollow();
      toBottom();
    });
    followBtn.hidden = true;
    const followText = el('span');
    followBtn.append(icon('down'), followText);
    const foot = el('div', 'gc-foot');

    root.append(grip, head, crash, body, followBtn, foot);
    root.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        close();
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
    ui = {
      root, name, status, pickBox, sessionPick, searchField, chips, crash, crashTitle, crashHint, crashDetail,
      reasonBtn, reportBtn, body, lines, empty, followBtn, followText, foot, count: 0,
    };
    return ui;
  }

  function lineElement(line) {
    const row = doc.createElement('div');
    const n = doc.createElement('span');
    n.className = 'gc-n';
    const text = doc.createElement('span');
    text.className = 'gc-t';
    row.append(n, text);
    return fillRow(row, line);
  }

  // A row of lineElement's shape, given this line.
  function fillRow(row, line) {
    row.className = `gc-l gc-${line.level}`;
    row.dataset.n = line.n;
    const title = titles[line.level];
    if (title) row.title = title;
    else row.removeAttribute('title');
    setText(row.firstChild, String(line.n));
    const text = row.lastChild;
    const s = String(line.text ?? '');
    if (model.search) {
      text.textContent = '';
      mark(text, s);
    } else setText(text, s);
    return row;
  }

  // Splits the line at each case-insensitive occurrence of the search text.
  function mark(into, s) {
    const search = model.search;
    const lower = s.toLowerCase();
    if (lower.length !== s.length) {
      into.textContent = s;
      return;
    }
    let at = 0;
    for (let i = lower.indexOf(search); i >= 0; i = lower.indexOf(search, at)) {
      if (i > at) into.appendChild(doc.createTextNode(s.slice(at, i)));
      into.appendChild(el('mark', 'gc-hl', s.slice(i, i + search.length)));
      at = i + search.length;
    }
    if (at < s.length) into.appendChild(doc.createTextNode(s.slice(at)));
  }

  function toBottom() {
    ui.body.scrollTop = ui.body.scrollHeight;
  }

  function refreshEmpty() {
    const text = model.emptyText(ui.count);
    ui.empty.hidden = text === '';
    ui.empty.textContent = text ? t(text) : '';
  }

  function refreshFollow() {
    if (!ui) return;
    const hide = following || fresh === 0;
    ui.followBtn.hidden = hide;
    if (!hide) setText(ui.followText, t(model.freshText(fresh)));
  }

  const nameOf = (s) => (s.stock ? t(s.name) : s.name);

  function refreshHeader() {
    const s = session();
    ui.name.textContent = s ? nameOf(s) : t('Консоль');
    const st = model.status();
    ui.status.textContent = t(st.text);
    ui.status.className = 'gc-status' + (st.cls ? ' ' + st.cls : '');
    ui.root.classList.toggle('is-crashed', st.broken);

    ui.pickBox.hidden = ui.sessionPick.hidden = sessions.size < 2;
    ui.sessionPick.replaceChildren(...Array.from(sessions.values(), (x) => {
      const o = el('option', '', nameOf(x));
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
  }

  function refreshFooter() {
    setText(ui.foot, model.footerParts(ui.count).map(t).join(' · '));
  }

  function render() {
    if (!ui) return;
    pending = [];
    pendingHeader = false;
    const frag = doc.createDocumentFragment();
    let count = 0;
    for (const line of model.shown()) {
      frag.appendChild(lineElement(line));
      count++;
    }
    ui.lines.replaceChildren(frag);
    ui.count = count;
    refreshEmpty();
    refreshHeader();
    refreshFooter();
    following = true;
    fresh = 0;
    refreshFollow();
    toBottom();
  }

  function push(batch) {
    const got = model.add(batch);
    if (!got) return;
    const { session: s, incoming, started } = got;
    if (!ui || !isOpen || model.selected !== s.id) return;
    for (const line of incoming) if (model.passes(line)) pending.push(line);
    if (pending.length > LIMIT) pending.splice(0, pending.length - LIMIT);
    if (started) pendingHeader = true;
    if (flushing) return;
    flushing = true;
    raf(flush);
  }

  // One frame's lines in one append. Once the view holds LIMIT rows, the oldest rows
  // leave together, before any new row is built, and come back filled with the new lines rather than being
  // dropped: under a flood the page would otherwise leave thousands of detached rows
  // a second to the collector, which does not count what they hold. The only layout
  // read (the scroll height) comes after every write.
  function flush() {
    flushing = false;
    if (!ui) return;
    const add = pending;
    pending = [];
    const frag = doc.createDocumentFragment();
    if (add.length) {
      const over = Math.min(ui.count, ui.count + add.length - LIMIT);
      const reuse = [];
      for (let k = 0; k < over; k++) reuse.push(ui.lines.removeChild(ui.lines.firstChild));
      ui.count -= Math.max(0, over);
      let r = 0;
      for (const line of add) frag.appendChild(r < reuse.length ? fillRow(reuse[r++], line) : lineElement(line));
      ui.lines.appendChild(frag);
      ui.count += add.length;
    }
    refreshEmpty();
    if (pendingHeader) {
      pendingHeader = false;
      refreshHeader();
    }
    refreshFooter();
    if (following) toBottom();
    else if (add.length) {
      fresh += add.length;
      refreshFollow();
    }
  }

  function begin(id, name, opts = {}) {
    model.begin(id, name ?? String(id ?? ''), 'starting', { stock: !!opts.stockName });
    if (opts.open || isOpen) open(id);
  }

  function fail(id, text) {
    const s = model.fail(id, text);
    if (isOpen && model.selected === s.id) render();
  }

  function end(ev) {
    if (!ev) return;
    const s = model.end(ev);
    if (ev.crashed) open(ev.instanceId);
    else if (ui && isOpen && model.selected === s.id) {
      refreshHeader();
      refreshFooter();
    }
  }

  function open(id) {
    build();
    model.choose(id);
    if (hideTimer !== null) {
      cancel(hideTimer);
      hideTimer = null;
    }
    ui.root.hidden = false;
    isOpen = true;
    // Into the panel, so its keys (Escape first) work without a click.
    if (!ui.root.contains(doc.activeElement)) ui.body.focus({ preventScroll: true });
    raf(() => {
      if (isOpen) ui.root.classList.add('is-open');
    });
    const s = session();
    let loaded = Promise.resolve(false);
    // The snapshot serves a page that came after the start (a reload while the game runs);
    // until a starting run's first lines, the back end's buffer is still the previous run's.
    if (s && s.lines.length === 0 && s.state !== 'starting') {
      // A batch that lands while the snapshot is on its way wins over it.
      loaded = Promise.resolve()
        .then(() => services.loadSnapshot(s.id))
        .then((lines) => {
          if (!Array.isArray(lines) || lines.length === 0) return false;
          if (s.lines.length !== 0 || sessions.get(s.id) !== s) return false;
          s.lines = lines.slice(-LIMIT);
          if (!isOpen || model.selected !== s.id) return false;
          render();
          return true;
        })
        .catch(() => false);
    }
    render();
    return loaded;
  }

  function close() {
    if (!ui) return;
    isOpen = false;
    ui.root.classList.remove('is-open');
    if (hideTimer !== null) cancel(hideTimer);
    hideTimer = later(() => {
      hideTimer = null;
      if (!isOpen) ui.root.hidden = true;
    }, HIDE_DELAY);
  }

  function toggle(id) {
    if (isOpen && (id == null || id === model.selected || !sessions.has(id))) close();
    else open(id);
  }

  function jumpToReason() {
    const s = session();
    const n = s?.exit?.reason?.line;
    if (n == null || !ui) return;
    if (model.revealLine(n)) {
      ui.searchField.value = '';
      render();
    }
    const target = ui.lines.querySelector(`[data-n="${Number(n)}"]`);
    if (!target) return;
    following = false;
    for (const hit of ui.lines.querySelectorAll('.is-hit')) if (hit !== target) hit.classList.remove('is-hit');
    target.classList.add('is-hit');
    target.scrollIntoView?.({ block: 'center', behavior: 'smooth' });
    refreshFollow();
  }

  function revealReason(id) {
    const loaded = open(id);
    jumpToReason();
    // After a reload the lines come from the snapshot, and the jump waits for them.
    return loaded.then((refilled) => {
      if (refilled) jumpToReason();
    });
  }

  function copy() {
    const shown = model.shown();
    const text = shown.map((l) => l.text).join('\n');
    Promise.resolve()
      .then(() => clipboard(text))
      .then(() => {
        const n = shown.length;
        toast(plural(n, `${n} строка скопирована.`, `${n} строки скопированы.`, `${n} строк скопировано.`), {
          kind: 'success', title: 'Лог в буфере обмена', timeout: 2500, notify: false,
        });
      })
      .catch(() => {});
  }

  function clear() {
    if (model.clear()) render();
  }

  function configure(opts = {}) {
    if (typeof opts.loadSnapshot === 'function') services.loadSnapshot = opts.loadSnapshot;
    if (typeof opts.openFolder === 'function') services.openFolder = opts.openFolder;
  }

  return {
    begin, push, fail, end, open, close, toggle, revealReason, configure,
    // read-only views for the tests and the benchmark
    sessions, get element() {
      return ui?.root ?? null;
    },
  };
}
