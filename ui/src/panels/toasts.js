// Toasts: short messages stacked at the window's edge. Plain DOM outside the template,
// so any part of the program (the bridge, the console) can report without a render.
// Every text goes in through textContent: titles and messages carry mod titles, file
// names, world names and remote error bodies.
import { translateText } from '../i18n/index.js';
import { notifications } from './notifications.js';

export const MAX_TOASTS = 4;
export const HIDE_MS = 220;
const DEFAULTS = { kind: 'info', title: '', timeout: 4200, actions: [], notify: undefined, target: undefined };
const SVG = 'http://www.w3.org/2000/svg';

// Outline icons, 24-unit boxes drawn with round 2-unit strokes.
const ICONS = {
  info: ['M12 11v5', 'M12 7.5v.01', 'M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z'],
  success: ['M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z', 'M8 12.5l2.7 2.7L16 9.8'],
  error: ['M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z', 'M12 7.5v5.5', 'M12 16.5v.01'],
  loading: ['M12 3a9 9 0 1 1-9 9'],
  close: ['M6 6l12 12', 'M18 6L6 18'],
};

// An outline icon of 24-unit paths in the current colour; shared by the body-level panels.
export function outlineIcon(doc, paths) {
  const svg = doc.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('fill', 'none');
  svg.setAttribute('stroke', 'currentColor');
  svg.setAttribute('stroke-width', '2');
  svg.setAttribute('stroke-linecap', 'round');
  svg.setAttribute('stroke-linejoin', 'round');
  svg.setAttribute('aria-hidden', 'true');
  for (const d of paths) {
    const path = doc.createElementNS(SVG, 'path');
    path.setAttribute('d', d);
    svg.appendChild(path);
  }
  return svg;
}

const icon = (doc, name) => outlineIcon(doc, ICONS[name] || ICONS.info);

function container(doc) {
  let box = doc.getElementById('toasts');
  if (!box) {
    box = doc.createElement('div');
    box.id = 'toasts';
    doc.body.appendChild(box);
  }
  box.classList.add('toasts');
  box.setAttribute('aria-live', 'polite');
  return box;
}

const text = (v) => (v === undefined || v === null ? '' : String(v));

// The column's resting place (CSS: 120 from the top, 16 from the right, 380 wide) unless it
// would lie over what a person reaches for first: the header of the open dialog (the column
// starts below it) or the open console's toolbar (the column ends above the console).
// `view` {width, height}; `head` and `drawer` are rectangles or null. With `keep` (controls
// as {left, top, right, bottom, weight}) and the column's `height`, the column moves down the
// window's right edge, above `floor`, to where it covers the least weight, staying where it
// is (`current`, its top) while no place covers less. Answers {top, bottom} in pixels,
// either null for the sheet's own value.
export const COLUMN = { top: 120, right: 16, width: 380, gap: 12 };
export function columnPlace(view, { head = null, drawer = null, keep = [], height = 0, floor = null, current = null } = {}) {
  const right = view.width - COLUMN.right;
  const left = right - Math.min(COLUMN.width, view.width - 2 * COLUMN.right);
  const across = (r) => r && r.right > left && r.left < right;
  if (across(drawer)) return { top: null, bottom: Math.max(0, view.height - drawer.top + COLUMN.gap) };
  const below = across(head) && head.bottom + COLUMN.gap > COLUMN.top && head.top < view.height ? Math.ceil(head.bottom + COLUMN.gap) : null;
  const near = (keep || []).filter(across);
  if (!near.length || !(height > 0)) return { top: below, bottom: null };
  const minTop = below ?? COLUMN.top;
  const maxTop = Math.floor((floor ?? view.height) - COLUMN.gap - height);
  if (maxTop <= minTop) return { top: below, bottom: null };
  const cost = (top) => near.reduce((sum, r) => sum + (r.bottom > top && r.top < top + height ? r.weight || 1 : 0), 0);
  const tops = [minTop, maxTop];
  for (const r of near) tops.push(Math.ceil(r.bottom + COLUMN.gap), Math.floor(r.top - COLUMN.gap - height));
  let best = current !== null && current >= minTop && current <= maxTop ? current : minTop;
  let least = cost(best);
  for (const top of tops.filter((t) => t >= minTop && t <= maxTop).sort((a, b) => a - b)) {
    const c = cost(top);
    if (c < least) [best, least] = [top, c];
  }
  return { top: best === COLUMN.top && below === null ? null : best, bottom: null };
}

const rectOf = (el) => {
  if (!el || typeof el.getBoundingClientRect !== 'function') return null;
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0 ? r : null;
};

const CONTROLS = 'button, a[href], input, select, textarea, [role="button"], [role="tab"], [role="radio"]';
// What a toast must not cover, by weight: every control of the open dialog, or else the
// screen's first row and the header's controls, and the control last pressed, heavily;
// the rest of the screen's controls lightly. Only those on screen count.
function keptControls(doc, win, dialog, pressed) {
  const out = [];
  const h = win.innerHeight || 0;
  const add = (el, weight) => {
    const r = rectOf(el);
    if (r && r.bottom > 0 && r.top < h) out.push({ left: r.left, top: r.top, right: r.right, bottom: r.bottom, weight });
  };
  if (dialog) {
    for (const el of dialog.querySelectorAll(CONTROLS)) add(el, 100);
  } else {
    const content = doc.querySelector('.of-content');
    const first = content ? rectOf(content) : null;
    for (const el of doc.querySelectorAll('.of-header ' + CONTROLS.split(', ').join(', .of-header '))) add(el, 100);
    if (content) {
      const els = content.querySelectorAll(CONTROLS);
      for (let i = 0; i < els.length && i < 400; i++) {
        const r = rectOf(els[i]);
        add(els[i], first && r && r.top < first.top + 72 ? 100 : 1);
      }
    }
  }
  if (pressed && pressed.isConnected && (!dialog || dialog.contains(pressed))) add(pressed, 100);
  return out;
}

// The pointer as the page last saw it, and the control last pressed; a toast that appears
// under a resting pointer is not one the person moved onto.
const pointers = new WeakMap();
function pointerOf(doc) {
  let p = pointers.get(doc);
  if (!p) {
    p = { x: NaN, y: NaN, pressed: null };
    pointers.set(doc, p);
    const seen = (ev) => {
      p.x = ev.clientX;
      p.y = ev.clientY;
    };
    doc.addEventListener('pointermove', seen, true);
    doc.addEventListener('pointerdown', (ev) => {
      seen(ev);
      const t = ev.target && typeof ev.target.closest === 'function' ? ev.target.closest(CONTROLS) : null;
      if (t && !t.closest('#toasts')) p.pressed = t;
    }, true);
  }
  return p;
}

if (globalThis.document && typeof globalThis.document.addEventListener === 'function') pointerOf(globalThis.document);

// The column follows the dialogs and the console while it holds toasts; page changes are
// read once a frame at most.
const placers = new WeakMap();
function followPlace(doc, win, box) {
  if (placers.has(box)) return placers.get(box)();
  const frame = win.requestAnimationFrame ? win.requestAnimationFrame.bind(win) : (fn) => win.setTimeout(fn, 16);
  let pending = false;
  let observer = null;
  const place = () => {
    const dialogs = doc.querySelectorAll('[role="dialog"][aria-modal="true"]');
    const top = dialogs.length ? dialogs[dialogs.length - 1] : null;
    const head = top ? rectOf(top.firstElementChild) : null;
    // The console's drawer hangs from the body (a sample of it placed in a page does not count).
    const drawer = rectOf(doc.querySelector('body > .gc.is-open'));
    // Over the open console the column just ends above it: the controls are not looked at.
    const column = drawer ? null : rectOf(box);
    const floor = rectOf(doc.querySelector('.of-main > footer'));
    const now = parseFloat(box.style.top);
    const at = columnPlace({ width: win.innerWidth || 0, height: win.innerHeight || 0 }, {
      head,
      drawer,
      keep: column ? keptControls(doc, win, top, pointerOf(doc).pressed) : [],
      height: column ? column.height : 0,
      floor: floor ? floor.top : null,
      current: Number.isFinite(now) ? now : COLUMN.top,
    });
    // Written only when they move: the observer sees the column's own style, and a write of
    // the same place would call it again, every frame for as long as a toast shows.
    const y = at.top === null ? (at.bottom === null ? '' : 'auto') : at.top + 'px';
    const fromEnd = at.bottom === null ? '' : at.bottom + 'px';
    if (box.style.top !== y) box.style.top = y;
    if (box.style.bottom !== fromEnd) box.style.bottom = fromEnd;
  };
  const soon = () => {
    if (!box.firstElementChild) {
      if (observer) observer.disconnect();
      observer = null;
      return;
    }
    if (pending) return;
    pending = true;
    frame(() => {
      pending = false;
      place();
    });
  };
  const start = () => {
    if (!observer && win.MutationObserver && doc.body) {
      observer = new win.MutationObserver(soon);
      observer.observe(doc.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['class', 'hidden', 'style'] });
    }
    if (win.innerWidth) place();
  };
  placers.set(box, start);
  return start();
}

// Options over the defaults, ignoring members given as undefined.
function settle(message, opts) {
  const o = { ...DEFAULTS, message };
  if (opts && typeof opts === 'object') {
    for (const [k, v] of Object.entries(opts)) if (v !== undefined) o[k] = v;
  }
  return o;
}

// Handles of the toasts on screen, so that one removed by the cap drops its timers too.
const live = new WeakMap();

export function shouldRecord(o) {
  if (o.kind === 'loading' || o.notify === false) return false;
  return o.notify === true || o.kind === 'success' || o.kind === 'error';
}

export function toast(message, opts, { doc = globalThis.document, history = notifications, win = doc.defaultView || globalThis } = {}) {
  const first = message;
  const el = doc.createElement('div');
  const ico = doc.createElement('div');
  ico.className = 'toast-ico';
  const body = doc.createElement('div');
  body.className = 'toast-body';
  const titleEl = doc.createElement('div');
  titleEl.className = 'toast-title';
  const textEl = doc.createElement('div');
  textEl.className = 'toast-text';
  const actionsEl = doc.createElement('div');
  actionsEl.className = 'toast-actions';
  body.append(titleEl, textEl, actionsEl);
  const closeBtn = doc.createElement('button');
  closeBtn.type = 'button';
  closeBtn.className = 'toast-close';
  closeBtn.setAttribute('aria-label', translateText('Закрыть уведомление'));
  closeBtn.appendChild(icon(doc, 'close'));
  el.append(ico, body, closeBtn);

  let recorded = false;
  let shown = false;
  let closed = false;
  let timer = null;
  let removeTimer = null;
  // A toast the pointer moved onto stays until the pointer leaves: its close button or
  // action must not vanish under a click, letting the click fall to the control behind it.
  // One that appeared under a pointer resting since the click keeps its time.
  let hovered = false;
  let wait = 0;
  const pointer = pointerOf(doc);
  const from = { x: pointer.x, y: pointer.y };
  const expire = () => {
    timer = null;
    if (!hovered) close();
  };
  const arm = () => {
    if (!closed && wait && !hovered) timer = win.setTimeout(expire, wait);
  };

  const cancel = () => {
    if (timer !== null) win.clearTimeout(timer);
    timer = null;
  };

  function close() {
    if (closed) return;
    closed = true;
    cancel();
    el.classList.remove('show');
    el.classList.add('hide');
    removeTimer = win.setTimeout(() => el.remove(), HIDE_MS);
  }

  function apply(opts) {
    const o = settle(first, opts);
    const kind = text(o.kind) || 'info';
    const title = text(o.title);
    const msg = text(o.message);

    if (!recorded && shouldRecord({ ...o, kind })) {
      recorded = true;
      history.add({
        kind: kind === 'error' || kind === 'success' ? kind : 'info',
        title,
        message: msg,
        target: o.target,
      });
    }

    const cls = kind.replace(/[^\w-]/g, '');
    el.className = 'toast toast-' + cls + (shown && !closed ? ' show' : '') + (closed ? ' hide' : '');
    el.setAttribute('role', kind === 'error' ? 'alert' : 'status');
    ico.replaceChildren(icon(doc, Object.hasOwn(ICONS, kind) && kind !== 'close' ? kind : 'info'));

    titleEl.textContent = title ? translateText(title) : '';
    titleEl.hidden = title === '';
    textEl.textContent = translateText(msg);

    const actions = Array.isArray(o.actions) ? o.actions : [];
    actionsEl.replaceChildren(
      ...actions.map((a) => {
        const b = doc.createElement('button');
        b.type = 'button';
        b.className = 'toast-action';
        b.textContent = translateText(text(a && a.label));
        b.addEventListener('click', () => {
          try {
            if (a && typeof a.onClick === 'function') a.onClick();
          } finally {
            close();
          }
        });
        return b;
      }),
    );
    actionsEl.hidden = actions.length === 0;

    cancel();
    const timeout = Number(o.timeout);
    wait = timeout > 0 ? timeout : 0;
    arm();
  }

  const handle = {
    update: (opts) => apply(opts),
    close,
  };
  const drop = () => {
    closed = true;
    cancel();
    if (removeTimer !== null) win.clearTimeout(removeTimer);
    el.remove();
  };

  closeBtn.addEventListener('click', close);
  const moved = (ev) => {
    if (hovered || (ev.clientX === from.x && ev.clientY === from.y)) return;
    hovered = true;
    cancel();
  };
  el.addEventListener('pointerenter', moved);
  el.addEventListener('pointermove', moved);
  el.addEventListener('pointerleave', () => {
    hovered = false;
    cancel();
    arm();
  });
  apply(opts);

  const box = container(doc);
  box.appendChild(el);
  live.set(el, drop);
  // The oldest go at once, without their closing animation.
  while (box.children.length > MAX_TOASTS) {
    const oldest = box.firstElementChild;
    (live.get(oldest) || (() => oldest.remove()))();
  }
  followPlace(doc, win, box);
  const frame = win.requestAnimationFrame ? win.requestAnimationFrame.bind(win) : (fn) => win.setTimeout(fn, 16);
  frame(() => {
    if (closed) return;
    shown = true;
    el.classList.add('show');
  });
  return handle;
}

// A link the system would not open: its reason, where the click was.
export const linkRefused = (text) => toast(text, { kind: 'info', title: 'Ссылка не открылась' });

export default toast;
