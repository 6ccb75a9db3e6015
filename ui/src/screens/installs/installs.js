// The installs screen: search, cards, the action menu and the instance dialogs, and the
// one modpack import routine (button, dropped file, catalogue).
import { linkRefused, toast } from '../../panels/toasts.js';
import { plural, translateText } from '../../i18n/index.js';
import { words, INSTANCE_AUTO, javaFitNote, javaLabel, javaOptions } from '../../pure/java.js';
import { KINDS, installName, kindOf, latestRelease, loaderGlyph } from '../../pure/versions.js';
import {
  LOADERS, OLDEST, duplicateName, importToast, lastComponent, matchesQuery, menuRules, newInstanceError, renameError,
  repairToast, verTarget, versionChoices, versionLabel,
} from '../../pure/instances.js';
import { bridgeOf, patch } from '../../logic/index.js';
import { errorText } from '../../bridge/transport.js';
import { verbatim } from '../../i18n/verbatim.js';

export const CONFIRM_MS = 4000;
const playSound = (self, name) => self.__env && self.__env.play && self.__env.play(name);
const entries = (self) => (typeof self.versionList === 'function' ? self.versionList() : []);
const folderOf = (id) => `%MINECRAFT%/instances/${id}`;

// Process-wide marks of the page: one import and one file check at a time.
const flags = { importing: false, picking: false, repairing: false };
export const _flags = flags;

// One instance's card with its menu, made as the list draws it.
function instanceCard(self, v, open, b) {
  const s = self.state;
  const rules = menuRules(v, s.instances);
  const custom = !!(v.launch && v.launch.custom);
  const items = [];
  if (rules.editable) items.push({ label: 'Переименовать', go: () => self.openRename(v) });
  if (rules.duplicable) {
    items.push({ label: 'Дублировать', go: () => self.duplicate(v) });
    items.push({ label: 'Экспорт в .mrpack', go: () => self.openExport?.(v) });
    items.push({ label: 'Бэкапы миров', go: () => self.openBackups?.(v) });
  }
  items.push({ label: 'Проверить целостность файлов', go: () => self.repair(v) });
  items.push({ label: 'Параметры запуска', tag: custom ? 'свои' : '', go: () => self.openLaunchSettings(v) });
  items.push({ label: 'Открыть папку', go: () => b && b.openFolder(folderOf(v.id)) });
  if (rules.editable) {
    const armed = s.instDel === v.id;
    items.push({ label: armed ? 'Точно удалить? Папка будет стёрта' : 'Удалить', danger: true, armed, go: () => self.deleteClick(v) });
  }
  return {
    id: v.id,
    install: installName(v),
    line: [v.name, v.sub].filter(Boolean).join(' · '),
    last: 'Запуск: ' + (v.last || ''),
    selected: s.versionId === v.id,
    cls: 'glass card inst-card' + (s.versionId === v.id ? ' is-sel' : '') + (open ? ' is-menu' : ''),
    iconSrc: v.icon && b && b.fileSrc ? b.fileSrc(v.icon) : '',
    loader: loaderGlyph(v),
    menuLabel: `Действия с «${installName(v)}»`,
    menuOpen: open,
    menuExpanded: open ? 'true' : 'false',
    items: items.map((it) => ({ ...it, hasTag: !!it.tag, cls: it.armed ? 'item inst-mi is-danger is-confirm' : it.danger ? 'item inst-mi is-danger' : 'item inst-mi' })),
    toggleMenu: () => self.toggleInstMenu(v.id),
    openFolder: () => b && b.openFolder(folderOf(v.id)),
    play: () => {
      self.setState({ versionId: v.id });
      self.setTab('play');
    },
  };
}

export default {
  fields: ['__delTimer', '__instc'],
  uses: {
    app: ['cancelLater', 'later'],
    content: ['dropModsOf'],
    export: ['openExport'],
    frame: ['setTab'],
    play: ['loadVersions', 'versionList'],
    settings: ['chooseJava', 'javaLabel', 'javaMajorOf', 'loadJava'],
    store: ['loadInstances', 'ramNow'],
    worlds: ['openBackups'],
  },
  state: () => ({
    instQuery: '',
    instMenu: '',
    instDel: '',
    renaming: null,
    il: null,
    niOpen: false,
    niName: '',
    niLoader: 'vanilla',
    niVersion: '',
    niErr: '',
    importBusy: false,
  }),
  methods: {
    verTarget(entry) {
      return verTarget(entry);
    },
    addInstance(rec) {
      const full = { created: Date.now(), lastPlayed: null, playTime: 0, lastBackup: null, lastExitCode: null, mods: 0, worlds: 0, ...rec };
      patch(this, 'instances', (list) => [full, ...(list || []).filter((i) => i && i.id !== rec.id)]);
    },
    toggleInstMenu(id) {
      this.setState((s) => {
        const open = s.instMenu === id ? '' : id;
        return { instMenu: open, instDel: '', ...(open ? { accMenu: false, verMenu: false, notifOpen: false } : {}) };
      });
    },
    openRename(v) {
      this.setState({ instMenu: '', renaming: { id: v.id, name: v.install, err: '' } });
    },
    async saveRename() {
      const r = this.state.renaming;
      if (!r) return;
      const err = renameError(r.name);
      if (err) return patch(this, 'renaming', { err });
      const name = r.name.trim();
      try {
        await bridgeOf(this).renameInstance({ id: r.id, name });
        this.setState((s) => ({ renaming: null, instances: (s.instances || []).map((i) => (i && i.id === r.id ? { ...i, name } : i)) }));
        this.loadInstances(false);
      } catch (e) {
        patch(this, 'renaming', { err: errorText(e) });
      }
    },
    async duplicate(v) {
      this.setState({ instMenu: '' });
      const name = duplicateName(v.install, ' ' + translateText('(копия)'));
      const t = toast('Копирую моды, настройки и миры…', { kind: 'loading', title: `Дублирование «${installName(v)}»`, timeout: 0 });
      try {
        const newId = await bridgeOf(this).duplicateInstance({ id: v.id, name });
        patch(this, 'installedBy', (by) => (by && by[v.id] ? { ...by, [newId]: { ...by[v.id] } } : by));
        t.update({ kind: 'success', title: `Создана «${verbatim(name)}»`, message: 'Копия без логов и статистики игры.', timeout: 5000, target: { tab: 'installs', instanceId: String(newId) } });
        this.loadInstances(false);
      } catch (e) {
        t.update({ kind: 'error', title: 'Не удалось дублировать', message: errorText(e), timeout: 9000 });
      }
    },
    async deleteClick(v) {
      if (this.state.running && this.state.running[v.id]) {
        toast('Сначала закройте игру этой установки.', { kind: 'info', title: `«${installName(v)}» запущена` });
        return;
      }
      if (this.state.instDel !== v.id) {
        this.setState({ instDel: v.id });
        if (this.__delTimer) this.cancelLater(this.__delTimer);
        this.__delTimer = this.later(() => this.setState((s) => (s.instDel === v.id ? { instDel: '' } : null)), CONFIRM_MS);
        return;
      }
      this.setState({ instDel: '', instMenu: '' });
      try {
        await bridgeOf(this).deleteInstance(v.id);
        this.setState((s) => {
          const by = { ...(s.installedBy || {}) };
          delete by[v.id];
          const next = { installedBy: by, instances: (s.instances || []).filter((i) => i && i.id !== v.id) };
          if (s.versionId === v.id) next.versionId = 'v1';
          return next;
        });
        if (typeof this.dropModsOf === 'function') this.dropModsOf(v.id);
        this.loadInstances(false);
        toast('Папка установки удалена вместе с модами, настройками и мирами.', { kind: 'info', title: `«${installName(v)}» удалена` });
      } catch (e) {
        toast(errorText(e), { kind: 'error', title: 'Установка не удалена' });
      }
    },
    async repair(v) {
      this.setState({ instMenu: '' });
      if (this.state.running && this.state.running[v.id]) {
        toast('Сначала закройте игру: файлы, которые она использует, нельзя заменить.', { kind: 'info', title: `«${installName(v)}» запущена` });
        return;
      }
      if (flags.repairing) {
        toast('Дождитесь окончания текущей проверки.', { kind: 'info', title: 'Проверка уже идёт' });
        return;
      }
      flags.repairing = true;
      const t = toast('Сверка с манифестом Mojang…', { kind: 'loading', title: `Проверка «${installName(v)}»`, timeout: 0 });
      try {
        const r = await bridgeOf(this).repairInstance({
          version: v.name,
          onProgress: (p) => t.update({ title: `Проверка «${installName(v)}» · ${Math.round(Number(p && p.percent) || 0)}%`, message: (p && p.label) || '' }),
        });
        const m = repairToast(installName(v), r || {});
        t.update({ kind: m.kind, title: m.title, message: m.message, timeout: 10000, notify: true });
        if (m.complete) playSound(this, 'done');
      } catch (e) {
        t.update({ kind: 'error', title: 'Проверка не удалась', message: errorText(e), timeout: 10000 });
      } finally {
        flags.repairing = false;
      }
    },
    openLaunchSettings(v) {
      this.loadJava?.(false);
      const l = v.launch || {};
      const ramMax = this.state.ramMax;
      const ram = Number(l.ramGb) || this.ramNow();
      this.setState({
        instMenu: '',
        il: {
          v: { id: v.id, install: v.install, name: v.name, onDisk: v.onDisk },
          custom: !!l.custom,
          ramGb: Math.min(ramMax, Math.max(2, ram)),
          java: l.java || '',
          jvmArgs: l.custom && l.jvmArgs ? l.jvmArgs : this.state.jvm,
          busy: false,
          err: '',
        },
      });
    },
    patchIl(p) {
      patch(this, 'il', p);
    },
    closeIl() {
      patch(this, 'il', (il) => (il && !il.busy ? null : il));
    },
    async saveIl() {
      const il = this.state.il;
      if (!il || il.busy) return;
      this.patchIl({ busy: true, err: '' });
      const launch = { custom: il.custom, ramGb: Math.min(this.state.ramMax, il.ramGb), java: il.java.trim(), jvmArgs: il.jvmArgs.trim() };
      try {
        await bridgeOf(this).setInstanceLaunch({ id: il.v.id, name: il.v.install, version: il.v.name, ...launch });
        this.setState((s) => ({ il: null, instances: (s.instances || []).map((i) => (i && i.id === il.v.id ? { ...i, launch } : i)) }));
        this.loadInstances(false);
        const msg = launch.custom ? `ОЗУ ${launch.ramGb} ГБ · ` + (launch.java ? this.javaLabel(launch.java) : 'Java автоматически') : 'Используются общие настройки запуска.';
        toast(msg, { kind: 'success', title: `Параметры «${installName(il.v)}» сохранены` });
      } catch (e) {
        this.patchIl({ busy: false, err: errorText(e) });
      }
    },
    openNewInstance() {
      const latest = latestRelease(this.state);
      this.setState({ niOpen: true, niName: '', niLoader: 'vanilla', niVersion: latest, niErr: '', instMenu: '', verMenu: false, accMenu: false });
      if (!this.state.mcVersions && !this.state.mcLoading) this.loadVersions?.(false);
    },
    niChoices(loader, s = this.state) {
      return versionChoices({ list: s.mcVersions, loader: loader || s.niLoader, opts: s.opts, latest: latestRelease(s), chosen: loader ? '' : s.niVersion });
    },
    setNiLoader(loader) {
      this.setState((s) => {
        const offered = this.niChoices(loader, s);
        const keep = offered.some((v) => v.id === s.niVersion);
        return { niLoader: loader, niVersion: keep ? s.niVersion : offered.length ? offered[0].id : latestRelease(s), niErr: '' };
      });
    },
    createNewInstance() {
      const s = this.state;
      const err = newInstanceError(s.niName, s.niVersion);
      if (err) return this.setState({ niErr: err });
      const name = s.niName.trim();
      const known = s.mcVersions && (s.mcVersions.versions || []).find((v) => v.id === s.niVersion);
      const label = versionLabel(s.niLoader, s.niVersion, known ? known.kind : 'release');
      const id = 'c' + Date.now();
      this.addInstance({ id, name, version: label });
      this.setState({ versionId: id, niOpen: false });
      playSound(this, 'done');
      toast(`«${verbatim(name)}» (${label}) выбрана в панели запуска.`, { kind: 'success', title: 'Установка создана' });
      // Shown before the back end answers; the re-read after a failure takes it away.
      Promise.resolve()
        .then(() => bridgeOf(this).createInstance({ id, name, version: label }))
        .catch((e) => toast(errorText(e), { kind: 'error', title: 'Папка установки не создана' }))
        .finally(() => this.loadInstances(false));
    },
    async pickAndImport() {
      if (flags.picking || flags.importing) return;
      flags.picking = true;
      let path;
      try {
        path = await bridgeOf(this).pickModpack();
      } catch (e) {
        toast(errorText(e), { kind: 'error', title: 'Файл не выбран' });
        return;
      } finally {
        flags.picking = false;
      }
      if (path) this.importModpack(path);
    },
    // runner(onProgress) downloads and imports a pack project; done() runs on every path.
    async importModpack(path, runner, done) {
      const finish = () => {
        if (typeof done === 'function') {
          try {
            done();
          } catch {
            /* the caller's own mark */
          }
        }
      };
      if (flags.importing) {
        toast('Дождитесь окончания текущего импорта.', { kind: 'info', title: 'Сборка уже импортируется' });
        finish();
        return null;
      }
      flags.importing = true;
      this.setState({ importBusy: true });
      const file = lastComponent(path);
      const t = toast(runner ? `Скачивание ${verbatim(file)}…` : `Чтение ${verbatim(file)}…`, { kind: 'loading', title: 'Импорт сборки', timeout: 0 });
      const onProgress = (p) => t.update({ title: `Импорт сборки · ${Math.round(Number(p && p.percent) || 0)}%`, message: (p && p.label) || '' });
      try {
        const r = runner ? await runner(onProgress) : await bridgeOf(this).importModpack({ path, onProgress });
        finish();
        const id = String(r.instanceId);
        this.addInstance({ id, name: r.name, version: r.version, loaderVersion: r.loaderVersion ?? null, icon: r.icon ?? null });
        this.setState({ versionId: id });
        this.loadInstances(false);
        playSound(this, 'done');
        const m = importToast(r);
        const target = { tab: 'installs', instanceId: id };
        if (m.blocked) {
          const b = bridgeOf(this);
          const actions = [{ label: 'Папка установки', onClick: () => b.openFolder(folderOf(id)) }];
          if (m.firstUrl) actions.push({ label: 'Первый файл на CurseForge', onClick: () => Promise.resolve(b.openLink(m.firstUrl)).catch((e) => linkRefused(errorText(e))) });
          t.update({ kind: 'info', title: m.title, message: m.message, timeout: 0, notify: true, target, actions });
        } else {
          t.update({ kind: 'success', title: m.title, message: m.message, timeout: 9000, target });
        }
        return r;
      } catch (e) {
        finish();
        t.update({ kind: 'error', title: 'Сборка не импортирована', message: errorText(e), timeout: 12000 });
        return null;
      } finally {
        flags.importing = false;
        this.setState({ importBusy: false });
      }
    },
    // A menu opened near the foot of the screen scrolls the screen until all of it shows.
    instMenuShown(el) {
      if (el && typeof el.scrollIntoView === 'function') el.scrollIntoView({ block: 'nearest' });
    },
  },
  vals(self) {
    const s = self.state;
    const list = entries(self);
    const b = bridgeOf(self);
    // The search runs over every instance; the list draws the cards in and near the view.
    const shown = list.filter((e) => matchesQuery(e, s.instQuery));
    const r = s.renaming;
    const il = s.il;
    const niList = s.niOpen ? self.niChoices() : [];
    const groups = [];
    for (const kind of Object.keys(KINDS)) {
      const of = niList.filter((v) => kindOf(v.kind) === kind);
      if (!of.length) continue;
      const downloaded = new Set(((s.mcVersions && s.mcVersions.versions) || []).filter((v) => v.installed).map((v) => v.id));
      groups.push({ label: KINDS[kind].group + ' · ' + of.length, opts: of.map((v) => ({ value: v.id, label: v.id + (downloaded.has(v.id) ? '  · скачана' : '') })) });
    }
    let niLine;
    if (!s.mcVersions) niLine = s.mcVersionsErr ? 'Нет связи с Mojang — показан короткий список релизов.' : 'Загружаю список версий с Mojang…';
    else if (s.niLoader !== 'vanilla') niLine = `Только релизы с ${OLDEST[s.niLoader]}. Загрузчик скачается и установится сам при первом запуске.`;
    else {
      const hidden = [['snapshots', 'снапшоты'], ['oldBeta', 'бета'], ['oldAlpha', 'альфа']].filter(([k]) => !(s.opts && s.opts[k])).map(([, t]) => t);
      niLine = (s.mcVersions.offline ? 'Список из кэша (нет связи с Mojang). ' : '') + (hidden.length ? 'Скрыты: ' + hidden.join(', ') + ' — включаются в «Настройки → Система и Лаунчер».' : 'Показаны все типы версий.');
    }
    const knownNi = s.mcVersions && (s.mcVersions.versions || []).find((v) => v.id === s.niVersion);
    const ilTarget = il ? verTarget(il.v) : null;
    const ilMajor = il && il.java ? self.javaMajorOf?.(il.java) : null;
    const gWords = words(s.jvm).length;
    return {
      instQuery: s.instQuery,
      onInstQuery: (e) => self.setState({ instQuery: e.currentTarget.value }),
      instShown: shown,
      instCard: (v) => instanceCard(self, v, s.instMenu === v.id, b),
      instMenuRef: self.instMenuShown,
      instNone: shown.length === 0 && String(s.instQuery || '').trim() !== '',
      importLabel: s.importBusy ? 'Импорт…' : 'Импорт .mrpack',
      importBusy: !!s.importBusy,
      doImport: () => self.pickAndImport(),
      doNewInstance: () => self.openNewInstance(),
      // rename
      renOpen: !!r,
      renName: r ? r.name : '',
      renErr: r ? r.err : '',
      onRenName: (e) => patch(self, 'renaming', { name: e.currentTarget.value, err: '' }),
      renSave: () => self.saveRename(),
      renClose: () => self.setState({ renaming: null }),
      // new instance
      niOpen: !!s.niOpen,
      niName: s.niName,
      onNiName: (e) => self.setState({ niName: e.currentTarget.value, niErr: '' }),
      niLoaders: LOADERS.map(([key, label]) => ({
        label,
        key,
        icon: key,
        cls: s.niLoader === key ? 'pick is-active' : 'pick',
        checked: s.niLoader === key ? 'true' : 'false',
        pick: () => self.setNiLoader(key),
      })),
      niGroups: groups,
      niVersion: s.niVersion,
      onNiVersion: (e) => self.setState({ niVersion: e.currentTarget.value, niErr: '' }),
      niLine,
      niNote: `Будет создано: ${versionLabel(s.niLoader, s.niVersion || '', knownNi ? knownNi.kind : 'release')}. Игровые файлы скачаются при первом запуске.`,
      niErr: s.niErr,
      niCreate: () => self.createNewInstance(),
      niClose: () => self.setState({ niOpen: false }),
      // launch settings
      ilOpen: !!il,
      ilTitle: il ? `Параметры запуска «${installName(il.v)}»` : '',
      ilSub: il ? il.v.name : '',
      ilCustom: !!(il && il.custom),
      ilSwCls: il && il.custom ? 'sw is-on' : 'sw',
      ilRowCls: il && il.custom ? 'trow is-on' : 'trow',
      ilPressed: il && il.custom ? 'true' : 'false',
      ilFlip: () => self.patchIl({ custom: !self.state.il.custom }),
      ilSummary:
        'Сейчас: ' + self.ramNow() + ' ГБ ОЗУ · Java ' + (s.javaPath ? self.javaLabel(s.javaPath) : 'автоматически (Java от Mojang под версию)') + ' · ' +
        (gWords ? `${gWords} ${plural(gWords, 'аргумент', 'аргумента', 'аргументов')} JVM` : 'без аргументов JVM'),
      ilRam: il ? il.ramGb : 2,
      ilRamText: (il ? il.ramGb : 2) + ' ГБ',
      ilRamMax: s.ramMax,
      onIlRam: (e) => self.patchIl({ ramGb: Math.min(self.state.ramMax, Number(e.currentTarget.value)) }),
      ilJavaOpts: il ? javaOptions(s.javaList, il.java, INSTANCE_AUTO) : [],
      ilJava: il ? il.java : '',
      onIlJava: (e) => self.chooseJava(e.currentTarget.value, (p) => self.patchIl({ java: p })),
      ilFit: il && ilTarget ? javaFitNote(ilTarget.version, ilMajor) : '',
      ilJvm: il ? il.jvmArgs : '',
      onIlJvm: (e) => self.patchIl({ jvmArgs: e.currentTarget.value }),
      ilErr: il ? il.err : '',
      ilBusy: !!(il && il.busy),
      ilSaveLabel: il && il.busy ? 'Сохраняю…' : 'Сохранить',
      ilSave: () => self.saveIl(),
      ilClose: () => self.closeIl(),
    };
  },
};
