// The game console's view: a panel of plain page elements outside the template, so that
// thousands of game lines never re-render the interface. Game text only ever
// becomes text nodes; search marks come from splitting that text. What each session
// holds and what shows is the model's (console-model.js).
import { FILTERS, LEVEL_TITLES, LIMIT, createSessions } from './console-model.js';
import { spanTop, spanWindow } from './spans.js';
import { softwarePaint } from '../../pure/paint.js';

export { LIMIT };
const FOLLOW_SLACK = 24;
const SEARCH_DELAY = 120;
const HIDE_DELAY = 180;
// Only the lines in and near the view exist as rows, between the list's top and bottom
// padding, which stand for the rest: a flood lays out a few dozen rows a frame, not
// thousands. OVERSCAN px of rows are drawn beyond each edge so a wheel step or a
// threaded scroll finds them ready; a line not yet drawn counts as one text line high.
const OVERSCAN = 400;
const GUESS = 19;
// A jump glides to its line; when the glide arrives, the line is put back in the middle if
// rows drawn on the way changed height. A view still this long (a glide cut short by the
// wheel) ends the jump where it is.
const SETTLE = 1000;
// Where no GPU composites, every frame the page draws costs the whole window's
// compositing, a quarter of a core per frame a second: there a stream of lines is
// drawn at most every SOFTWARE_GAP ms, in place of at the batches' own pace.
const SOFTWARE_GAP = 1000;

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
  const now = deps.now ?? (() => win.performance.now());
  const lineGap = deps.lineGap ?? (softwarePaint() ? SOFTWARE_GAP : 0);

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
  // A flood's batches share one frame: one draw, one layout.
  let pending = 0;
  let queued = false;
  let drawing = false;
  let pendingHeader = false;
  let drewAt = -Infinity;
  let lineTimer = null;
  // Rows drawn, by line, in list order; the heights measured at the body's width.
  const drawn = new Map();
  let order = [];
  let refill = false;
  let heights = new WeakMap();
  let unit = GUESS;
  let width = -1;
  // The crash's line, marked wherever it is drawn; the jump gliding to it.
  let hit = null;
  let jump = null;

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
      // A jump owns the view until it settles: the scroll of an earlier draw to the end,
      // arriving late, would otherwise turn following back on and pull the view down.
      if (jump) {
        if (Math.abs(body.scrollTop - jump.top) <= 2) settle();
        else settleLater();
        schedule();
        return;
      }
      const atBottom = body.scrollTop + body.clientHeight >= body.scrollHeight - FOLLOW_SLACK;
      if (atBottom !== following) {
        following = atBottom;
        if (atBottom) fresh = 0;
        refreshFollow();
      }
      schedule();
    }, { passive: true });
    if (typeof win.ResizeObserver === 'function') new win.ResizeObserver(() => schedule()).observe(body);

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
      reasonBtn, reportBtn, body, lines, empty, followBtn, followText, foot,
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
    row.className = `gc-l gc-${line.level}` + (line === hit ? ' is-hit' : '');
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

  function schedule() {
    if (queued || drawing || !ui) return;
    queued = true;
    raf(frame);
  }

  // The rows of `vis` in [w.start, w.end): rows kept from the last draw stay where they
  // are (a selection inside them survives), the rest are refilled from the rows that
  // left or made, and go in before or after the kept ones.
  function place(vis, w) {
    const want = vis.slice(w.start, w.end);
    order = want;
    const keep = refill ? new Set() : new Set(want);
    refill = false;
    const spare = [];
    for (const [line, row] of drawn) {
      if (!keep.has(line)) {
        spare.push(row);
        drawn.delete(line);
      }
    }
    const head = doc.createDocumentFragment();
    const tail = doc.createDocumentFragment();
    let firstKept = null;
    for (const line of want) {
      const old = drawn.get(line);
      if (old) {
        firstKept ??= old;
        continue;
      }
      const row = spare.length ? fillRow(spare.pop(), line) : lineElement(line);
      drawn.set(line, row);
      (firstKept ? tail : head).appendChild(row);
    }
    for (const row of spare) row.remove();
    if (head.firstChild) ui.lines.insertBefore(head, firstKept);
    if (tail.firstChild) ui.lines.appendChild(tail);
    const top = `${w.before}px`;
    const bottom = `${w.after}px`;
    if (ui.lines.style.paddingTop !== top) ui.lines.style.paddingTop = top;
    if (ui.lines.style.paddingBottom !== bottom) ui.lines.style.paddingBottom = bottom;
  }

  // Reads the drawn rows' heights; answers whether any differs from what was assumed.
  function measure() {
    let changed = false;
    for (const [line, row] of drawn) {
      const h = row.getBoundingClientRect().height;
      // A row of a hidden panel, or of a page without layout, tells nothing.
      if (!(h > 0)) continue;
      if (h < unit - 0.01) {
        unit = h;
        changed = true;
      }
      const known = heights.get(line);
      if (Math.abs(h - (known ?? unit)) > 0.01) changed = true;
      heights.set(line, h);
    }
    return changed;
  }

  // Draws the rows in and near the view. The first drawn row under the view's top is the
  // reader's anchor: when rows above it change height or leave with the oldest lines,
  // the scroll moves with it, so what is read stays in place.
  function draw() {
    if (!ui || ui.root.hidden) return;
    drawing = true;
    if (model.visibleOf !== session()) model.refresh();
    const vis = model.visible;
    const body = ui.body;
    if (body.clientWidth !== width) {
      width = body.clientWidth;
      heights = new WeakMap();
    }
    const h = (i) => heights.get(vis[i]) ?? unit;
    const origin = ui.lines.offsetTop;
    const height = body.clientHeight;
    let top = body.scrollTop;
    let anchor = null;
    if (!following && !jump) {
      for (const line of order) {
        const row = drawn.get(line);
        const y = row.offsetTop;
        if (y + row.offsetHeight > top) {
          anchor = { line, into: top - y };
          break;
        }
      }
    }
    const anchored = () => {
      const i = anchor ? vis.indexOf(anchor.line) : -1;
      return i < 0 ? top : origin + spanTop(i, h) + anchor.into;
    };
    top = anchored();
    for (let pass = 0; pass < 3; pass++) {
      place(vis, spanWindow(vis.length, h, { top: top - origin, height, overscan: OVERSCAN, tail: following }));
      const changed = measure();
      top = anchored();
      if (!changed) break;
    }
    if (following) toBottom();
    else if (Math.abs(body.scrollTop - top) > 0.5) body.scrollTop = top;
    drawing = false;
  }

  function setHit(line) {
    hit = line;
    for (const [l, row] of drawn) row.classList.toggle('is-hit', l === line);
  }

  function settleLater() {
    if (jump.timer !== null) cancel(jump.timer);
    jump.timer = later(settle, SETTLE);
  }

  // The glide ended: when nothing else moved the view, the line goes to the middle.
  function settle() {
    const j = jump;
    jump = null;
    if (!j || !ui) return;
    if (j.timer !== null) cancel(j.timer);
    const body = ui.body;
    const row = drawn.get(j.line);
    if (!row || Math.abs(body.scrollTop - j.top) > 2) return;
    const want = Math.max(0, row.offsetTop - (body.clientHeight - row.offsetHeight) / 2);
    if (Math.abs(body.scrollTop - want) > 2) body.scrollTop = want;
  }

  function refreshEmpty() {
    const text = model.emptyText(model.visible.length);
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
    setText(ui.foot, model.footerParts(model.visible.length).map(t).join(' · '));
  }

  function render() {
    if (!ui) return;
    model.refresh();
    pending = 0;
    pendingHeader = false;
    hit = null;
    if (jump?.timer != null) cancel(jump.timer);
    jump = null;
    refill = true;
    following = true;
    fresh = 0;
    refreshEmpty();
    refreshHeader();
    refreshFooter();
    refreshFollow();
    draw();
  }

  function push(batch) {
    const got = model.add(batch);
    if (!got) return;
    const { session: s, started } = got;
    if (!ui || !isOpen || model.selected !== s.id) return;
    // A session chosen since the last render is drawn from its lines anew.
    if (model.visibleOf !== s) {
      model.refresh();
      refill = true;
    }
    pending = Math.min(LIMIT, pending + got.passed);
    if (started) pendingHeader = true;
    scheduleLines();
  }

  // New lines wait for the next frame, and where frames are dear until lineGap has
  // passed since the last one: a stream's batches then share a draw.
  function scheduleLines() {
    if (queued || lineTimer !== null) return;
    const wait = drewAt + lineGap - now();
    if (!(wait > 0)) {
      schedule();
      return;
    }
    lineTimer = later(() => {
      lineTimer = null;
      schedule();
    }, wait);
  }

  // One frame: the lines of every batch since the last frame drawn at once, then the
  // words around them.
  function frame() {
    queued = false;
    drewAt = now();
    if (!ui) return;
    const add = pending;
    pending = 0;
    draw();
    refreshEmpty();
    if (pendingHeader) {
      pendingHeader = false;
      refreshHeader();
    }
    refreshFooter();
    if (!following && add) {
      fresh += add;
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
    const vis = model.visible;
    const i = vis.findIndex((l) => Number(l.n) === Number(n));
    if (i < 0) return;
    following = false;
    setHit(vis[i]);
    const body = ui.body;
    const h = (k) => heights.get(vis[k]) ?? unit;
    const top = Math.max(0, Math.min(body.scrollHeight - body.clientHeight,
      ui.lines.offsetTop + spanTop(i, h) - (body.clientHeight - h(i)) / 2));
    if (jump?.timer != null) cancel(jump.timer);
    jump = { line: vis[i], top, timer: null };
    settleLater();
    if (typeof body.scrollTo === 'function') body.scrollTo({ top, behavior: 'smooth' });
    else body.scrollTop = top;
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
