// The one logic class is put together from many files, each
//   export default {
//     uses: { play: ['launch', 'currentEntry'] },   // the other parts' methods it reaches
//     state: {...} | () => ({...}), methods: {...}, vals(ctx) { return {...}; },
//     fields: ['__timers'],   // what the part keeps on the component outside the state
//   }
// so that every screen keeps its own file. Two files naming the same state key,
// method, field or value, or a field named as a method, is a mistake that would
// silently shadow one of them: it fails at load (values: at the first render)
// instead, as does a `uses` entry that its part does not define. A field holds what
// no render shows (timers, handles, the last answer asked for); it starts undefined. The methods stay bound onto the one class: `uses` says
// what a reader of the file should know, and a test holds it to the code.

export function mergeLogic(files) {
  const state = {};
  const stateOwner = {};
  const methods = {};
  const methodOwner = {};
  const fieldOwner = {};
  const vals = [];
  for (const [name, mod] of files) {
    const part = mod;
    if (!part || typeof part !== 'object') throw new Error(`logic file ${name}: no default export`);
    const s = typeof part.state === 'function' ? part.state() : part.state || {};
    for (const k of Object.keys(s)) {
      if (k in stateOwner) throw new Error(`state key "${k}" is defined by ${stateOwner[k]} and ${name}`);
      stateOwner[k] = name;
      state[k] = s[k];
    }
    for (const [k, fn] of Object.entries(part.methods || {})) {
      if (k in methodOwner) throw new Error(`method "${k}" is defined by ${methodOwner[k]} and ${name}`);
      if (typeof fn !== 'function') throw new Error(`method "${k}" of ${name} is not a function`);
      methodOwner[k] = name;
      methods[k] = fn;
    }
    for (const f of part.fields || []) {
      if (f in fieldOwner) throw new Error(`field "${f}" is kept by ${fieldOwner[f]} and ${name}`);
      fieldOwner[f] = name;
    }
    if (part.vals) vals.push([name, part.vals]);
  }
  for (const [f, name] of Object.entries(fieldOwner)) {
    if (f in methodOwner) throw new Error(`field "${f}" of ${name} is the name of a method of ${methodOwner[f]}`);
  }
  // A part named in a list may be absent (a test mounts a few parts; the calls check
  // for the method first); a part that is present must define what the list names.
  const present = new Set(files.map(([name]) => name));
  for (const [name, part] of files) {
    for (const [owner, list] of Object.entries(part.uses || {})) {
      if (!present.has(owner)) continue;
      for (const m of list) {
        if (methodOwner[m] !== owner) throw new Error(`logic file ${name} uses ${owner}.${m}, which ${owner} does not define`);
      }
    }
  }
  return { state, stateOwner, methods, methodOwner, fieldOwner, vals, freshState: () => freshState(files) };
}

function freshState(files) {
  const out = {};
  for (const [, part] of files) {
    const s = typeof part.state === 'function' ? part.state() : part.state || {};
    // Defaults are copied so that two mounts never share nested objects.
    Object.assign(out, typeof structuredClone === 'function' ? structuredClone(s) : JSON.parse(JSON.stringify(s)));
  }
  return out;
}

// Gives mountTemplate's defineLogic: the merged class over the template base.
export function logicFrom(files) {
  const merged = mergeLogic(files);
  return (Base) => {
    class Logic extends Base {
      constructor(props) {
        super(props);
        this.state = merged.freshState();
        for (const f of Object.keys(merged.fieldOwner)) this[f] = undefined;
        for (const [k, fn] of Object.entries(merged.methods)) this[k] = fn.bind(this);
      }

      renderVals() {
        const out = {};
        const owner = {};
        for (const [name, fn] of merged.vals) {
          const part = fn.call(this, this);
          for (const k in part) {
            if (k in owner) throw new Error(`value "${k}" is defined by ${owner[k]} and ${name}`);
            owner[k] = name;
            out[k] = part[k];
          }
        }
        return out;
      }
    }
    for (const hook of ['componentDidMount', 'componentDidUpdate', 'componentWillUnmount']) {
      if (merged.methods[hook]) {
        Logic.prototype[hook] = function (...args) {
          return merged.methods[hook].apply(this, args);
        };
      }
    }
    return Logic;
  };
}

// Sets one state key from its pending value. While updates wait for the next render
// `this.state` is the last rendered state, so a value built from it drops every update
// made since; the updater form of setState sees them all. `change` is either fields to
// merge into the object at `key` (nothing happens while that key is empty, so a late
// answer never brings back a closed dialog) or a function from the pending value, and
// the whole pending state, to the next one; handing the value back unchanged changes
// nothing.
export function patch(self, key, change) {
  self.setState((s) => {
    const cur = s[key];
    const next = typeof change === 'function' ? change(cur, s) : cur ? { ...cur, ...change } : cur;
    return next === cur ? null : { [key]: next };
  });
}

// The bridge a logic file calls: the one its component was given (tests give their
// own), else the page's.
export const bridgeOf = (self) => (self.__env && self.__env.bridge) || globalThis.OstrelBridge;
