// A transport that records what the bridge asks of the back end and answers
// through a handler the test gives.
export function recordingTransport({ answer = () => null, mode = 'shell' } = {}) {
  const log = [];
  const listeners = new Map();
  const calls = [];
  const t = {
    mode,
    log,
    calls,
    async invoke(name, args) {
      log.push(['invoke', name]);
      calls.push([name, JSON.parse(JSON.stringify(args ?? {}))]);
      return answer(name, args, t);
    },
    async listen(event, cb) {
      log.push(['listen', event]);
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(cb);
      return () => {
        log.push(['unlisten', event]);
        listeners.get(event).delete(cb);
      };
    },
    emit(event, payload) {
      for (const cb of Array.from(listeners.get(event) ?? [])) cb(payload);
    },
    count: (event) => listeners.get(event)?.size ?? 0,
    windowOps: [],
    async windowOp(op) {
      t.windowOps.push(op);
    },
    dialogs: [],
    dialogAnswer: null,
    async dialog(opts) {
      t.dialogs.push(opts);
      if (t.dialogAnswer instanceof Error) throw t.dialogAnswer.message;
      return t.dialogAnswer;
    },
    fileSrc: (p) => 'ostrel://asset/' + encodeURIComponent(p),
  };
  return t;
}

// toast() as a spy: every call and every update of its handle.
export function toastSpy() {
  const shown = [];
  const fn = (message, opts = {}) => {
    const rec = { message, opts, updates: [], closed: false };
    shown.push(rec);
    return {
      update: (o) => rec.updates.push(o),
      close: () => {
        rec.closed = true;
      },
    };
  };
  fn.shown = shown;
  return fn;
}

export function consoleSpy() {
  const calls = [];
  const rec = (name) => (...args) => {
    calls.push([name, ...args]);
  };
  return {
    calls,
    begin: rec('begin'), push: rec('push'), fail: rec('fail'), end: rec('end'), open: rec('open'),
    toggle: rec('toggle'), revealReason: rec('revealReason'),
  };
}
