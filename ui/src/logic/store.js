// The state every screen shares and the part of it that survives a restart: the
// logic file over the stored record, the memory choice, the instance list and the
// style variables, each in a file of its own under store/.
import { bridgeOf } from './index.js';
import { STORE_KEY, PICTURE_KEY, PICTURE_LIMIT, defaultOpts, noCosmetics, storedDefaults, readStored, buildRecord, createPersister } from './store/record.js';
import { memoryPatch, shownRam, ramChoicePatch } from './store/memory.js';
import { loadInstanceList } from './store/instances.js';
import { applyVars } from './store/vars.js';

export { STORE_KEY, PICTURE_KEY, PICTURE_LIMIT, defaultOpts, storedDefaults, readStored, buildRecord, createPersister };
export { memoryPatch, shownRam, ramChoicePatch, loadInstanceList, applyVars };

export const sharedDefaults = () => ({
  tab: 'play',
  integrations: { microsoft: true, discord: true },
  instances: null,
  running: {},
  mem: null,
  ramMax: 16,
  ramClamped: false,
  appVersion: '',
  gameDirInfo: null,
  modal: null,
  accMenu: false,
  verMenu: false,
  cos: noCosmetics(),
});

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
  fields: ['__prefs', '__prefsRead', '__skinPrev', '__skinPrevRef'],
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
        this.setState((s) => memoryPatch(s, reading));
      } catch {
        /* no reading: the defaults stay */
      }
    },
    setRam(value) {
      this.setState((s) => ramChoicePatch(s, value));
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
