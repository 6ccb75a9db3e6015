// Small stand-ins shared by the logic tests.

// Local storage over a Map that records every write; `quota` makes larger writes fail
// the way the web view does when an origin is full.
export function memoryStorage(initial = {}, { quota = Infinity } = {}) {
  const map = new Map(Object.entries(initial));
  const writes = [];
  return {
    map,
    writes,
    getItem: (k) => (map.has(k) ? map.get(k) : null),
    setItem(k, v) {
      const used = [...map].reduce((n, [key, val]) => n + (key === k ? 0 : key.length + val.length), 0);
      if (used + k.length + String(v).length > quota) throw new Error('QuotaExceededError');
      writes.push([k, String(v)]);
      map.set(k, String(v));
    },
    removeItem(k) {
      writes.push([k, null]);
      map.delete(k);
    },
  };
}

// A component-shaped object over one logic file's methods: state merges at once,
// an updater runs at once on a copy of the state (its null changes nothing), and the
// after-update callback follows.
export function fakeComponent(files, state = {}) {
  const self = { state: {} };
  for (const f of files) {
    const s = typeof f.state === 'function' ? f.state() : f.state || {};
    Object.assign(self.state, structuredClone(s));
  }
  Object.assign(self.state, state);
  self.updates = [];
  self.setState = (update, then) => {
    const patch = typeof update === 'function' ? update({ ...self.state }, self.props) : update;
    if (patch == null) return;
    self.updates.push(patch);
    Object.assign(self.state, patch);
    if (typeof then === 'function') then();
  };
  for (const f of files) for (const [k, fn] of Object.entries(f.methods || {})) self[k] = fn.bind(self);
  return self;
}

// A bridge whose every method is recorded in call order and answered from `answers`
// (a value, a function of the arguments, or an Error to reject with).
export function recordingBridge(answers = {}) {
  const calls = [];
  const callbacks = { modpackDrop: [], skinDrop: [], gameExit: [] };
  const bridge = new Proxy(
    { callbacks },
    {
      get(target, name) {
        if (name in target) return target[name];
        if (name === 'then') return undefined;
        if (name === 'onModpackDrop') return (cb) => (calls.push([name]), callbacks.modpackDrop.push(cb));
        if (name === 'onSkinDrop') return (cb) => (calls.push([name]), callbacks.skinDrop.push(cb));
        if (name === 'onGameExit') return (cb) => (calls.push([name]), callbacks.gameExit.push(cb));
        return (...args) => {
          calls.push([name, ...args]);
          const a = answers[name];
          const v = typeof a === 'function' ? a(...args) : a;
          return v instanceof Error ? Promise.reject(v.message) : Promise.resolve(v === undefined ? null : v);
        };
      },
    },
  );
  return { bridge, calls, callbacks };
}

export const tick = () => new Promise((r) => setImmediate(r));
