// The play bar and the launch: version entries, the version menu, the play button.
import { dateLocale, fmtPlayTime, fmtWhen, plural } from '../../i18n/index.js';
import { toast as pageToast } from '../../panels/toasts.js';
import { currentVersion, entryLines, installName, launchArgs, loaderGlyph, menuEntries, playLabels, sharedNames, versionList } from '../../pure/versions.js';
import { bridgeOf, patch } from '../../logic/index.js';
import { errorText } from '../../bridge/transport.js';
import { verbatim } from '../../i18n/verbatim.js';

export const RESET_MS = 2600;
// How often the page asks which games run: a game that outlived an earlier
// launcher, or one another launcher process started, tells no exit here.
export const RUNNING_POLL_MS = 3000;
const STAGE_ONE_LINE = 'white-space: nowrap; overflow: hidden; text-overflow: ellipsis; font-size: 11px';
const STAGE_TWO_LINES = 'display: -webkit-box; -webkit-box-orient: vertical; -webkit-line-clamp: 2; overflow: hidden; overflow-wrap: anywhere';
const fmt = () => ({ fmtWhen, fmtPlayTime, plural, dateLocale: dateLocale() });

const toastOf = (self) => (self.__env && self.__env.toast) || pageToast;
const logOf = (self) => (self.__env && self.__env.log) || globalThis.console;
const sound = (self, name) => self.__env && self.__env.play && self.__env.play(name);

const NO_ROWS = Object.freeze([]);

// The version list and the menu's row records, kept by the entries they show (the list
// is made anew when one of its inputs changes).
function listCache(self) {
  if (!self.__versions) self.__versions = { key: null, list: [], menu: new WeakMap() };
  return self.__versions;
}

export default {
  fields: ['__versions', '__launchBusy', '__resetTimer'],
  uses: {
    accounts: ['currentAccount'],
    app: ['cancelLater', 'later'],
    mods: ['loadModsTab'],
    skins: ['skinVariants'],
    store: ['loadInstances', 'ramNow'],
  },
  state: () => ({
    mcVersions: null,
    mcVersionsErr: '',
    mcLoading: false,
    launching: false,
    launched: false,
    progress: 0,
    launchStage: '',
  }),
  methods: {
    versionList() {
      const s = this.state;
      const c = listCache(this);
      // Rebuilt only when one of its inputs is another object.
      const key = [s.mcVersions, s.mcLatest, s.instances, s.customInstalls, s.opts && s.opts.snapshots];
      if (!c.key || key.some((v, i) => v !== c.key[i])) {
        c.key = key;
        c.list = versionList(s, fmt());
      }
      return c.list;
    },
    currentEntry() {
      return currentVersion(this.versionList(), this.state.versionId);
    },
    async loadVersions(withToast) {
      const b = bridgeOf(this);
      if (!b) return;
      this.setState({ mcLoading: true });
      try {
        const v = await b.listVersions();
        const patch = { mcVersions: v, mcVersionsErr: '', mcLoading: false };
        if (v && v.latestRelease) patch.mcLatest = v.latestRelease;
        this.setState(patch);
        if (withToast) {
          const count = v && Array.isArray(v.versions) ? v.versions.length : 0;
          const total = plural(count, `всего ${count} версия`, `всего ${count} версии`, `всего ${count} версий`);
          const text = `Релиз ${v.latestRelease}, снапшот ${v.latestSnapshot} · ${total}` +
            (v.offline ? ' (из кэша, нет связи с Mojang)' : '') + '.';
          toastOf(this)(text, { kind: v.offline ? 'info' : 'success', title: 'Список версий обновлён' });
        }
      } catch (e) {
        const text = errorText(e);
        this.setState({ mcVersionsErr: text, mcLoading: false });
        if (withToast) toastOf(this)(text, { kind: 'error', title: 'Список версий не загрузился' });
      }
    },
    toggleVerMenu() {
      this.setState((s) => ({ verMenu: !s.verMenu, accMenu: false, notifOpen: false, instMenu: '' }));
    },
    pickVersion(id) {
      // The mods screen reads the install it shows once the choice has landed.
      this.setState({ versionId: id, verMenu: false }, () => {
        if (this.state.tab === 'mods' && typeof this.loadModsTab === 'function') this.loadModsTab();
      });
    },
    toggleConsole() {
      const b = bridgeOf(this);
      const e = this.currentEntry();
      if (b && e) b.console.toggle(e.id);
    },
    async pollRunning() {
      const b = bridgeOf(this);
      if (!b || typeof b.runningGames !== 'function') return;
      const before = this.state.running;
      try {
        const ids = await b.runningGames();
        // A launch or an exit that changed the map meanwhile is newer than this answer.
        if (Array.isArray(ids)) {
          const now = {};
          for (const id of ids) if (typeof id === 'string' && id) now[id] = true;
          patch(this, 'running', (cur) => {
            if (cur !== before) return cur;
            const old = before || {};
            const same = Object.keys(now).length === Object.keys(old).filter((k) => old[k]).length &&
              Object.keys(now).every((k) => old[k]);
            return same ? cur : now;
          });
        }
      } catch (e) {
        logOf(this).warn('[ostrel] running_games:', e);
      }
      this.later(() => this.pollRunning(), RUNNING_POLL_MS);
    },
    async launch(server) {
      const s = this.state;
      if (s.launching || this.__launchBusy) return;
      const b = bridgeOf(this);
      const entry = this.currentEntry();
      if (!b || !entry) return;
      if (s.running && s.running[entry.id]) {
        toastOf(this)(`«${installName(entry)}» уже запущена. Закройте игру или выберите другую установку.`, {
          kind: 'info', title: 'Игра уже идёт',
        });
        return;
      }
      // The instance record's own launch settings count, not a stale copy in the entry.
      const rec = (s.instances || []).find((i) => i && i.id === entry.id);
      const withOwn = rec && rec.launch ? { ...entry, launch: rec.launch } : entry;
      const account = typeof this.currentAccount === 'function' ? this.currentAccount() : null;
      this.__launchBusy = true;
      if (this.__resetTimer) this.cancelLater(this.__resetTimer);
      this.__resetTimer = null;
      this.setState({ launching: true, launched: false, progress: 0, launchStage: 'Подготовка…', accMenu: false, verMenu: false });
      let skin = null;
      if ((!account || account.type !== 'ms') && s.opts && s.opts.offlineSkin && typeof this.skinVariants === 'function') {
        try {
          skin = await this.skinVariants();
        } catch (e) {
          logOf(this).warn('[ostrel] skin pack:', e);
          skin = null;
        }
      }
      const ram = typeof this.ramNow === 'function' ? this.ramNow() : s.ram;
      const args = launchArgs({ ...this.state, ram }, withOwn, account, server, skin);
      args.onProgress = (p) => {
        const pct = Math.max(0, Math.min(100, Math.round(Number(p && p.percent) || 0)));
        const stage = (p && p.label) || '';
        this.setState((st) => (!st.launching || st.launched ? null : { progress: Math.max(st.progress, pct), launchStage: stage }));
      };
      try {
        const result = await b.launchMinecraft(args);
        const started = !!(result && result.mode === 'started');
        this.setState((st) => ({ progress: 100, launched: true, launchStage: '', ...(started ? { running: { ...st.running, [entry.id]: true } } : {}) }));
        this.loadInstances(false);
        sound(this, 'done');
        // A timer, not an animation frame: a hidden window stops frames.
        this.__resetTimer = this.later(() => {
          this.__resetTimer = null;
          this.setState({ launching: false, launched: false, progress: 0 });
        }, RESET_MS);
      } catch (e) {
        logOf(this).error('[ostrel] launch_minecraft:', e);
        sound(this, 'close');
        this.setState({ launching: false, launched: false, progress: 0, launchStage: '' });
      } finally {
        this.__launchBusy = false;
      }
    },
  },
  vals(self) {
    const s = self.state;
    const c = listCache(self);
    const list = self.versionList();
    const entry = self.currentEntry();
    const account = typeof self.currentAccount === 'function' ? self.currentAccount() : null;
    const labels = playLabels({ ...s, entry, offline: !account || account.type !== 'ms' });
    const b = bridgeOf(self);
    const iconSrc = (e) => (e && e.icon && b && b.fileSrc ? b.fileSrc(e.icon) : '');
    // The menu's rows only while it is open: the bar is on every screen, the list may
    // hold a thousand installs.
    const shared = sharedNames(list);
    const menu = !s.verMenu ? NO_ROWS : menuEntries(list, entry && entry.id, s.opts).map((e) => {
      const sel = !!entry && e.id === entry.id;
      const two = shared.has(e.name);
      const key = `${sel}:${two}`;
      let rec = c.menu.get(e);
      if (!rec || rec.key !== key) {
        const src = iconSrc(e);
        const lines = entryLines(e, shared);
        rec = {
          key, id: e.id, name: lines.name, sub: lines.sub, sel, src,
          loader: loaderGlyph(e), cls: sel ? 'item is-active' : 'item', aria: sel ? 'true' : 'false',
          pick: () => self.pickVersion(e.id),
        };
        c.menu.set(e, rec);
      }
      return rec;
    });
    const src = iconSrc(entry);
    return {
      verEntry: entry,
      verName: entryLines(entry, shared).name,
      verSub: entryLines(entry, shared).sub,
      verLoader: loaderGlyph(entry),
      verIconSrc: src,
      verMenuOpen: !!s.verMenu,
      verMenuItems: menu,
      verExpanded: s.verMenu ? 'true' : 'false',
      toggleVerMenu: c.toggle || (c.toggle = () => self.toggleVerMenu()),
      toggleConsole: c.console || (c.console = () => self.toggleConsole()),
      playNow: c.play || (c.play = () => self.launch()),
      playLine1: labels.line1,
      // While loading, the share stands apart from the stage so that it always shows:
      // a long stage is cut short on its one line, never the share.
      playLine2: labels.icon === 'spin' ? labels.line2.slice(0, labels.line2.lastIndexOf(' · ')) : labels.line2,
      playShare: labels.icon === 'spin' ? labels.line2.slice(labels.line2.lastIndexOf(' · ')) : '',
      playStageCss: labels.icon === 'spin' ? STAGE_ONE_LINE : STAGE_TWO_LINES,
      playIconPlay: labels.icon === 'play',
      playIconOffline: labels.icon === 'offline',
      playIconSpin: labels.icon === 'spin',
      playIconDone: labels.icon === 'done',
      playFillCss: 'width: ' + s.progress + '%',
      playBusy: s.launching ? 'true' : 'false',
      entryLast: entry ? entry.last : '',
      entryInstall: installName(entry),
    };
  },
};
