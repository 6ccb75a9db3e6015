// The part of the shared state that survives a restart. The record lives in local
// storage; the background picture lives under a key of its own, because a picture of
// a few megabytes beside the record would make every later preference write fail
// against the web view's quota, and would be serialised again after every keystroke.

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

export const noCosmetics = () => ({ cape: null, hat: null, aura: null });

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
