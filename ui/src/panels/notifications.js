// Notification history: the toasts that matter, newest first, kept in local storage
// for the bell panel. The stored list is outside input: anything malformed is dropped.
import { translateText, plural as pagePlural, fmtWhen as pageFmtWhen } from '../i18n/index.js';

export const STORE_KEY = 'ostrel.notifications';
export const MAX_RECORDS = 100;
export const MAX_MESSAGE = 600;
export const TABS = ['play', 'news', 'installs', 'skins', 'cosmetics', 'servers', 'mods', 'shots', 'worlds', 'settings'];

const KINDS = ['info', 'success', 'error'];
const KIND_COLOURS = { error: '#F2998B', success: '#5BD07A' };
const INFO_COLOUR = '#8EC2FF';

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const optText = (v) => (typeof v === 'string' ? v : undefined);

// A target that the program could have made, reduced to its known members; null otherwise.
export function safeTarget(target) {
  if (!isObject(target)) return null;
  if ('console' in target) {
    return typeof target.console === 'string' && target.console !== '' ? { console: target.console } : null;
  }
  if ('update' in target) return target.update === true ? { update: true } : null;
  if (!TABS.includes(target.tab)) return null;
  const out = { tab: target.tab };
  for (const key of ['instanceId', 'view', 'kind', 'settingsTab']) {
    const v = optText(target[key]);
    if (v !== undefined) out[key] = v;
  }
  return out;
}

function fromStorage(value) {
  if (!isObject(value)) return null;
  const { id, kind, title, message, at, read } = value;
  if (typeof id !== 'string' || id === '') return null;
  if (typeof title !== 'string' || typeof message !== 'string') return null;
  if (typeof at !== 'number' || !Number.isFinite(at) || typeof read !== 'boolean') return null;
  return {
    id,
    kind: KINDS.includes(kind) ? kind : 'info',
    title,
    message: message.slice(0, MAX_MESSAGE),
    target: safeTarget(value.target),
    at,
    read,
  };
}

export function readStored(storage) {
  let text;
  try {
    text = storage ? storage.getItem(STORE_KEY) : null;
  } catch {
    return [];
  }
  if (typeof text !== 'string') return [];
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.map(fromStorage).filter(Boolean).slice(0, MAX_RECORDS);
}

function pageStorage() {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

const randomId = () =>
  Date.now().toString(36) +
  Array.from({ length: 4 }, () => Math.floor(Math.random() * 36).toString(36)).join('');

export function createHistory({ storage = pageStorage, now = Date.now, makeId = randomId, log = console } = {}) {
  const store = () => (typeof storage === 'function' ? storage() : storage);
  let records = null;
  const subscribers = new Set();

  // Read on first use: the page reads it at start, tests get a fresh storage each time.
  const items = () => {
    if (records === null) records = readStored(store());
    return records;
  };
  const copy = () => items().map((r) => ({ ...r, target: r.target && { ...r.target } }));

  function save() {
    try {
      store().setItem(STORE_KEY, JSON.stringify(items()));
    } catch {
      // the list lives on in memory
    }
    for (const fn of [...subscribers]) {
      try {
        fn(copy());
      } catch (err) {
        log.error('[ostrel] notification subscriber:', err);
      }
    }
  }

  return {
    add({ kind, title, message, target } = {}) {
      const t = typeof title === 'string' ? title.trim() : title == null ? '' : String(title).trim();
      const m = typeof message === 'string' ? message.trim() : message == null ? '' : String(message).trim();
      if (t === '' && m === '') return null;
      const record = {
        id: makeId(),
        kind: KINDS.includes(kind) ? kind : 'info',
        title: t,
        message: m.slice(0, MAX_MESSAGE),
        target: safeTarget(target),
        at: now(),
        read: false,
      };
      records = [record, ...items()].slice(0, MAX_RECORDS);
      save();
      return record.id;
    },
    list: copy,
    unread: () => items().filter((r) => !r.read).length,
    markAllRead() {
      if (!items().some((r) => !r.read)) return;
      records = items().map((r) => ({ ...r, read: true }));
      save();
    },
    remove(id) {
      records = items().filter((r) => r.id !== id);
      save();
    },
    clear() {
      records = [];
      save();
    },
    subscribe(fn) {
      subscribers.add(fn);
      return () => subscribers.delete(fn);
    },
  };
}

export const notifications = createHistory();
export const history = notifications;
export default notifications;

// What the bell and its panel show, from the state's copy of the list.
export function bellVals(list, { fmtWhen = pageFmtWhen, translate = translateText, plural = pagePlural } = {}) {
  const records = Array.isArray(list) ? list : [];
  const unread = records.filter((r) => r && !r.read).length;
  const items = records.map((r) => {
    const title = typeof r.title === 'string' ? r.title : '';
    const message = typeof r.message === 'string' ? r.message : '';
    const target = safeTarget(r.target);
    return {
      id: r.id,
      cls: r.read ? 'nf-item' : 'nf-item is-new',
      isNew: !r.read,
      color: KIND_COLOURS[r.kind] || INFO_COLOUR,
      head: translate(title || message),
      msg: title && message ? translate(message) : '',
      hasMsg: Boolean(title && message),
      when: fmtWhen(r.at),
      target,
      hasTarget: target !== null,
      noTarget: target === null,
    };
  });
  return {
    bellLabel: unread > 0 ? translate(plural(unread, `Уведомления: ${unread} новое`, `Уведомления: ${unread} новых`, `Уведомления: ${unread} новых`)) : translate('Уведомления'),
    bellUnread: unread > 0,
    unreadCount: unread,
    nfItems: items,
    nfEmpty: items.length === 0,
    nfAny: items.length > 0,
  };
}

// The logic registers how to reach each place; a place it does not know (a screen
// not built yet) simply does nothing.
let targetHandler = null;

export function setTargetHandler(handler) {
  targetHandler = handler || null;
  return () => {
    if (targetHandler === handler) targetHandler = null;
  };
}

export function openTarget(target, handler = targetHandler) {
  if (!handler) return;
  handler.closePanel?.();
  const t = safeTarget(target);
  if (!t) return;
  if ('console' in t) handler.openConsole?.(t.console);
  else if (t.update) handler.openUpdate?.();
  else handler.openTab?.(t);
}
