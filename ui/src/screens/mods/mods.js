// The mods screen's header and its catalogue: filters, searching, cards, install and removal.
import { linkRefused, toast } from '../../panels/toasts.js';
import { dateLocale } from '../../i18n/index.js';
import { verTarget } from '../../pure/instances.js';
import {
  PLACEHOLDERS, byline, cardTags, catalogQuery, cfFailure, fmtCount, hitButton, hitKey, installedKey, mergePage, modInstallOutcome,
  moreCount, packHint, packWord, pageUrl, renameInstalled, resultNote, searchCounter, searchTimer, siteDomain,
} from '../../pure/catalog.js';
import { numberFormat } from '../../i18n/formats.js';
import { bridgeOf, patch } from '../../logic/index.js';
import { errorText } from '../../bridge/transport.js';
import { verbatim } from '../../i18n/verbatim.js';
import { installName } from '../../pure/versions.js';

const ICON_HOSTS = ['cdn.modrinth.com', 'media.forgecdn.net'];

// Icons only from the two catalogue origins (the page may name a local stand-in for tests).
// Most installed files have no icon, and it is asked for every row drawn: no address is
// not parsed, as a parse that throws costs more than the rest of the row.
export function iconSrc(url) {
  if (url === undefined || url === null || url === '') return '';
  try {
    const u = new URL(String(url));
    const extra = globalThis.__OSTREL_ICON_ORIGINS || [];
    if (u.protocol === 'https:' && (ICON_HOSTS.includes(u.hostname) || extra.includes(u.origin))) return u.href;
  } catch {
    /* not an address */
  }
  return '';
}

function cat(self) {
  if (!self.__cat) {
    self.__cat = {
      counter: searchCounter(),
      timer: searchTimer((q) => self.searchCatalog(q, false), (self.__env && self.__env.setTimeout && self.__env) || globalThis),
    };
  }
  return self.__cat;
}

const TYPES = [['mod', 'Моды'], ['modpack', 'Сборки'], ['resourcepack', 'Ресурс-паки'], ['shader', 'Шейдеры']];
const SORTS = [['relevance', 'По релевантности'], ['downloads', 'По скачиваниям'], ['follows', 'По популярности'], ['newest', 'Сначала новые'], ['updated', 'Недавно обновлённые']];
const LOADER_NAMES = { fabric: 'Fabric', forge: 'Forge', neoforge: 'NeoForge', quilt: 'Quilt' };

export default {
  fields: ['__cat', '__modsHooked'],
  uses: {
    ai: ['openAiDialog'],
    app: ['componentDidUpdate'],
    content: ['armDelete', 'readInstalled', 'refreshMods', 'refreshPacks'],
    installs: ['importModpack'],
    play: ['currentEntry'],
  },
  state: () => ({
    modsView: 'catalog',
    modType: 'mod',
    modSrc: 'mr',
    modQuery: '',
    modLoader: 'inst',
    modVer: 'inst',
    modSort: 'relevance',
    mr: { hits: [], total: 0, loading: true, more: false, err: '' },
    modBusy: {},
    iconBad: {},
    modFilters: false,
  }),
  methods: {
    selectedEntry() {
      return typeof this.currentEntry === 'function' ? this.currentEntry() : null;
    },
    loadModsTab() {
      // The query is compared after each update of the page (never while rendering).
      if (!this.__modsHooked) {
        this.__modsHooked = true;
        const prev = this.componentDidUpdate;
        this.componentDidUpdate = function (...a) {
          if (prev) prev.apply(this, a);
          this.modsAfterUpdate();
        };
      }
      const e = this.selectedEntry();
      if (e && this.state.modsView === 'installed') this.readInstalled();
      else if (e && typeof this.refreshMods === 'function') this.refreshMods(e.id);
      this.modsAfterUpdate();
    },
    modsAfterUpdate() {
      if (this.state.tab !== 'mods' || this.state.modsView !== 'catalog' || !bridgeOf(this)) return;
      const e = this.selectedEntry();
      cat(this).timer.check(catalogQuery(this.state, e ? verTarget(e) : null));
    },
    setModsView(v) {
      this.setState({ modsView: v });
      if (v === 'installed') this.readInstalled();
    },
    async searchCatalog(q, more) {
      const b = bridgeOf(this);
      if (!b) return;
      const c = cat(this);
      const id = c.counter.next();
      // The next page follows the hits on screen.
      const shown = this.state.mr.hits.length;
      patch(this, 'mr', { loading: !more, more: !!more, err: '' });
      const { source, ...query } = q;
      query.offset = more ? shown : 0;
      try {
        const page = await (source === 'cf' ? b.searchCurseforge(query) : b.searchModrinth(query));
        if (!c.counter.current(id)) return;
        patch(this, 'mr', (mr) => ({ ...mergePage(mr, page, more), loading: false, more: false, err: '' }));
      } catch (e) {
        if (!c.counter.current(id)) return;
        const err = errorText(e);
        patch(this, 'mr', (mr) => ({ ...(more ? { hits: mr.hits, total: mr.total } : { hits: [], total: 0 }), loading: false, more: false, err }));
      }
    },
    catalogMore() {
      const last = cat(this).timer.last;
      if (last && !this.state.mr.more) this.searchCatalog(last, true);
    },
    catalogRetry() {
      cat(this).timer.forget();
      patch(this, 'mr', { err: '', loading: true });
    },
    resetFilters() {
      this.setState({ modQuery: '', modLoader: 'inst', modVer: 'inst' });
    },
    openHitPage(hit) {
      const url = pageUrl(hit, this.state.integrations && this.state.integrations.modrinthWeb);
      const b = bridgeOf(this);
      if (url && b) Promise.resolve(b.openLink(url)).catch((e) => linkRefused(errorText(e)));
    },
    setBusy(key, v) {
      patch(this, 'modBusy', (busy) => {
        const m = { ...busy };
        if (v) m[key] = v;
        else delete m[key];
        return m;
      });
    },
    recordInstall(instId, key, file, hit) {
      this.setState((s) => {
        const by = s.installedBy || {};
        return {
          installedBy: { ...by, [instId]: { ...(by[instId] || {}), [key]: file } },
          modMeta: { ...(s.modMeta || {}), [key]: { t: hit.title, i: hit.iconUrl || '' } },
        };
      });
    },
    // Files of an instance renamed or removed elsewhere move or leave the map.
    moveInstalled(instId, oldFile, newFile) {
      patch(this, 'installedBy', (by) => (by && by[instId] ? { ...by, [instId]: renameInstalled(by[instId], oldFile, newFile) } : by));
    },
    async installHit(hit, entry) {
      const e = entry || this.selectedEntry();
      const b = bridgeOf(this);
      if (!e || !b) return;
      const key = hitKey(hit);
      const type = hit.projectType || this.state.modType;
      const target = verTarget(e);
      if (this.state.modBusy[key]) return;
      if (type === 'mod' && !target.loader) {
        toast('Моды ставятся в установку с Fabric, Forge или NeoForge. Выберите её в панели запуска или создайте новую.', { kind: 'error', title: 'Это ванильная установка' });
        return;
      }
      if (type !== 'modpack' && this.state.running && this.state.running[e.id]) {
        toast('Сначала закройте игру: файлы, которые она использует, нельзя заменить.', { kind: 'info', title: `«${installName(e)}» запущена` });
        return;
      }
      if (type === 'modpack') {
        this.setBusy(key, 'Скачивание…');
        const runner = (onProgress) => {
          const report = (p) => {
            this.setBusy(key, Math.round(Number(p && p.percent) || 0) + '%');
            onProgress(p);
          };
          const o = { projectId: hit.projectId, title: hit.title, onProgress: report };
          return hit.source === 'cf' ? b.installCurseforgeModpack(o) : b.installModpackProject(o);
        };
        await this.importModpack(hit.title, runner, () => this.setBusy(key, null));
        return;
      }
      this.setBusy(key, true);
      try {
        if (hit.source === 'cf') {
          let r;
          try {
            r = await b.installCurseforge({ instanceId: e.id, instanceName: e.install, version: e.name, projectId: hit.projectId, kind: type, title: hit.title });
          } catch (err) {
            const f = cfFailure(err, hit.title);
            const opts = { kind: f.kind, title: f.title, timeout: f.duration };
            if (f.site) opts.actions = [{ label: 'Открыть на CurseForge', onClick: () => this.openHitPage(hit) }];
            toast(f.message, opts);
            return;
          }
          if (type === 'mod') this.afterModInstall(r, hit, e, key);
          else this.afterAsset((r.installed || [])[0]?.file || '', hit, e, key, type);
          return;
        }
        if (type === 'mod') {
          const r = await b.installMods({ instanceId: e.id, instanceName: e.install, version: e.name, mods: [{ name: hit.title, projectId: hit.projectId }] });
          this.afterModInstall(r, hit, e, key);
        } else {
          let a;
          try {
            a = await b.installAsset({ instanceId: e.id, version: e.name, projectId: hit.projectId, kind: type, title: hit.title });
          } catch (err) {
            toast(errorText(err), { kind: 'error', title: packWord(type) + ' не установлен' });
            return;
          }
          this.afterAsset(a && (a.file || a.name) || '', hit, e, key, type);
        }
      } catch (err) {
        toast(errorText(err), { kind: 'error', title: 'Мод не установлен' });
      } finally {
        this.setBusy(key, null);
      }
    },
    afterModInstall(r, hit, e, key) {
      const out = modInstallOutcome(r, hit.title, installName(e));
      if (out.error) return toast(out.error.message, { kind: 'error', title: out.error.title });
      this.recordInstall(e.id, key, out.file, hit);
      if (typeof this.refreshMods === 'function') this.refreshMods(e.id);
      toast(out.toast.message, { kind: out.toast.kind, title: out.toast.title, target: { tab: 'mods', view: 'installed', instanceId: e.id } });
    },
    afterAsset(file, hit, e, key, kind) {
      this.recordInstall(e.id, key, file, hit);
      if (typeof this.refreshPacks === 'function') this.refreshPacks(e.id, kind);
      toast(verbatim(file) + ' · ' + packHint(kind), { kind: 'success', title: `${verbatim(hit.title)} → «${installName(e)}»`, target: { tab: 'mods', view: 'installed', kind, instanceId: e.id } });
    },
    async removeHit(hit) {
      const e = this.selectedEntry();
      const b = bridgeOf(this);
      if (!e || !b) return;
      const map = (this.state.installedBy || {})[e.id] || {};
      const k = installedKey(map, hit);
      const file = k ? map[k] : '';
      const type = hit.projectType || this.state.modType;
      const pack = type === 'resourcepack' || type === 'shader';
      // The installed mark looks like a status: the first click only arms it.
      if (!this.armDelete('hit:' + hitKey(hit))) return;
      this.setState({ modDel: '' });
      try {
        if (pack) await b.removePack({ instanceId: e.id, kind: type, name: file });
        else await b.removeMod({ instanceId: e.id, file });
        // Every key naming the removed file goes, the old slug key beside the id too.
        patch(this, 'installedBy', (cur) => {
          const by = cur || {};
          const left = file ? renameInstalled(by[e.id], file, '') : { ...(by[e.id] || {}) };
          delete left[k];
          return { ...by, [e.id]: left };
        });
        if (pack) this.refreshPacks?.(e.id, type);
        else this.refreshMods?.(e.id);
        toast(`${verbatim(file || hit.title)} удалён из «${installName(e)}».`, { kind: 'info', title: pack ? 'Пак удалён' : 'Мод удалён' });
      } catch (err) {
        toast(errorText(err), { kind: 'error', title: 'Не удалось удалить' });
      }
    },
  },
  vals(self) {
    const s = self.state;
    const e = self.selectedEntry() || { id: '', install: '', name: '' };
    const t = verTarget(e);
    const mods = (s.instMods || {})[e.id] || [];
    const enabled = mods.filter((m) => m.enabled).length;
    const type = s.modType;
    const busy = s.modBusy;
    const installed = (s.installedBy || {})[e.id] || {};
    const mr = s.mr;
    const note = resultNote(type, t, installName(e), e.name);
    const srcName = s.modSrc === 'cf' ? 'CurseForge' : 'Modrinth';
    const left = moreCount(mr.hits.length, mr.total);
    // One hit's card, made as the list draws it.
    const hitCard = (h) => {
      const key = hitKey(h);
      const btn = hitButton({ ...h, projectType: h.projectType || type }, { installed: !!installedKey(installed, h), busy: busy[key] });
      const tags = cardTags(h.categories);
      const icon = s.iconBad[key] ? '' : iconSrc(h.iconUrl);
      const armed = btn.act === 'remove' && s.modDel === 'hit:' + key;
      return {
        key,
        title: verbatim(h.title),
        byline: byline(h),
        description: verbatim(h.description),
        cats: tags.cats,
        loaders: tags.loaders,
        downloads: fmtCount(h.downloads),
        follows: fmtCount(h.follows),
        hasFollows: h.source !== 'cf',
        icon,
        iconFail: () => patch(self, 'iconBad', { [key]: true }),
        siteTip: 'Открыть на ' + siteDomain(h),
        open: () => self.openHitPage(h),
        btnLabel: armed ? 'Удалить?' : btn.label,
        btnTip: btn.act !== 'remove' ? '' : armed ? 'Нажмите ещё раз, чтобы удалить' : 'Установлен. Удалить — два нажатия',
        btnCls: 'modbtn ' + (btn.act === 'remove' ? 'is-installed' + (armed ? ' is-confirm' : '') : btn.act === 'site' ? 'is-site' : 'is-get'),
        btnBusy: btn.act === 'busy',
        act: () => (btn.act === 'remove' ? self.removeHit(h) : btn.act === 'site' ? self.openHitPage(h) : btn.act === 'install' ? self.installHit(h) : null),
      };
    };
    const loaderOpts = [
      ['inst', t.loader ? `Как у установки (${LOADER_NAMES[t.loader] || t.loader})` : 'Как у установки'],
      ['any', 'Любой'],
      ...Object.entries(LOADER_NAMES),
    ];
    const verOpts = [['inst', t.version ? 'Minecraft ' + t.version : 'Как у установки'], ['any', 'Любая версия']];
    const opt = (cur) => ([v, label]) => ({ v, label, sel: v === cur });
    const searched = String(s.modQuery || '').trim() !== '';
    return {
      mrBoxCls: 'glass mr-box' + (searched ? ' is-searched' : '') + (s.modFilters ? ' is-unfolded' : ''),
      mrFoldOpen: s.modFilters ? 'true' : 'false',
      mrFoldTip: [TYPES.find(([v]) => v === type)?.[1], t.loader ? LOADER_NAMES[t.loader] || t.loader : '', t.version].filter(Boolean).join(' · '),
      mrFoldToggle: () => self.setState({ modFilters: !s.modFilters }),
      tab_mods: s.tab === 'mods',
      modsCatalog: s.modsView === 'catalog',
      modsInstalled: s.modsView === 'installed',
      modsTabCat: 'seg' + (s.modsView === 'catalog' ? ' is-active' : ''),
      modsTabInst: 'seg' + (s.modsView === 'installed' ? ' is-active' : ''),
      modsFileCount: String(mods.length),
      goCatalog: () => self.setModsView('catalog'),
      goInstalled: () => self.setModsView('installed'),
      srcMr: 'seg' + (s.modSrc === 'mr' ? ' is-active' : ''),
      srcCf: 'seg' + (s.modSrc === 'cf' ? ' is-active' : ''),
      modSrcMr: s.modSrc === 'mr' ? 'true' : 'false',
      modSrcCf: s.modSrc === 'cf' ? 'true' : 'false',
      pickMr: () => self.setState({ modSrc: 'mr' }),
      pickCf: () => self.setState({ modSrc: 'cf' }),
      openAi: () => self.openAiDialog?.(),
      enabledLine: `Модов включено в «${installName(e)}»: `,
      enabledCount: String(enabled),
      modTypes: TYPES.map(([v, label]) => ({ label, cls: 'seg' + (v === type ? ' is-active' : ''), pick: () => self.setState({ modType: v, modQuery: '' }) })),
      modPlaceholder: PLACEHOLDERS[type],
      modQuery: s.modQuery,
      onModQuery: (ev) => self.setState({ modQuery: ev.currentTarget.value }),
      showLoaderFilter: type === 'mod' || type === 'modpack',
      showVerFilter: type !== 'modpack',
      loaderOpts: loaderOpts.map(opt(s.modLoader)),
      verOpts: verOpts.map(opt(s.modVer)),
      sortOpts: SORTS.map(opt(s.modSort)),
      onLoader: (ev) => self.setState({ modLoader: ev.currentTarget.value }),
      onVer: (ev) => self.setState({ modVer: ev.currentTarget.value }),
      onSort: (ev) => self.setState({ modSort: ev.currentTarget.value }),
      isModpack: type === 'modpack',
      importPack: () => self.pickModpack?.(),
      foundLine: 'Найдено на ' + srcName + ':',
      foundTotal: numberFormat(dateLocale()).format(Number(mr.total || 0)),
      noteText: note.text,
      noteCls: 'mr-note' + (note.warn ? ' is-warn' : ''),
      catLoading: mr.loading,
      catSkels: [1, 2, 3, 4],
      catErr: !mr.loading && !!mr.err,
      catErrCf: !mr.loading && !!mr.err && s.modSrc === 'cf',
      catErrMr: !mr.loading && !!mr.err && s.modSrc !== 'cf',
      catErrText: mr.err,
      catEmpty: !mr.loading && !mr.err && !mr.hits.length,
      catHits: !mr.loading && s.tab === 'mods' ? mr.hits : [],
      catHit: hitCard,
      catRetry: () => self.catalogRetry(),
      catToMr: () => self.setState({ modSrc: 'mr' }),
      catReset: () => self.resetFilters(),
      catHasMore: !mr.loading && left > 0,
      catMoreLabel: mr.more ? 'Загружаю…' : 'Показать ещё · ' + left,
      catMore: () => self.catalogMore(),
    };
  },
};
