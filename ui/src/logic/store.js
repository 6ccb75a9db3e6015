// The state every screen shares and the part of it that survives a restart.
// The record lives in local storage; the background picture lives under a key of
// its own, because a picture of a few megabytes beside the record would make every
// later preference write fail against the web view's quota, and would be
// serialised again after every keystroke.
import { cssImageUrl } from '../pure/css-url.js';
import { bridgeOf } from './index.js';

export const STORE_KEY = 'ostrel.vizovide.v1';
export const PICTURE_KEY = 'ostrel.vizovide.v1.bg';
export const PICTURE_LIMIT = 3000000;

export const defaultOpts = () => ({
  hide: true,
  snapshots: false,
  oldBeta: false,
  oldAlpha: false,
  autoUpdate: true,
  animations: true,
  sound: true,
  discord: true,
  backup: true,
  console: false,
  offlineSkin: true,
});

const noCosmetics = () => ({ cape: null, hat: null, aura: null });

export const storedDefaults = () => ({
  ram: 6,
  jvm: '-XX:+UseG1GC -XX:+ParallelRefProcEnabled',
  javaPath: '',
  priority: 'normal',
  backupFreq: 'launch',
  opts: defaultOpts(),
  accounts: [{ id: 'o1', name: 'Player', type: 'offline', skin: 'hood' }],
  accountId: 'o1',
  versionId: 'v1',
  mcLatest: '',
  installedBy: {},
  modMeta: {},
  myServers: null,
  newsSeen: '',
  skinUrl: '',
  skinKey: 'default',
  slim: false,
  savedCos: noCosmetics(),
  bgMode: 'image',
  bgColor: '#14202B',
  bgPreset: 'obsidian',
  bgBlur: 8,
  bgDim: 55,
  bgFileName: '',
  bgFileData: '',
  customInstalls: [],
});

export const sharedDefaults = () => ({
  tab: 'play',
  msAccounts: [],
  integrations: { microsoft: true, discord: true },
  instances: null,
  running: {},
  mem: null,
  ramMax: 16,
  ramClamped: false,
  launching: false,
  launched: false,
  progress: 0,
  launchStage: '',
  mcVersions: null,
  mcVersionsErr: '',
  mcLoading: false,
  news: null,
  newsErr: '',
  newsLoading: false,
  notifOpen: false,
  notifs: [],
  upd: { checking: false, info: null, open: false, busy: false, downloaded: 0, total: 0, err: '' },
  appVersion: '',
  gameDirInfo: null,
  modal: null,
  accMenu: false,
  verMenu: false,
  cos: noCosmetics(),
});

// ---- per-key checks of a stored record -------------------------------------------
// Each answers the value to take, or undefined to keep the default: a damaged record
// must not break every later start (an `accounts` that is not a list would stop the
// account menu from rendering for good).

const isStr = (v) => typeof v === 'string';
const isPlain = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const str = (v) => (isStr(v) ? v : undefined);
const bool = (v) => (typeof v === 'boolean' ? v : undefined);
const oneOf = (...allowed) => (v) => (allowed.includes(v) ? v : undefined);
const numIn = (lo, hi) => (v) => (typeof v === 'number' && Number.isFinite(v) && v >= lo && v <= hi ? v : undefined);
const hexColour = (v) => (isStr(v) && /^#[0-9a-fA-F]{6}$/.test(v) ? v : undefined);

function listOf(clean) {
  return (v) => (Array.isArray(v) ? v.map(clean).filter((x) => x !== undefined) : undefined);
}

function mapOf(clean) {
  return (v) => {
    if (!isPlain(v)) return undefined;
    const out = {};
    for (const [k, x] of Object.entries(v)) {
      const c = clean(x);
      if (c !== undefined) out[k] = c;
    }
    return out;
  };
}

const textMap = mapOf(str);

function account(a) {
  if (!isPlain(a) || !isStr(a.id) || !isStr(a.name) || a.id === '') return undefined;
  const out = { id: a.id, name: a.name, type: 'offline', skin: isStr(a.skin) ? a.skin : 'hood' };
  if (Array.isArray(a.face) && a.face.every(isStr)) out.face = a.face;
  if (isStr(a.skinUrl)) out.skinUrl = a.skinUrl;
  if (typeof a.slim === 'boolean') out.slim = a.slim;
  if (isStr(a.skinFrom)) out.skinFrom = a.skinFrom;
  return out;
}

const accounts = (v) => {
  const list = listOf(account)(v);
  return list && list.length ? list : undefined;
};

const server = (s) =>
  isPlain(s) && isStr(s.id) && isStr(s.name) && isStr(s.addr) ? { id: s.id, name: s.name, addr: s.addr } : undefined;

const customInstall = (c) =>
  isPlain(c) && isStr(c.id) && c.id !== '' && isStr(c.install) && isStr(c.name)
    ? { id: c.id, install: c.install, name: c.name }
    : undefined;

const modMeta = mapOf((m) => (isPlain(m) && isStr(m.t) ? { t: m.t, i: isStr(m.i) ? m.i : '' } : undefined));

const cosmetics = (v) => {
  if (!isPlain(v)) return undefined;
  const pick = (x) => (isStr(x) ? x : null);
  return { cape: pick(v.cape), hat: pick(v.hat), aura: pick(v.aura) };
};

function opts(v) {
  if (!isPlain(v)) return undefined;
  const out = defaultOpts();
  for (const k of Object.keys(out)) if (typeof v[k] === 'boolean') out[k] = v[k];
  return out;
}

const CHECKS = {
  myServers: (v) => (v === null ? null : listOf(server)(v)),
  newsSeen: str,
  versionId: str,
  accounts,
  accountId: str,
  mcLatest: str,
  installedBy: mapOf(textMap),
  modMeta,
  customInstalls: listOf(customInstall),
  savedCos: cosmetics,
  skinUrl: str,
  skinKey: str,
  slim: bool,
  bgMode: (v) => oneOf('image', 'color', 'preset', 'file')(v === 'shader' ? 'image' : v),
  bgColor: hexColour,
  bgPreset: str,
  bgBlur: numIn(0, 100),
  bgDim: numIn(0, 100),
  bgFileName: str,
  opts,
  ram: (v) => (Number.isInteger(v) && v >= 1 && v <= 64 ? v : undefined),
  priority: oneOf('normal', 'high', 'realtime'),
  backupFreq: oneOf('launch', 'daily', 'weekly'),
  jvm: str,
  javaPath: str,
};

const isPicture = (v) => isStr(v) && v.startsWith('data:image/');

function safeGet(storage, key) {
  try {
    return storage ? storage.getItem(key) : null;
  } catch {
    return null;
  }
}

// Reads the record and the picture. Answers the state update to apply in one go and
// the picture text found under its own key (what storage already holds).
export function readStored(storage) {
  const patch = {};
  let record = null;
  const text = safeGet(storage, STORE_KEY);
  if (text !== null) {
    try {
      record = JSON.parse(text);
    } catch {
      record = null;
    }
  }
  if (!isPlain(record)) record = {};
  for (const [key, check] of Object.entries(CHECKS)) {
    if (!(key in record)) continue;
    const v = check(record[key]);
    if (v !== undefined) patch[key] = v;
  }
  if (patch.savedCos) patch.cos = { ...patch.savedCos };

  const own = safeGet(storage, PICTURE_KEY);
  const stored = isPicture(own) ? own : null;
  // Records written before the picture had a key of its own still carry it inline.
  const picture = stored ?? (isPicture(record.bgFileData) ? record.bgFileData : null);
  if (picture) {
    patch.bgFileData = picture;
    patch.bgFileUrl = picture;
    patch.bgFileType = 'image';
  } else if (patch.bgMode === 'file') {
    patch.bgMode = 'image';
  }
  return { patch, storedPicture: stored };
}

const RECORD_KEYS = [
  'skinUrl', 'skinKey', 'slim', 'bgMode', 'bgColor', 'bgPreset', 'bgBlur', 'bgDim', 'opts', 'ram',
  'priority', 'backupFreq', 'jvm', 'javaPath', 'customInstalls', 'savedCos', 'installedBy', 'modMeta',
  'mcLatest', 'accounts', 'accountId', 'versionId', 'myServers', 'newsSeen',
];

// The record's JSON text and the picture to keep under its own key ('' for none).
export function buildRecord(state) {
  const rec = {};
  for (const k of RECORD_KEYS) rec[k] = state[k];
  const data = state.bgFileData;
  const picture = isStr(data) && data !== '' && data.length < PICTURE_LIMIT ? data : '';
  if (picture) rec.bgFileName = isStr(state.bgFileName) ? state.bgFileName : '';
  else if (rec.bgMode === 'file') rec.bgMode = 'image';
  return { text: JSON.stringify(rec), picture };
}

// Writes only what changed since the last write; failures are forgotten.
export function createPersister(getStorage) {
  let lastText = '';
  let lastPicture = null; // unknown until seeded from what storage holds
  return {
    seed(storedPicture) {
      lastPicture = storedPicture || '';
    },
    persist(state) {
      const { text, picture } = buildRecord(state);
      const storage = getStorage();
      let wrote = false;
      if (text !== lastText) {
        lastText = text;
        wrote = true;
        try {
          storage.setItem(STORE_KEY, text);
        } catch {
          /* storage full or unavailable: the interface simply forgets */
        }
      }
      if (picture !== lastPicture) {
        lastPicture = picture;
        wrote = true;
        try {
          if (picture) storage.setItem(PICTURE_KEY, picture);
          else storage.removeItem(PICTURE_KEY);
        } catch {
          /* as above */
        }
      }
      return wrote;
    },
  };
}

// ---- memory --------------------------------------------------------------------
// `ram` stays the user's choice: one low reading must not lower it for good. What is
// shown and sent is the choice capped by the reading while `ramClamped` says so.

export function memoryPatch(state, reading) {
  const running = state.running && Object.keys(state.running).some((k) => state.running[k]);
  const available = reading && Number(reading.availableMb);
  if (running || !Number.isFinite(available)) return { mem: reading };
  const ramMax = Math.min(64, Math.max(2, Math.floor(available / 1024)));
  return { mem: reading, ramMax, ramClamped: state.ram > ramMax };
}

export const shownRam = (state) => (state.ramClamped ? Math.min(state.ram, state.ramMax) : state.ram);

export function ramChoicePatch(state, value) {
  const v = Math.round(Number(value));
  if (!Number.isFinite(v)) return null;
  return { ram: Math.min(state.ramMax, Math.max(1, v)), ramClamped: false };
}

// ---- instances -----------------------------------------------------------------

// Reads the instance list; on the first read after start the instances that only the
// stored preferences know are created on disk first, all at once.
export async function loadInstanceList(bridge, getState, setState, migrate, log = console) {
  const read = async () => {
    try {
      const list = await bridge.listInstances();
      return Array.isArray(list) ? list : [];
    } catch (e) {
      log.error('[ostrel] list_instances:', e);
      setState({ instances: [] });
      return null;
    }
  };
  let list = await read();
  if (!list) return;
  if (!migrate) {
    setState({ instances: list });
    return;
  }
  const have = new Set(list.map((i) => i && i.id));
  const missing = (getState().customInstalls || []).filter((c) => !have.has(c.id));
  if (missing.length) {
    await Promise.allSettled(
      missing.map((c) => Promise.resolve().then(() => bridge.createInstance({ id: c.id, name: c.install, version: c.name }))),
    );
    list = await read();
    if (!list) return;
  }
  setState({ instances: list, customInstalls: [] });
}

// ---- style variables -------------------------------------------------------------

function setVar(el, name, address) {
  if (!el || !el.style) return;
  const value = cssImageUrl(address);
  if (value) {
    if (el.style.getPropertyValue(name) !== value) el.style.setProperty(name, value);
  } else if (el.style.getPropertyValue(name) !== '') {
    el.style.removeProperty(name);
  }
}

export function applyVars(root, preview, state) {
  setVar(root, '--skin', state.skinUrl);
  setVar(preview, '--skinprev', state.pendingSkin);
  if (root && root.classList) root.classList.toggle('reduce', !(state.opts && state.opts.animations));
}

// ---- the logic file --------------------------------------------------------------

const storageOf = () => {
  try {
    return globalThis.localStorage;
  } catch {
    return null;
  }
};

function prefs(self) {
  if (!self.__prefs) self.__prefs = createPersister(storageOf);
  return self.__prefs;
}

export default {
  state: { ...storedDefaults(), ...sharedDefaults() },
  methods: {
    restorePrefs() {
      const { patch, storedPicture } = readStored(storageOf());
      prefs(this).seed(storedPicture);
      this.__prefsRead = true;
      this.setState(patch);
      return patch;
    },
    persist() {
      // Nothing is written before the stored record was read, or the defaults would
      // replace it.
      if (!this.__prefsRead) return;
      prefs(this).persist(this.state);
    },
    syncVars() {
      const root = globalThis.document && globalThis.document.documentElement;
      applyVars(root, this.__skinPrev || null, this.state);
    },
    async loadMemory() {
      try {
        const reading = await bridgeOf(this).systemMemory();
        this.setState(memoryPatch(this.state, reading));
      } catch {
        /* no reading: the defaults stay */
      }
    },
    setRam(value) {
      const patch = ramChoicePatch(this.state, value);
      if (patch) this.setState(patch);
    },
    ramNow() {
      return shownRam(this.state);
    },
    loadInstances(migrate) {
      return loadInstanceList(
        bridgeOf(this),
        () => this.state,
        (p) => this.setState(p),
        !!migrate,
      );
    },
    skinPrevRef(el) {
      this.__skinPrev = el;
      if (el) this.syncVars();
    },
  },
  vals(self) {
    const s = self.state;
    return {
      ramShown: shownRam(s),
      ramClamped: s.ramClamped,
      skinPrevRef: self.__skinPrevRef || (self.__skinPrevRef = (el) => self.skinPrevRef(el)),
    };
  },
};
