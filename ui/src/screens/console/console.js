// The game console's view: the panel (console-panel.js) over the sessions' model
// (console-model.js), its lines drawn through a window of rows (console-window.js), its
// search marked from the game text (console-search.js). This file paces the stream and
// ties what the controls do to them.
import { LIMIT, createSessions } from './console-model.js';
import { buildPanel, lineRows, panelWords } from './console-panel.js';
import { createLineWindow } from './console-window.js';
import { softwarePaint } from '../../pure/paint.js';

export { LIMIT };
export { svgIcon } from './console-panel.js';
const FOLLOW_SLACK = 24;
const HIDE_DELAY = 180;
// A jump glides to its line; when the glide arrives, the line is put back in the middle if
// rows drawn on the way changed height. A view still this long (a glide cut short by the
// wheel) ends the jump where it is.
const SETTLE = 1000;
// Where no GPU composites, every frame the page draws costs the whole window's
// compositing, so a stream's batches wait to share a draw. A reader still needs the log
// to move: four draws a second read as a steady stream, where a second between draws
// reads as a stall and text arrives in jumps of a screen or more.
const SOFTWARE_GAP = 250;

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
  let ui = null;
  let words = null;
  let rows = null;
  // A flood's batches share one frame: one draw, one layout.
  let pending = 0;
  let queued = false;
  let drawing = false;
  let pendingHeader = false;
  let drewAt = -Infinity;
  let lineTimer = null;
  // The crash's line, marked wherever it is drawn; the jump gliding to it.
  let hit = null;
  let jump = null;

  const session = () => model.session();

  function onScroll() {
    // A jump owns the view until it settles: the scroll of an earlier draw to the end,
    // arriving late, would otherwise turn following back on and pull the view down.
    const body = ui.body;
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
  }

  function build() {
    if (ui) return ui;
    ui = buildPanel({
      doc, win, t, later, cancel,
      on: {
        session(id) {
          if (!sessions.has(id)) return;
          model.selected = id;
          render();
        },
        search(text) {
          model.search = text;
          render();
        },
        filter(key) {
          model.filter = key;
          render();
        },
        copy,
        clear,
        logs() {
          const s = session();
          if (s) services.openFolder(`%MINECRAFT%/instances/${s.id}/logs`);
        },
        close: () => close(),
        reason: () => jumpToReason(),
        report() {
          const report = session()?.exit?.crashReport;
          if (report) services.openFolder(report);
        },
        fullLog() {
          const s = session();
          if (!s) return;
          services.openFolder(s.exit?.log || `%MINECRAFT%/instances/${s.id}/ostrel-launch.log`);
        },
        follow() {
          following = true;
          fresh = 0;
          refreshFollow();
          ui.body.scrollTop = ui.body.scrollHeight;
        },
        scroll: onScroll,
        resize: () => schedule(),
      },
    });
    words = panelWords(ui, model, t);
    const lineRow = lineRows(doc, t, () => ({ hit, search: model.search }));
    rows = createLineWindow({ doc, lines: ui.lines, body: ui.body, make: lineRow.make, fill: lineRow.fill });
    return ui;
  }

  function schedule() {
    if (queued || drawing || !ui) return;
    queued = true;
    raf(frame);
  }

  function draw() {
    if (!ui || ui.root.hidden) return;
    drawing = true;
    if (model.visibleOf !== session()) model.refresh();
    rows.draw(model.visible, { following, jumping: !!jump });
    drawing = false;
  }

  function setHit(line) {
    hit = line;
    rows.eachRow((row, l) => row.classList.toggle('is-hit', l === line));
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
    const row = rows.rowOf(j.line);
    if (!row || Math.abs(body.scrollTop - j.top) > 2) return;
    const want = Math.max(0, row.offsetTop - (body.clientHeight - row.offsetHeight) / 2);
    if (Math.abs(body.scrollTop - want) > 2) body.scrollTop = want;
  }

  function refreshFollow() {
    if (ui) words.follow(following, fresh);
  }

  function render() {
    if (!ui) return;
    model.refresh();
    pending = 0;
    pendingHeader = false;
    hit = null;
    if (jump?.timer != null) cancel(jump.timer);
    jump = null;
    rows.refillAll();
    following = true;
    fresh = 0;
    words.empty();
    words.header();
    words.footer();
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
      rows.refillAll();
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
    words.empty();
    if (pendingHeader) {
      pendingHeader = false;
      words.header();
    }
    words.footer();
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
      words.header();
      words.footer();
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
    const top = rows.middleOf(vis, i);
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
