// The logic class's life: what runs after the first render, after every update and
// before removal. Operations of screens that may not exist yet are looked up by name
// and skipped while absent, so the start-up order holds as screens arrive.
import { startSounds, play } from '../panels/sounds.js';
import notifications from '../panels/notifications.js';
import { patch } from './index.js';

export const UPDATE_CHECK_DELAY = 4000;

// The page services the start-up uses; tests hand in recording ones.
export function pageEnv() {
  return {
    bridge: globalThis.OstrelBridge,
    startSounds,
    play,
    history: notifications,
    matchMedia: (q) => globalThis.matchMedia(q),
    setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
    clearTimeout: (h) => globalThis.clearTimeout(h),
    log: globalThis.console,
  };
}

const op = (self, name) => (typeof self[name] === 'function' ? self[name] : null);

// Runs a request whose failure leaves the default in place.
function quietly(promise, then) {
  return Promise.resolve(promise)
    .then(then)
    .catch(() => {});
}

export function startUp(self, env) {
  const bridge = env.bridge;
  self.__env = env;
  self.__timers = self.__timers || new Set();

  // 1. Sounds; a failure leaves the interface silent.
  try {
    self.__stopSounds = env.startSounds({ isOn: () => !!(self.state.opts && self.state.opts.sound) });
  } catch {
    self.__stopSounds = null;
  }
  // 2. Reduced motion, asked once.
  try {
    self.__reducedMotion = !!env.matchMedia('(prefers-reduced-motion: reduce)').matches;
  } catch {
    self.__reducedMotion = false;
  }
  // 3. The stored preferences. The update check below follows what they say, not the
  // state, which the update has not reached yet.
  const restored = self.restorePrefs();
  const opts = restored.opts || self.state.opts;
  // 4. The frame loop.
  op(self, 'startFrameLoop')?.();
  // 5. Style variables (and, without a GPU, the blurred picture).
  self.syncVars();
  op(self, 'syncSkinFaces')?.();
  op(self, 'syncPaintedBackground')?.();
  // 6. Versions, instances (with the recorded ones created), memory, accounts.
  op(self, 'loadVersions')?.(false);
  if (bridge) {
    self.loadInstances(true);
    self.loadMemory();
  }
  op(self, 'loadAccounts')?.();
  // 7. Dropped files.
  if (bridge) {
    bridge.onModpackDrop((path) => op(self, 'importModpack')?.(path));
    bridge.onSkinDrop((file) => {
      const open = op(self, 'openSkinDialog');
      if (open) open();
      else env.play('open');
      op(self, 'readSkin')?.(file);
    });
  }
  // 8. News.
  op(self, 'loadNews')?.(false);
  // 9. The game folder.
  if (bridge) quietly(bridge.gameDirInfo(), (v) => self.setState({ gameDirInfo: v }));
  // 10. The notification history, kept in the state.
  if (env.history) {
    self.setState({ notifs: env.history.list() });
    self.__unsubHistory = env.history.subscribe((list) => self.setState({ notifs: list }));
  }
  // 11. The launcher's version.
  if (bridge) quietly(bridge.vizovideInfo(), (v) => self.setState({ appVersion: (v && v.version) || '' }));
  // 12. The silent update check.
  if (opts && opts.autoUpdate) {
    self.later(() => op(self, 'checkVizovideUpdate')?.(true), UPDATE_CHECK_DELAY);
  }
  // 13. Configured integrations.
  if (bridge) {
    quietly(bridge.integrations(), (v) => {
      if (v && typeof v === 'object') {
        const web = typeof v.modrinthWeb === 'string' && /^https:\/\/\S+$/.test(v.modrinthWeb) ? { modrinthWeb: v.modrinthWeb.replace(/\/+$/, '') } : {};
        self.setState({ integrations: { microsoft: !!v.microsoft, discord: !!v.discord, ...web } });
      }
    });
  }
  // 14. Game exits, and the games that run without telling this page.
  if (bridge) bridge.onGameExit((ev) => self.gameExited(ev));
  if (bridge) op(self, 'pollRunning')?.();
}

export default {
  fields: ['__env', '__timers', '__stopSounds', '__reducedMotion', '__unsubHistory'],
  uses: {
    accounts: ['invalidateSignIn', 'loadAccounts'],
    frame: ['syncPaintedBackground'],
    installs: ['importModpack'],
    model: ['startFrameLoop', 'stopFrameLoop', 'syncSkinFaces', 'wakeFrameLoop'],
    news: ['loadNews'],
    play: ['loadVersions', 'pollRunning'],
    shots: ['loadShots'],
    skins: ['openSkinDialog', 'readSkin'],
    store: ['loadInstances', 'loadMemory', 'persist', 'restorePrefs', 'syncVars'],
    system: ['checkVizovideUpdate'],
    worlds: ['loadWorlds'],
  },
  state: {},
  methods: {
    componentDidMount() {
      startUp(this, pageEnv());
    },
    componentDidUpdate() {
      this.syncVars();
      op(this, 'syncSkinFaces')?.();
      op(this, 'syncPaintedBackground')?.();
      this.persist();
      op(this, 'wakeFrameLoop')?.();
    },
    componentWillUnmount() {
      for (const h of this.__timers || []) (this.__env ? this.__env.clearTimeout : clearTimeout)(h);
      if (this.__timers) this.__timers.clear();
      op(this, 'stopFrameLoop')?.();
      if (this.__unsubHistory) this.__unsubHistory();
      this.__unsubHistory = null;
      if (this.__stopSounds) this.__stopSounds();
      this.__stopSounds = null;
      // A sign-in answer arriving after this must find nobody waiting for it.
      op(this, 'invalidateSignIn')?.();
    },
    // A timer that removal clears; screens use it for their confirmations too.
    later(fn, ms) {
      const env = this.__env || pageEnv();
      this.__timers = this.__timers || new Set();
      const h = env.setTimeout(() => {
        this.__timers.delete(h);
        fn();
      }, ms);
      this.__timers.add(h);
      return h;
    },
    cancelLater(h) {
      if (!this.__timers || !this.__timers.has(h)) return;
      this.__timers.delete(h);
      (this.__env || pageEnv()).clearTimeout(h);
    },
    gameExited(ev) {
      const env = this.__env || pageEnv();
      const id = ev && ev.instanceId;
      if (id) {
        patch(this, 'running', (cur) => {
          if (!cur || !cur[id]) return cur;
          const running = { ...cur };
          delete running[id];
          return running;
        });
      }
      env.play(ev && ev.crashed ? 'close' : 'done');
      if (env.bridge) this.loadInstances(false);
      if (this.state.tab === 'worlds') op(this, 'loadWorlds')?.();
      if (this.state.tab === 'shots') op(this, 'loadShots')?.();
    },
    reducedMotion() {
      return !!this.__reducedMotion;
    },
  },
  vals() {
    return {};
  },
};
