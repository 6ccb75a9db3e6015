// The installed view of the mods screen: mods, resource packs and shader packs of the
// selected instance, switching, two-click delete, update checks and updates.
import { toast } from '../../panels/toasts.js';
import { fmtBytes, plural, translateIn } from '../../i18n/index.js';
import { verTarget } from '../../pure/instances.js';
import { IRIS, OCULUS, hitKey } from '../../pure/catalog.js';
import { FOLDERS, checkToast, leftLine, modTitle, packTitle, shaderNotice, summaryLine, updateSequence } from './mod-titles.js';
import { iconSrc } from '../mods/mods.js';
import { bridgeOf, patch } from '../../logic/index.js';
import { errorText } from '../../bridge/transport.js';
import { verbatim } from '../../i18n/verbatim.js';
import { installName } from '../../pure/versions.js';

export const DELETE_MS = 3500;
const metaOf = (s, instId, file) => {
  const by = (s.installedBy || {})[instId] || {};
  const key = Object.keys(by).find((k) => by[k] === file);
  return key ? (s.modMeta || {})[key] || null : null;
};

// One row of the installed list; its closures act on the file `f` it was made for.
// Recorded icons load from the catalogue origins only, as in the catalogue.
function installedRow(self, { f, kind, name, meta, u, id, delKey, iconUrl, bad, armed, busy }) {
  const title = verbatim((meta && meta.t) || (u && u.title) || (kind === 'mod' ? modTitle(name) : packTitle(name)));
  const icon = iconUrl && !bad ? iconUrl : '';
  return {
    key: id,
    title,
    file: kind === 'mod' || !f.isDir ? verbatim(name) : verbatim(name) + ' (папка)',
    size: fmtBytes(Number(f.size) || 0),
    icon,
    iconFail: () => patch(self, 'iconBad', { [iconUrl]: true }),
    off: !f.enabled,
    rowCls: 'im-row' + (f.enabled ? '' : ' is-off') + (u ? ' has-update' : ''),
    swLabel: (f.enabled ? 'Выключить ' : 'Включить ') + (kind === 'mod' ? verbatim((meta && meta.t) || name) : title),
    swTrack: f.enabled ? 'background: #2ecc71' : 'background: rgba(255, 255, 255, 0.16)',
    swKnob: f.enabled ? 'transform: translateX(16px)' : 'transform: none',
    toggle: () => (kind === 'mod' ? self.toggleMod(f) : self.togglePack(f, kind)),
    delLabel: 'Удалить ' + verbatim(name),
    delCls: 'im-del' + (armed ? ' is-confirm' : ''),
    delText: armed ? 'Удалить?' : '',
    armed,
    del: () => (kind === 'mod' ? self.deleteMod(f) : self.deletePack(f, kind)),
    hasUpd: !!u,
    updLine: u ? `Обновление: ${verbatim(u.current)} → ${verbatim(u.latest)}` : '',
    updLabel: busy ? translateIn('mod-row', 'Обновляю…') : 'Обновить',
    upd: () => self.updateOne(name).catch(() => {}),
  };
}

export default {
  fields: ['__delT'],
  uses: { app: ['cancelLater', 'later'], mods: ['installHit', 'moveInstalled', 'selectedEntry'], store: ['loadInstances'] },
  state: () => ({ imKind: 'mod', instMods: {}, instPacks: {}, modDel: '', modUpdates: {}, updBusy: {} }),
  methods: {
    async refreshMods(id) {
      const b = bridgeOf(this);
      if (!b || id === undefined) return;
      try {
        const list = await b.listMods(id);
        patch(this, 'instMods', { [id]: list || [] });
        // The play bar and the installs screen count the enabled jars of the instance list:
        // it is read again when the folder no longer matches it.
        const inst = (this.state.instances || []).find((x) => x && x.id === id);
        const jars = (list || []).filter((m) => m && m.enabled && /\.jar$/i.test(String(m.file))).length;
        if (inst && (Number(inst.mods) || 0) !== jars) this.loadInstances?.();
      } catch {
        /* the previous list stays */
      }
      if (this.state.instPacks[id + ':shader']) this.refreshPacks(id, 'shader');
    },
    async refreshPacks(id, kind) {
      const b = bridgeOf(this);
      if (!b) return;
      try {
        const list = await b.listPacks(id, kind);
        patch(this, 'instPacks', { [id + ':' + kind]: list });
      } catch {
        /* the previous list stays */
      }
    },
    dropModsOf(id) {
      this.setState((s) => {
        const mods = { ...s.instMods };
        delete mods[id];
        const upd = { ...s.modUpdates };
        delete upd[id];
        return { instMods: mods, modUpdates: upd };
      });
    },
    readInstalled() {
      const e = this.selectedEntry();
      if (!e) return;
      this.refreshMods(e.id);
      if (this.state.imKind !== 'mod') this.refreshPacks(e.id, this.state.imKind);
    },
    setImKind(kind) {
      this.setState({ imKind: kind, modDel: '' });
      const e = this.selectedEntry();
      if (!e) return;
      if (kind === 'mod') this.refreshMods(e.id);
      else this.refreshPacks(e.id, kind);
    },
    armDelete(key) {
      if (this.state.modDel === key) return true;
      this.setState({ modDel: key });
      if (this.__delT) this.cancelLater?.(this.__delT);
      this.__delT = this.later ? this.later(() => this.setState((s) => (s.modDel === key ? { modDel: '' } : null)), DELETE_MS) : null;
      return false;
    },
    // A deleted or updated file is no longer one that update-all can replace.
    dropUpdate(instanceId, file) {
      patch(this, 'modUpdates', (all) => {
        const cur = all[instanceId];
        if (!cur || ![cur.map, cur.off].some((m) => m && Object.hasOwn(m, file))) return all;
        const map = { ...cur.map };
        const off = { ...cur.off };
        delete map[file];
        delete off[file];
        return { ...all, [instanceId]: { ...cur, map, off } };
      });
    },
    // A switched-off mod keeps its update aside under its new name: update-all leaves it,
    // and the summary still counts it; switched on again, it is one update-all replaces.
    parkUpdate(instanceId, file, newFile, enabled) {
      patch(this, 'modUpdates', (all) => {
        const cur = all[instanceId];
        const from = cur && (enabled ? cur.off : cur.map);
        if (!from || !Object.hasOwn(from, file)) return all;
        const map = { ...cur.map };
        const off = { ...cur.off };
        const u = from[file];
        delete map[file];
        delete off[file];
        (enabled ? map : off)[newFile] = { ...u, file: newFile };
        return { ...all, [instanceId]: { ...cur, map, off } };
      });
    },
    async toggleMod(m) {
      const e = this.selectedEntry();
      try {
        const file = await bridgeOf(this).setModEnabled({ instanceId: e.id, file: m.file, enabled: !m.enabled });
        this.moveInstalled(e.id, m.file, file);
        this.parkUpdate(e.id, m.file, file, !m.enabled);
        patch(this, 'instMods', (all) => ({ ...all, [e.id]: ((all || {})[e.id] || []).map((x) => (x.file === m.file ? { ...x, file, enabled: !m.enabled } : x)) }));
        this.refreshMods(e.id);
      } catch (err) {
        toast(errorText(err), { kind: 'error', title: 'Не удалось переключить мод' });
      }
    },
    async deleteMod(m) {
      const e = this.selectedEntry();
      if (!this.armDelete(m.file)) return;
      this.setState({ modDel: '' });
      try {
        await bridgeOf(this).removeMod({ instanceId: e.id, file: m.file });
        this.moveInstalled(e.id, m.file, '');
        this.dropUpdate(e.id, m.file);
        patch(this, 'instMods', (all) => ({ ...all, [e.id]: ((all || {})[e.id] || []).filter((x) => x.file !== m.file) }));
        this.refreshMods(e.id);
        toast(`${verbatim(m.file)} удалён из «${installName(e)}».`, { kind: 'info', title: 'Мод удалён' });
      } catch (err) {
        toast(errorText(err), { kind: 'error', title: 'Не удалось удалить мод' });
      }
    },
    async togglePack(p, kind) {
      const e = this.selectedEntry();
      try {
        await bridgeOf(this).setPackEnabled({ instanceId: e.id, kind, name: p.name, enabled: !p.enabled });
        this.refreshPacks(e.id, kind);
      } catch (err) {
        toast(errorText(err), { kind: 'error', title: 'Не удалось переключить пак' });
      }
    },
    async deletePack(p, kind) {
      const e = this.selectedEntry();
      if (!this.armDelete(kind + ':' + p.name)) return;
      this.setState({ modDel: '' });
      try {
        await bridgeOf(this).removePack({ instanceId: e.id, kind, name: p.name });
        this.moveInstalled(e.id, p.name, '');
        this.refreshPacks(e.id, kind);
        toast(`${verbatim(p.name)} удалён из «${installName(e)}».`, { kind: 'info', title: 'Пак удалён' });
      } catch (err) {
        toast(errorText(err), { kind: 'error', title: 'Не удалось удалить пак' });
      }
    },
    async checkUpdates() {
      const e = this.selectedEntry();
      const cur = this.state.modUpdates[e.id];
      if (!e || (cur && cur.checking)) return;
      const checking = (on) => patch(this, 'modUpdates', (all) => ({ ...all, [e.id]: { ...(all[e.id] || {}), checking: on } }));
      checking(true);
      try {
        const r = await bridgeOf(this).checkModUpdates(e.id);
        const map = {};
        for (const u of r.updates || []) map[u.file] = u;
        const res = { checking: false, map, known: r.known, unknown: r.unknown, at: Date.now() };
        patch(this, 'modUpdates', { [e.id]: res });
        const t = checkToast(res, installName(e), plural);
        toast(t.message, { kind: t.kind, title: t.title, notify: t.keep, target: { tab: 'mods', view: 'installed', instanceId: e.id } });
      } catch (err) {
        checking(false);
        toast(errorText(err), { kind: 'error', title: 'Обновления не проверены' });
      }
    },
    // `entry`: the instance update-all started on; the selection may change meanwhile.
    async updateOne(file, quiet, entry) {
      const e = entry || this.selectedEntry();
      const upd = (this.state.modUpdates[e.id] || {}).map || {};
      const u = upd[file];
      if (!u) return;
      patch(this, 'updBusy', { [file]: true });
      const clear = () =>
        patch(this, 'updBusy', (busy) => {
          const left = { ...busy };
          delete left[file];
          return left;
        });
      try {
        const nf = await bridgeOf(this).updateMod({ instanceId: e.id, file, versionId: u.versionId });
        this.moveInstalled(e.id, file, nf);
        this.dropUpdate(e.id, file);
        clear();
        this.refreshMods(e.id);
        if (!quiet) toast(`${verbatim(file)} → ${verbatim(nf)}`, { kind: 'success', title: `${u.title ? verbatim(u.title) : 'Мод'} обновлён до ${verbatim(u.latest)}`, target: { tab: 'mods', view: 'installed', instanceId: e.id } });
      } catch (err) {
        clear();
        if (!quiet) toast(errorText(err), { kind: 'error', title: `${verbatim(u.title || file)} не обновлён` });
        throw err;
      }
    },
    async updateAll() {
      const e = this.selectedEntry();
      const files = Object.keys((this.state.modUpdates[e.id] || {}).map || {});
      if (!files.length) return;
      const t = toast(`0 из ${files.length}`, { kind: 'loading', title: 'Обновление модов', timeout: 0 });
      const r = await updateSequence(files, (f) => this.updateOne(f, true, e), (done, n) => t.update({ message: `${done} из ${n}` }));
      const cur = this.state.modUpdates[e.id] || {};
      t.update({ kind: r.kind, title: r.title, message: `«${installName(e)}»` + leftLine(cur), timeout: 6000, notify: true, target: { tab: 'mods', view: 'installed', instanceId: e.id } });
    },
    installShaderLoader() {
      const e = this.selectedEntry();
      const p = verTarget(e).loader === 'forge' ? OCULUS : IRIS;
      return this.installHit({ source: 'mr', projectType: 'mod', projectId: p.projectId, slug: p.slug, title: p.title }, e).then(() => this.refreshPacks(e.id, 'shader'));
    },
    openKindFolder() {
      const e = this.selectedEntry();
      bridgeOf(this).openFolder(`%MINECRAFT%/instances/${e.id}/${FOLDERS[this.state.imKind]}`);
    },
  },
  vals(self) {
    const s = self.state;
    const show = s.tab === 'mods' && s.modsView === 'installed';
    const e = self.selectedEntry() || { id: '', install: '', name: '' };
    const kind = s.imKind;
    const folder = FOLDERS[kind];
    const upd = s.modUpdates[e.id] || null;
    const updMap = (upd && upd.map) || {};
    const k = Object.keys(updMap).length;
    const modList = s.instMods[e.id];
    const packs = kind === 'mod' ? null : s.instPacks[e.id + ':' + kind];
    const arrived = kind === 'mod' ? !!modList : !!packs;
    const files = !show ? [] : kind === 'mod' ? modList || [] : (packs && packs.entries) || [];
    const loader = verTarget(e).loader;
    const notice = kind === 'shader' && packs && packs.iris === false ? shaderNotice(loader) : null;
    const irisKey = hitKey({ source: 'mr', projectId: (loader === 'forge' ? OCULUS : IRIS).projectId });
    // One file's row, made as the list draws it.
    const row = (f) => {
      const name = kind === 'mod' ? f.file : f.name;
      const meta = metaOf(s, e.id, name);
      const u = kind === 'mod' ? updMap[name] : null;
      const delKey = kind === 'mod' ? name : kind + ':' + name;
      const iconUrl = iconSrc(meta && meta.i);
      const bad = !!(iconUrl && (s.iconBad || {})[iconUrl]);
      // A switched mod keeps its row (and the focus on its switch) under its new file name.
      const id = kind === 'mod' ? name.replace(/\.disabled$/, '') : delKey;
      return installedRow(self, { f, kind, name, meta, u, id, delKey, iconUrl, bad, armed: s.modDel === delKey, busy: !!s.updBusy[name] });
    };
    const kinds = [['mod', 'Моды'], ['resourcepack', 'Ресурс-паки'], ['shader', 'Шейдеры']];
    return {
      imShow: show,
      imKinds: kinds.map(([v, label]) => ({ label, cls: 'seg' + (v === kind ? ' is-active' : ''), pick: () => self.setImKind(v) })),
      imArrived: arrived,
      imWaitText: `Читаю папку ${folder}…`,
      imSummary: arrived ? summaryLine({ kind, files, install: installName(e), upd, plural }) : '',
      imIsMods: kind === 'mod',
      imCheckLabel: upd && upd.checking ? 'Проверяю…' : 'Проверить обновления',
      imCheck: () => self.checkUpdates(),
      imHasUpdAll: kind === 'mod' && k > 0,
      imUpdAllLabel: `Обновить все (${k})`,
      imUpdAll: () => self.updateAll(),
      imReread: () => (kind === 'mod' ? self.refreshMods(e.id) : self.refreshPacks(e.id, kind)),
      imFolderLabel: 'Папка ' + folder,
      imFolder: () => self.openKindFolder(),
      imNotice: !!notice,
      imNoticeText: notice ? notice.text : '',
      imNoticeBtn: !!(notice && notice.button),
      imNoticeLabel: notice && notice.button ? (s.modBusy[irisKey] ? 'Установка…' : 'Установить ' + notice.button) : '',
      imInstallLoader: () => self.installShaderLoader(),
      imOneShader: kind === 'shader' && files.length > 1,
      imFiles: files,
      imRow: row,
      imEmpty: arrived && !files.length,
      imEmptyTitle: { mod: 'Модов пока нет', resourcepack: 'Ресурс-паков пока нет', shader: 'Шейдеров пока нет' }[kind],
      imEmptyText: kind === 'mod' ? 'Установите их из каталога или соберите сборку с ИИ.' : `Найдите их в каталоге Modrinth или положите .zip в папку ${folder}.`,
      imToCatalog: () => self.setState({ modsView: 'catalog', modType: kind, modQuery: '' }),
    };
  },
};
