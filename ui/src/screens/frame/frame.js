// The frame: background, menu veil, side panel, header and the content area.
//
// How a screen joins the frame:
// - Its markup goes into a partial in its folder, screens/<screen>/<screen>.html, inside
//   <sc-if value="{{tab_<name>}}"> … </sc-if>; the template list in tools/sources.mjs
//   puts it between frame-open.html and frame-close.html, i.e. inside the content section
//   (a scrolling column; use .scard / .sgrid / .list-grid for its cards).
//   The frame gives tab_<name> for the tabs in FRAME_TABS; the catalogue screens
//   (mods, news, servers, shots) give their own from their logic files.
// - Its loader is a method of its own logic file named in TAB_LOADERS below; the frame
//   calls it (when it exists) each time the tab is chosen.
// - Its logic part, sheet and rows are <screen>.js, <screen>.css and <screen>.rows.js in
//   the same folder, each named once in its list: tools/sources.mjs, styles/file/index.css
//   and i18n/rows/index.js. The part's `uses` names the other parts' methods it calls.
import { NAV, pageTitle, sideWidth, stageRect } from './shell.js';
import { bellVals, openTarget, setTargetHandler } from '../../panels/notifications.js';
import { accentVals } from './accent.js';
import { paintJob, paintedBackground, softwarePaint } from '../../pure/paint.js';
import { blurredPicture } from './blurred-picture.js';
import { bridgeOf, patch } from '../../logic/index.js';

const CONTENT_KINDS = ['mod', 'resourcepack', 'shader'];
const SETTINGS_TABS = ['bg', 'game', 'sys'];

// Asked once: the window says it before any script of the page runs.
const SOFTWARE_PAINT = softwarePaint();

export const FRAME_TABS = ['play', 'installs', 'skins', 'cosmetics', 'worlds', 'settings'];

export const TAB_LOADERS = {
  worlds: 'loadWorlds',
  shots: 'loadShots',
  mods: 'loadModsTab',
  settings: 'loadSettingsTab',
  servers: 'refreshServers',
  news: 'openNewsTab',
};

// Until the settings screen brings its own (backgroundStyles), the stock picture
// under the stored dimming and blur.
const STOCK_PICTURE = 'url("/assets/img/bg-taiga.webp")';
const bgCache = { key: null, value: null };
const chosenBackground = (self) =>
  typeof self.backgroundStyles === 'function' ? self.backgroundStyles() : stockBackground(self.state);
export function stockBackground(s) {
  const key = `${s.bgDim}|${s.bgBlur}`;
  if (bgCache.key !== key) {
    const blur = Math.max(0, Number(s.bgBlur) || 0);
    bgCache.key = key;
    bgCache.value = {
      layer: { backgroundImage: STOCK_PICTURE },
      dim: {
        background: `rgba(4, 6, 9, ${Math.max(0, Math.min(100, Number(s.bgDim) || 0)) / 100})`,
        backdropFilter: blur ? `blur(${blur}px)` : 'none',
        WebkitBackdropFilter: blur ? `blur(${blur}px)` : 'none',
      },
    };
  }
  return bgCache.value;
}

const HDR_BTN = { width: '48px', height: '48px', borderRadius: '14px', background: 'rgba(16, 21, 28, 0.7)', border: '1px solid rgba(255, 255, 255, 0.09)', color: '#C9D0DA', position: 'relative' };
const compact = {
  true: {
    navBtnStyle: { minHeight: '37px', fontSize: '15px', gap: '11px', paddingRight: '8px' },
    sepStyle: { height: '1px', background: 'rgba(255, 255, 255, 0.07)', margin: '5px 8px' },
    logoRowStyle: { display: 'flex', alignItems: 'center', gap: '10px', padding: '0 8px 8px' },
  },
  false: {
    navBtnStyle: { minHeight: '44px', fontSize: '15px', gap: '12px', paddingRight: '8px' },
    sepStyle: { height: '1px', background: 'rgba(255, 255, 255, 0.07)', margin: '10px 8px' },
    logoRowStyle: { display: 'flex', alignItems: 'center', gap: '10px', padding: '2px 8px 16px' },
  },
};
const compactStyles = (h) => compact[h < 720];
const sideCache = new Map();
function sideStyle(w, h) {
  const width = sideWidth(w);
  const key = width + '|' + (h < 720);
  if (!sideCache.has(key)) {
    sideCache.set(key, {
      padding: h < 720 ? '12px 10px 10px' : '18px 12px 14px', width: width + 'px', flex: 'none', display: 'flex', flexDirection: 'column', boxSizing: 'border-box', overflowY: 'auto', overflowX: 'hidden', scrollbarWidth: 'none' });
  }
  return sideCache.get(key);
}

const op = (self, name) => (typeof self[name] === 'function' ? self[name] : null);
const playSound = (self, name) => {
  const env = self.__env;
  if (env && env.play) env.play(name);
};

// Makes what `key` names (nothing for none) once the asking has settled: the first at
// once, a later one 200 ms after the last ask (a slider moving, a window being resized).
// `make(current)` is handed whether its key is still the one asked for.
function makeSettled(self, slot, key, make) {
  const want = key || '';
  if (self[slot] === want) return;
  const first = self[slot] === undefined;
  self[slot] = want;
  if (!want) return;
  const current = () => self[slot] === want;
  const run = () => current() && make(current);
  if (first) run();
  else self.later(run, 200);
}

function frameCache(self) {
  if (!self.__frame) self.__frame = { nav: new Map(), resize: null };
  return self.__frame;
}

export default {
  fields: ['__frame', '__paintKey', '__paintOld'],
  uses: {
    app: ['later'],
    news: ['loadNews', 'newsBadge'],
    play: ['currentEntry', 'versionList'],
    settings: ['backgroundStyles'],
    store: ['loadInstances', 'loadMemory'],
    system: ['checkVizovideUpdate', 'openUpdateDialog'],
  },
  state: () => ({
    winW: globalThis.innerWidth || 1280,
    winH: globalThis.innerHeight || 768,
    bgPainted: null,
    notifOpen: false,
    notifs: [],
  }),
  methods: {
    // Where the CPU alone draws, the picture is blurred here, once for each picture,
    // blur and window size; a resize waits until the size has settled. Where a GPU
    // composites, the dim blurs what lies behind it live and nothing is made.
    syncPaintedBackground() {
      const job = SOFTWARE_PAINT ? paintJob(chosenBackground(this), this.state.winW, this.state.winH) : null;
      makeSettled(this, '__paintKey', job && job.key, (current) =>
        blurredPicture(job).then(
          (url) => {
            if (!current()) return globalThis.URL.revokeObjectURL(url);
            // The copy before the last one is no longer shown anywhere.
            if (this.__paintOld) globalThis.URL.revokeObjectURL(this.__paintOld);
            this.__paintOld = this.state.bgPainted && this.state.bgPainted.url;
            this.setState({ bgPainted: { src: job.src, blur: job.blur, url } });
            globalThis.document?.dispatchEvent(new globalThis.Event('ostrel:picture'));
          },
          () => {
            if (current()) this.setState({ bgPainted: { src: job.src, blur: job.blur, url: null } });
          },
        ),
      );
    },
    setTab(tab) {
      // Another screen opens at its top, not where the last one was scrolled to.
      const content = tab !== this.state.tab && globalThis.document?.querySelector?.('.of-content');
      this.setState({ tab, accMenu: false, verMenu: false, instMenu: '', aiOpen: false, notifOpen: false }, () => content && content.scrollTo?.(0, 0));
      if (tab === 'installs') {
        if (bridgeOf(this)) this.loadInstances(false);
        return;
      }
      const name = TAB_LOADERS[tab];
      const load = name && op(this, name);
      if (load) load.call(this);
      else if (tab === 'settings' && bridgeOf(this)) op(this, 'loadMemory')?.();
      else if (tab === 'news') op(this, 'loadNews')?.(false);
    },
    // A notification's place: the screen with its install, view, kind or settings section
    // chosen first, so the screen's loader reads what it will show.
    openTargetTab(t) {
      const patch = { accMenu: false, verMenu: false, instMenu: '' };
      const list = typeof this.versionList === 'function' ? this.versionList() : [];
      if (t.instanceId && list.some((e) => e.id === t.instanceId)) patch.versionId = t.instanceId;
      if (t.tab === 'mods') {
        if (t.view !== undefined) patch.modsView = t.view === 'installed' ? 'installed' : 'catalog';
        if (CONTENT_KINDS.includes(t.kind)) patch.imKind = t.kind;
      }
      if (t.tab === 'settings' && SETTINGS_TABS.includes(t.settingsTab)) patch.settingsTab = t.settingsTab;
      this.setState(patch, () => t.tab && this.setTab(t.tab));
    },
    closeMenus() {
      this.setState({ accMenu: false, verMenu: false, notifOpen: false, instMenu: '' });
    },
    toggleSound() {
      patch(this, 'opts', (opts) => ({ ...opts, sound: !opts.sound }));
    },
    toggleBell() {
      const h = this.__env && this.__env.history;
      this.setState((s) => ({ notifOpen: !s.notifOpen, accMenu: false, verMenu: false, instMenu: '' }), () => {
        if (this.state.notifOpen && h && h.markAllRead) h.markAllRead();
      });
    },
    openGameFolder() {
      const b = bridgeOf(this);
      if (b) b.openFolder('%MINECRAFT%');
    },
    // The model stage's place: the frame's content area for the window size.
    stageBox() {
      const r = stageRect(this.state.tab, this.state.winW, this.state.winH);
      return {
        position: 'fixed',
        left: r.left + 'px',
        top: r.top + 'px',
        width: r.width + 'px',
        height: r.height + 'px',
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        zIndex: 1,
        transform: r.scale < 1 ? `scale(${r.scale})` : 'none',
        transformOrigin: '50% 50%',
      };
    },
    startFrame() {
      const fc = frameCache(this);
      const win = globalThis.window;
      if (!win || fc.resize) return;
      let pending = null;
      fc.resize = () => {
        if (pending !== null) return;
        pending = win.setTimeout(() => {
          pending = null;
          this.setState({ winW: win.innerWidth, winH: win.innerHeight });
        }, 60);
      };
      win.addEventListener('resize', fc.resize);
      this.setState({ winW: win.innerWidth, winH: win.innerHeight });
      fc.offTargets = setTargetHandler({
        closePanel: () => this.setState({ notifOpen: false }),
        openConsole: (id) => bridgeOf(this)?.console?.open(id),
        openTab: (t) => this.openTargetTab(t),
        openUpdate: () => {
          const u = this.state.upd;
          if (u && u.info && u.info.available) op(this, 'openUpdateDialog')?.();
          else op(this, 'checkVizovideUpdate')?.(false);
        },
      });
    },
    stopFrame() {
      const fc = frameCache(this);
      if (fc.resize) globalThis.window.removeEventListener('resize', fc.resize);
      fc.resize = null;
      if (fc.offTargets) fc.offTargets();
    },
  },
  vals(self) {
    const s = self.state;
    const fc = frameCache(self);
    if (!fc.started && globalThis.window && typeof self.setState === 'function' && self.__env) {
      fc.started = true;
      globalThis.queueMicrotask(() => self.startFrame());
    }
    // The news logic gives the badge text itself ("9+" above nine).
    const newsBadge = typeof self.newsBadge === 'function' ? self.newsBadge() : '';
    // One record per entry, rebuilt only when its active mark or badge changes.
    const nav = NAV.map((n) => {
      const active = s.tab === n.tab;
      const badge = n.badge || (n.tab === 'news' ? newsBadge : '');
      const key = `${n.tab}|${active}|${badge}`;
      let rec = fc.nav.get(n.tab);
      if (!rec || rec.key !== key) {
        rec = {
          key,
          tab: n.tab,
          label: n.label,
          icon: n.icon,
          cls: active ? 'nav is-active' : 'nav',
          current: active ? 'page' : 'false',
          badge,
          hasBadge: badge !== '',
          badgeCls: n.badge ? 'nbadge nb-new' : 'nbadge',
          go: () => self.setTab(n.tab),
        };
        fc.nav.set(n.tab, rec);
      }
      return rec;
    });
    const entry = typeof self.currentEntry === 'function' ? self.currentEntry() : null;
    const title = pageTitle(s.tab, entry);
    const tabs = {};
    for (const t of FRAME_TABS) {
      tabs['tab_' + t] = s.tab === t;
    }
    const chosen = chosenBackground(self);
    const bg = SOFTWARE_PAINT ? paintedBackground(chosen, s.bgPainted, paintJob(chosen, s.winW, s.winH)) : chosen;
    return {
      ...tabs,
      ...accentVals(self.props && self.props.accent),
      bgLayerStyle: bg.layer,
      bgDimStyle: bg.dim,
      sideStyle: sideStyle(s.winW, s.winH),
      ...compactStyles(s.winH),
      hdrBtnStyle: HDR_BTN,
      bellSfx: s.notifOpen ? 'close' : 'open',
      bellExpanded: s.notifOpen ? 'true' : 'false',
      navItems: nav,
      settingsCls: s.tab === 'settings' ? 'nav is-active' : 'nav',
      goSettings: fc.goSettings || (fc.goSettings = () => self.setTab('settings')),
      openGameFolder: fc.openGameFolder || (fc.openGameFolder = () => self.openGameFolder()),
      appVersionText: 'Ostrel v' + (s.appVersion || '…'),
      pageTitle: title.title,
      pageSub: title.sub,
      hasPageSub: title.sub !== '',
      menuOpen: !!(s.accMenu || s.verMenu || s.notifOpen || s.instMenu),
      closeMenus: fc.closeMenus || (fc.closeMenus = () => self.closeMenus()),
      soundOn: !!(s.opts && s.opts.sound),
      soundPressed: s.opts && s.opts.sound ? 'true' : 'false',
      soundCls: s.opts && s.opts.sound ? 'icon-btn hdr-btn is-on' : 'icon-btn hdr-btn',
      toggleSound: fc.toggleSound || (fc.toggleSound = () => self.toggleSound()),
      notifOpen: !!s.notifOpen,
      toggleBell: fc.toggleBell || (fc.toggleBell = () => self.toggleBell()),
      ...bellVals(s.notifs),
      nfOpenItem: fc.nfOpenItem || (fc.nfOpenItem = (e) => {
        const id = e && e.currentTarget && e.currentTarget.getAttribute('data-id');
        const rec = (self.state.notifs || []).find((r) => r && r.id === id);
        if (rec) openTarget(rec.target);
      }),
      nfRemove: fc.nfRemove || (fc.nfRemove = (e) => {
        const id = e && e.currentTarget && e.currentTarget.getAttribute('data-id');
        self.__env?.history?.remove(id);
      }),
      nfClear: fc.nfClear || (fc.nfClear = () => self.__env?.history?.clear()),
    };
  },
};
