// The one way the page talks to the back end. Three transports share one shape:
//   invoke(name, args) -> Promise (JSON value, Uint8Array for raw answers; rejects with the error text)
//   listen(event, cb)  -> Promise of an unsubscribe function, resolved once the subscription is live
//   windowOp(op)       -> Promise (minimize, toggle_maximize, close, start_dragging)
//   dialog(opts)       -> Promise of what the native dialog answered
//   fileSrc(path)      -> address of a local file for <img src>
// The choice is made once, when this module loads, and never changes.
import { createDemoTransport } from './demo/index.js';

import { errorText, failureOf } from './failure.js';

// Every failure the page sees is a text, whatever the transport threw, except
// one with a kind: {message, kind}.
export { errorText, failureOf };

export function createShellTransport(api) {
  const invoke = (name, args) =>
    Promise.resolve()
      .then(() => api.invoke(name, args ?? {}))
      .catch((e) => Promise.reject(failureOf(e)));
  return {
    mode: 'shell',
    invoke,
    listen: async (event, cb) => api.listen(event, cb),
    windowOp: (op) => invoke('shell:window', { op }),
    dialog: (opts) => invoke('shell:dialog', opts),
    fileSrc: (p) => 'ostrel://asset/' + encodeURIComponent(String(p)),
  };
}

// The loopback server of the test builds: commands over POST, events over one
// Server-Sent Events stream. Answers and events travel on different
// connections, so an event may arrive after the answer it belongs to.
export function createHttpTransport(token, env = globalThis) {
  const listeners = new Map();
  let stream = null;
  let opened = null;

  function deliver(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const cb of Array.from(set)) {
      try {
        cb(payload);
      } catch (e) {
        env.console?.error?.(e);
      }
    }
  }

  function parse(data) {
    try {
      return { ok: true, value: JSON.parse(data) };
    } catch {
      return { ok: false };
    }
  }

  function ensureStream() {
    if (opened) return opened;
    stream = new env.EventSource('/__ipc/events?t=' + encodeURIComponent(token));
    // Unnamed messages carry {event, payload}; named ones carry the payload.
    stream.addEventListener('message', (m) => {
      const r = parse(m.data);
      if (r.ok && r.value && typeof r.value.event === 'string') deliver(r.value.event, r.value.payload);
    });
    // A stream that cannot open must not hold the commands back: they run without their events.
    opened = new Promise((resolve) => {
      stream.addEventListener('open', () => resolve(), { once: true });
      stream.addEventListener('error', () => resolve(), { once: true });
    });
    return opened;
  }

  function watch(event) {
    if (event === 'message' || event === 'open' || event === 'error') return;
    stream.addEventListener(event, (m) => {
      const r = parse(m.data);
      if (r.ok) deliver(event, r.value);
    });
  }

  async function invoke(name, args) {
    let res;
    try {
      res = await env.fetch('/__ipc/' + name, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Ostrel-Token': token },
        body: JSON.stringify(args ?? {}),
      });
    } catch (e) {
      throw errorText(e);
    }
    if (!res.ok) {
      const kinded = (res.headers.get('content-type') || '').startsWith('application/json');
      throw kinded ? failureOf(JSON.parse(await res.text())) : await res.text();
    }
    const type = res.headers.get('content-type') || '';
    if (type.startsWith('application/octet-stream')) return new Uint8Array(await res.arrayBuffer());
    const text = await res.text();
    return text === '' ? null : JSON.parse(text);
  }

  return {
    mode: 'http',
    invoke,
    async listen(event, cb) {
      const ready = ensureStream();
      if (!listeners.has(event)) {
        listeners.set(event, new Set());
        watch(event);
      }
      const entry = (p) => cb(p);
      listeners.get(event).add(entry);
      await ready;
      return () => listeners.get(event)?.delete(entry);
    },
    windowOp: (op) => invoke('shell:window', { op }),
    dialog: (opts) => invoke('shell:dialog', opts),
    // <img> sends no headers: the token rides in the query, as on the event stream.
    fileSrc: (p) => '/__asset/' + encodeURIComponent(String(p)) + '?t=' + encodeURIComponent(token),
  };
}

export function readHttpToken(doc) {
  const meta = doc?.querySelector?.('meta[name="ostrel-transport"]');
  const content = meta?.getAttribute('content') || '';
  const at = content.indexOf(';');
  if (at < 0 || content.slice(0, at) !== 'http') return null;
  const token = content.slice(at + 1).trim();
  return token || null;
}

export function chooseTransport(win = globalThis.window, doc = globalThis.document) {
  const api = win?.__OSTREL__;
  if (api && typeof api.invoke === 'function' && typeof api.listen === 'function') return createShellTransport(api);
  const token = readHttpToken(doc);
  if (token) return createHttpTransport(token, win);
  // A test page may set the demo's waits short.
  return createDemoTransport(win?.__OSTREL_TEST__?.demo);
}

export const transport = chooseTransport();
