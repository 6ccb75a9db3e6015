// The worlds screen, the transfer dialog and the backups dialog of an install.
import { toast } from '../../panels/toasts.js';
import { dateLocale, fmtAgo, fmtBytes, fmtWhen, plural } from '../../i18n/index.js';
import { DEMO_WORLDS, TINTS, autoBackupText, difficultyLabel, modeLabel, worldsStatus } from './world-cards.js';
import { lastComponent } from '../../pure/instances.js';
import { installName, loaderGlyph } from '../../pure/versions.js';
import { dateFormat } from '../../i18n/formats.js';
import { gamePlace, installNames } from '../../pure/game-place.js';
import { verbatim } from '../../i18n/verbatim.js';
import { bridgeOf, patch } from '../../logic/index.js';
import { errorText } from '../../bridge/transport.js';

export const CONFIRM_MS = 4000;
const THUMB = { width: '88px', height: '88px', flex: 'none', borderRadius: '14px', overflow: 'hidden', display: 'block' };
const PIC = { width: '100%', height: '100%', objectFit: 'cover', display: 'block' };
const playSound = (self, name) => self.__env && self.__env.play && self.__env.play(name);
const entries = (self) => (typeof self.versionList === 'function' ? self.versionList() : []);
const isDemo = (self) => bridgeOf(self) && bridgeOf(self).mode === 'demo';

function whenText(ms) {
  const d = new Date(ms);
  if (Number.isNaN(d.getTime())) return '';
  return dateFormat(dateLocale(), { day: 'numeric', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit' }).format(d);
}

export default {
  fields: ['__bkTimer', '__wc'],
  uses: { app: ['cancelLater', 'later'], frame: ['setTab'], play: ['currentEntry', 'versionList'] },
  state: () => ({ realWorlds: null, wtWorld: null, wtBusy: '', bk: null }),
  methods: {
    async loadWorlds() {
      const b = bridgeOf(this);
      if (!b) return;
      try {
        const list = await b.listWorlds();
        if (Array.isArray(list)) this.setState((s) => (list.length || !s.realWorlds ? { realWorlds: list } : null));
      } catch (e) {
        toast(errorText(e), { kind: 'error', title: 'Миры не прочитались' });
      }
    },
    // Files named as the player finds them: under the game folder, an install by its name.
    placeOf(path) {
      const s = this.state;
      const list = typeof this.versionList === 'function' ? this.versionList() : [];
      return gamePlace(path, { gameDir: s.gameDirInfo && s.gameDirInfo.path, names: installNames(list, installName) });
    },
    async backupWorld(w) {
      const t = toast(`Упаковываю «${verbatim(w.name)}» в zip…`, { kind: 'loading', title: 'Бэкап мира', timeout: 0 });
      try {
        const zip = await bridgeOf(this).backupWorld(w.path);
        t.update({ kind: 'success', title: `Бэкап «${verbatim(w.name)}» готов`, message: this.placeOf(zip), timeout: 7000, target: { tab: 'worlds' } });
      } catch (e) {
        t.update({ kind: 'error', title: 'Бэкап не удался', message: errorText(e), timeout: 9000 });
      }
    },
    // One toast follows the whole run: a toast a world would bury the list it was asked from.
    async backupAll() {
      const list = this.state.realWorlds;
      if (!list || !list.length) {
        toast('Миров для бэкапа пока нет.', { kind: 'info', title: 'Бэкап' });
        return;
      }
      if (list.length === 1) return this.backupWorld(list[0]);
      const n = list.length;
      const t = toast(`0 из ${n}`, { kind: 'loading', title: 'Бэкап всех миров', timeout: 0 });
      const failed = [];
      let made = 0;
      let last = '';
      for (const w of list) {
        try {
          last = String(await bridgeOf(this).backupWorld(w.path));
          made++;
        } catch (e) {
          failed.push(`«${verbatim(w.name)}»: ${errorText(e)}`);
        }
        t.update({ kind: 'loading', title: 'Бэкап всех миров', message: `${made + failed.length} из ${n}`, timeout: 0 });
      }
      const target = { tab: 'worlds' };
      if (!failed.length) t.update({ kind: 'success', title: `Бэкапы созданы: ${made}`, message: 'Папка ' + this.placeOf(last.replace(/[\\/][^\\/]*$/, '')), timeout: 7000, target });
      else t.update({ kind: made ? 'info' : 'error', title: `Бэкапы созданы: ${made} из ${n}`, message: 'Не удалось: ' + failed.join('; '), timeout: 9000, notify: true, target });
    },
    async transferTo(v) {
      const w = this.state.wtWorld;
      if (!w || this.state.wtBusy) return;
      this.setState({ wtBusy: v.id });
      try {
        const dest = await bridgeOf(this).transferWorld({ path: w.path, instanceId: v.id, instanceName: v.install, version: v.name });
        this.setState({ wtWorld: null, wtBusy: '' });
        playSound(this, 'done');
        toast(this.placeOf(dest), { kind: 'success', title: `«${verbatim(w.name)}» → «${installName(v)}»`, timeout: 7000, target: { tab: 'worlds' } });
        this.loadWorlds();
      } catch (e) {
        this.setState({ wtBusy: '' });
        toast(errorText(e), { kind: 'error', title: 'Мир не перенесён' });
      }
    },
    openBackups(v) {
      this.setState({ instMenu: '', bk: { v: { id: v.id, install: v.install, onDisk: v.onDisk }, data: null, err: '', busy: '', confirm: '' } });
      this.readBackups(v.id);
    },
    async readBackups(id) {
      try {
        const data = await bridgeOf(this).instanceBackups(id);
        this.patchBkOf(id, { data, err: '' });
      } catch (e) {
        this.patchBkOf(id, { err: errorText(e) });
      }
    },
    // A slow answer after closing, or for another install, changes nothing.
    patchBkOf(id, p) {
      patch(this, 'bk', (bk) => (bk && bk.v.id === id ? { ...bk, ...p } : bk));
    },
    patchBk(p) {
      patch(this, 'bk', p);
    },
    closeBackups() {
      patch(this, 'bk', (bk) => (bk && !bk.busy ? null : bk));
    },
    arm(key) {
      this.patchBk({ confirm: key });
      if (this.__bkTimer) this.cancelLater(this.__bkTimer);
      this.__bkTimer = this.later(() => patch(this, 'bk', (bk) => (bk && bk.confirm === key ? { ...bk, confirm: '' } : bk)), CONFIRM_MS);
    },
    async bkCreate(w) {
      const bk = this.state.bk;
      if (!bk || bk.busy) return;
      const id = bk.v.id;
      this.patchBk({ busy: 'make:' + w.folder });
      try {
        const r = await bridgeOf(this).backupInstanceWorld({ instanceId: id, folder: w.folder });
        playSound(this, 'done');
        toast(`${verbatim(r && r.file)} · ${fmtBytes(r && r.size)}`, { kind: 'success', title: `Бэкап «${verbatim(w.name)}» создан` });
      } catch (e) {
        toast(errorText(e), { kind: 'error', title: 'Бэкап не создан' });
      }
      this.patchBk({ busy: '' });
      this.readBackups(id);
    },
    async bkRestore(item) {
      const bk = this.state.bk;
      if (!bk || bk.busy) return;
      if (this.state.running && this.state.running[bk.v.id]) {
        toast('Сначала закройте игру: мир нельзя заменить, пока он открыт.', { kind: 'info', title: `«${installName(bk.v)}» запущена` });
        return;
      }
      const key = 'restore:' + item.path;
      if (bk.confirm !== key) return this.arm(key);
      const id = bk.v.id;
      this.patchBk({ busy: key, confirm: '' });
      try {
        const r = await bridgeOf(this).restoreWorldBackup({ instanceId: id, path: item.path });
        playSound(this, 'done');
        const msg = r && r.safety ? `Прежняя версия мира тоже сохранена: ${verbatim(lastComponent(r.safety))}.` : 'Мир снова в папке saves.';
        toast(msg, { kind: 'success', title: `Мир «${verbatim(item.folder || item.world)}» восстановлен (бэкап от ${whenText(item.created)})`, timeout: 8000 });
        if (this.state.realWorlds) this.loadWorlds();
      } catch (e) {
        toast(errorText(e), { kind: 'error', title: 'Мир не восстановлен' });
      }
      this.patchBk({ busy: '' });
      this.readBackups(id);
    },
    async bkDelete(item) {
      const bk = this.state.bk;
      if (!bk || bk.busy) return;
      const key = 'del:' + item.path;
      if (bk.confirm !== key) return this.arm(key);
      const id = bk.v.id;
      this.patchBk({ busy: key, confirm: '' });
      try {
        await bridgeOf(this).deleteWorldBackup({ instanceId: id, path: item.path });
      } catch (e) {
        toast(errorText(e), { kind: 'error', title: 'Бэкап не удалён' });
      }
      this.patchBk({ busy: '' });
      this.readBackups(id);
    },
  },
  vals(self) {
    const s = self.state;
    const list = entries(self);
    const byId = new Map(list.map((e) => [e.id, e]));
    const b = bridgeOf(self);
    const entry = typeof self.currentEntry === 'function' ? self.currentEntry() : null;
    const line = autoBackupText({ opts: s.opts, backupFreq: s.backupFreq, entry, gameDir: s.gameDirInfo && s.gameDirInfo.path, fmtWhen });
    const demo = isDemo(self) || !s.realWorlds;
    // One world's card, made as the list draws it.
    const card = demo
      ? (w, i) => ({
          key: 'demo' + i,
          name: w.name,
          meta: [w.mode, w.diff, w.version].join(' · '),
          last: 'Последняя игра: ' + w.last + ' · ' + w.size,
          tint: { ...THUMB, background: TINTS[i % 4] },
          img: w.img,
          imgStyle: { ...PIC, opacity: w.opacity },
          transfer: w.transfer,
          doTransfer: () => self.setState({ wtWorld: { name: w.name, path: w.path, version: w.gameVersion } }),
          doBackup: () => self.backupWorld({ name: w.name, path: w.path }),
          doPlay: () => self.setTab('play'),
        })
      : (w, i) => {
          const e = w.instanceId ? byId.get(w.instanceId) : null;
          const icon = w.icon && b && b.fileSrc ? b.fileSrc(w.icon) : '';
          return {
            key: w.path,
            name: verbatim(w.name),
            meta: [modeLabel(w), difficultyLabel(w), (w.version ? 'Minecraft ' + w.version : 'версия неизвестна') + ' · ' + (e ? installName(e) : w.instanceId ? verbatim(w.instanceName) : w.instanceName || '')].join(' · '),
            last: 'Последняя игра: ' + (w.lastPlayed ? fmtAgo(w.lastPlayed) : '—') + ' · ' + fmtBytes(w.size),
            tint: { ...THUMB, background: TINTS[i % 4] },
            img: icon || '/assets/img/shot-taiga.webp',
            imgStyle: { ...PIC, opacity: icon ? 1 : 0.35, imageRendering: icon ? 'pixelated' : 'auto' },
            transfer: !w.instanceId,
            doTransfer: () => self.setState({ wtWorld: w }),
            doBackup: () => self.backupWorld(w),
            doPlay: () => {
              if (e) self.setState({ versionId: e.id });
              self.setTab('play');
            },
          };
        };
    const wt = s.wtWorld;
    const bk = s.bk;
    const data = bk && bk.data;
    const backups = (data && data.backups) || [];
    const row = (x, gone) => {
      const restoreKey = 'restore:' + x.path;
      const delKey = 'del:' + x.path;
      return {
        key: x.path,
        when: (gone ? verbatim(x.world || lastComponent(x.file || '').split('_')[0]) + ' · ' : '') + whenText(x.created),
        auto: !!x.auto,
        size: fmtBytes(x.size),
        restoreLabel: bk.busy === restoreKey ? 'Восстанавливаю…' : bk.confirm === restoreKey ? (gone ? 'Восстановить?' : 'Заменить мир?') : 'Восстановить',
        restoreCls: bk.confirm === restoreKey ? 'bk-btn is-confirm' : 'bk-btn',
        delLabel: bk.confirm === delKey ? 'Удалить?' : '',
        delCls: bk.confirm === delKey ? 'bk-btn is-confirm' : 'bk-btn',
        delAria: `Удалить бэкап ${verbatim(x.file)}`,
        off: !!bk.busy,
        restore: () => self.bkRestore(x),
        del: () => self.bkDelete(x),
      };
    };
    const worlds = data && Array.isArray(data.worlds) ? data.worlds : [];
    const blocks = worlds.map((w) => {
      const own = backups.filter((x) => x.folder === w.folder);
      const icon = w.icon && b && b.fileSrc ? b.fileSrc(w.icon) : '';
      return {
        key: 'w:' + w.folder,
        world: true,
        name: verbatim(w.name),
        icon,
        line: [w.version ? 'Minecraft ' + w.version : '', w.lastPlayed ? 'игра: ' + fmtAgo(w.lastPlayed) : '', fmtBytes(w.size)].filter(Boolean).join(' · '),
        makeLabel: bk.busy === 'make:' + w.folder ? 'Упаковка…' : 'Создать бэкап',
        off: !!bk.busy,
        make: () => self.bkCreate(w),
        none: own.length === 0,
        rows: own.map((x) => row(x, false)),
      };
    });
    // Backups whose world left saves close the list as one more block.
    const gone = backups.filter((x) => x.folder === null || x.folder === undefined);
    if (bk && gone.length) {
      blocks.push({
        key: 'gone', world: false, name: 'Миры, которых уже нет в saves', line: 'Восстановление вернёт мир в папку saves',
        icon: '', makeLabel: '', off: true, make: null, none: false, rows: gone.map((x) => row(x, true)),
      });
    }
    return {
      worldsStatus: worldsStatus(demo && isDemo(self) ? null : s.realWorlds, line, plural),
      worldList: demo ? DEMO_WORLDS : s.realWorlds,
      worldCard: card,
      worldsEmpty: !demo && s.realWorlds.length === 0,
      doBackupAll: () => self.backupAll(),
      // transfer
      wtOpen: !!wt,
      wtTitle: wt ? `Перенести «${verbatim(wt.name)}»` : '',
      wtSub: wt ? (wt.version ? 'Minecraft ' + wt.version : 'версия неизвестна') + ' · общая папка .minecraft' : '',
      wtRows: wt
        ? list.map((v) => ({
            key: v.id,
            install: installName(v),
            name: v.name,
            loader: loaderGlyph(v),
            same: !!wt.version && String(v.name).split(' ').pop() === wt.version,
            busy: s.wtBusy === v.id,
            cls: s.wtBusy === v.id ? 'wt-row is-busy' : 'wt-row',
            off: !!s.wtBusy,
            pick: () => self.transferTo(v),
          }))
        : [],
      wtIdle: !s.wtBusy,
      wtClose: () => self.setState((st) => (st.wtBusy ? null : { wtWorld: null })),
      // backups
      bkOpen: !!bk,
      bkTitle: bk ? `Бэкапы миров «${installName(bk.v)}»` : '',
      bkSub: !bk
        ? ''
        : data
          ? `${worlds.length} ${plural(worlds.length, 'мир', 'мира', 'миров')} · ${backups.length} ${plural(backups.length, 'бэкап', 'бэкапа', 'бэкапов')} · время создания — по вашим часам`
          : 'Читаю папку saves…',
      bkReading: !!(bk && !data && !bk.err),
      bkErr: bk ? bk.err : '',
      bkSaves: () => b && self.state.bk && b.openFolder((self.state.bk.data && self.state.bk.data.savesDir) || `%MINECRAFT%/instances/${self.state.bk.v.id}/saves`),
      bkHasDir: !!(data && data.backupsDir),
      bkDir: () => b && self.state.bk && self.state.bk.data && b.openFolder(self.state.bk.data.backupsDir),
      bkBlocks: blocks,
      bkNoWorlds: !!(data && worlds.length === 0),
      bkIdle: !!(bk && !bk.busy),
      bkClose: () => self.closeBackups(),
    };
  },
};
