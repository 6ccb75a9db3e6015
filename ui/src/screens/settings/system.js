// Settings, tab "sys": priority, language, the game folder and its change, disk usage,
// the option switches and the launcher's own update.
import { toast } from '../../panels/toasts.js';
import { fmtBytes, lang, plural, setLang } from '../../i18n/index.js';
import { verbatim } from '../../i18n/verbatim.js';
import { DIR_DONE, backupOptionLine, dirModes, dirStateLine, initialDirMode, releaseDate, updateProgress, updateStatus, usageParts, usageSummary } from '../../pure/system.js';
import { kindShown } from '../../pure/versions.js';
import { bridgeOf, patch } from '../../logic/index.js';
import { errorText } from '../../bridge/transport.js';

const playSound = (self, name) => self.__env && self.__env.play && self.__env.play(name);
const anyRunning = (s) => Object.values(s.running || {}).some(Boolean);

const PRIORITIES = [
  ['normal', 'Обычный', 'По умолчанию'],
  ['high', 'Высокий', 'Больше ресурсов'],
  ['realtime', 'Реального времени', 'Максимум'],
];
const PRIORITY_NOTE = {
  normal: 'Система распределяет ресурсы сама — оптимально для большинства компьютеров.',
  high: 'Игра получает больше процессорного времени, фоновые программы — меньше.',
  realtime: '«Реального времени» может замедлить остальные программы. Включайте, только если понимаете зачем.',
};

export const OPTION_CARDS = [
  ['Интерфейс и звуки', 'Как выглядит и звучит лаунчер', 'sliders', [
    ['sound', 'Звуки интерфейса', 'Щелчки, наведение и сигнал запуска'],
    ['animations', 'Анимации интерфейса', 'Переходы, дыхание игрока, эффекты наведения'],
    ['discord', 'Discord Rich Presence', 'Показывать в Discord установку и версию'],
  ]],
  ['Поведение при запуске', 'Что делает лаунчер, когда вы нажимаете «Играть»', 'play', [
    ['hide', 'Скрывать лаунчер во время игры', 'Окно вернётся после выхода из Minecraft'],
    ['console', 'Консоль разработчика', 'Открывать окно логов вместе с игрой'],
    ['offlineSkin', 'Мой скин в офлайн-игре', 'Скин из лаунчера виден в игре без модов: через ресурс-пак, который включается при запуске'],
    ['backup', 'Автобэкап миров', ''],
    ['autoUpdate', 'Проверять обновления при запуске', 'Новая версия Ostrel Vizovide предлагается сразу после старта'],
  ]],
  ['Версии игры', 'Какие версии видны в панели запуска и в «Новой установке»', 'versions', [
    ['snapshots', 'Показывать снапшоты', 'Снапшоты и пре-релизы, включая 26.x'],
    ['oldBeta', 'Старые бета-версии', 'Beta 1.0–1.8, 2010–2011'],
    ['oldAlpha', 'Старые альфа-версии', 'Alpha, Infdev, Indev и Classic'],
  ]],
];

const FREQS = [
  ['launch', 'Перед каждым запуском'],
  ['daily', 'Раз в день'],
  ['weekly', 'Раз в неделю'],
];

export function versionsNote(s) {
  const v = s.mcVersions;
  if (v && Array.isArray(v.versions)) {
    const shown = v.versions.filter((x) => kindShown(x.kind, s.opts)).length;
    const total = v.versions.length;
    const listed = plural(total, `в списках ${shown} из ${total} версии`, `в списках ${shown} из ${total} версий`, `в списках ${shown} из ${total} версий`);
    return `Mojang: релиз ${v.latestRelease}, снапшот ${v.latestSnapshot} · ${listed}` + (v.offline ? ' · из кэша, нет связи' : '');
  }
  if (s.mcVersionsErr) return 'Список не загрузился: ' + s.mcVersionsErr;
  return 'Загружаю список версий с Mojang…';
}

export default {
  fields: ['__sysc', '__reload'],
  uses: { play: ['loadVersions'] },
  state: () => ({
    upd: { checking: false, info: null, open: false, busy: false, downloaded: 0, total: 0, err: '' },
    usage: null,
    usageBusy: false,
    cacheBusy: false,
    dirModal: null,
  }),
  methods: {
    async loadUsage() {
      const b = bridgeOf(this);
      if (!b || this.state.usageBusy) return;
      this.setState({ usageBusy: true });
      try {
        const u = await b.diskUsage();
        this.setState({ usage: u, usageBusy: false });
      } catch {
        this.setState({ usageBusy: false });
      }
    },
    async clearCache() {
      const b = bridgeOf(this);
      if (!b || this.state.cacheBusy) return;
      this.setState({ cacheBusy: true });
      try {
        const r = await b.clearCache();
        const msg = r && r.files > 0
          ? `Удалено файлов: ${r.files}, освобождено ${fmtBytes(r.bytes)}. Нужное скачается заново при запуске.`
          : 'Недокачанных файлов и временных данных не нашлось.';
        toast(msg, { kind: 'success', title: 'Кэш очищен' });
        this.setState({ cacheBusy: false });
        this.loadUsage();
      } catch (e) {
        toast(errorText(e), { kind: 'error', title: 'Кэш не очищен' });
        this.setState({ cacheBusy: false });
      }
    },
    // The folder comes from the picker or the default path, never from typed text.
    async pickGameDir(given) {
      const b = bridgeOf(this);
      if (!b || (this.state.dirModal && this.state.dirModal.busy)) return;
      try {
        const path = given || (await b.pickFolder('Новая папка игры'));
        if (!path) return;
        const check = await b.checkGameDir(path);
        const info = this.state.gameDirInfo;
        this.setState({
          dirModal: { path, check, mode: initialDirMode(check), busy: false, label: '', percent: 0, err: '', isDefault: !!(info && info.isDefault) },
        });
      } catch (e) {
        toast(errorText(e), { kind: 'error', title: 'Папка не выбрана' });
      }
    },
    setDirMode(mode) {
      const d = this.state.dirModal;
      if (!d || d.busy) return;
      const m = dirModes(d.check, d.isDefault, '').find((x) => x.mode === mode);
      if (m && m.ok) patch(this, 'dirModal', { mode });
    },
    closeDirModal() {
      patch(this, 'dirModal', (d) => (d && !d.busy ? null : d));
    },
    async confirmDirChange() {
      const d = this.state.dirModal;
      const b = bridgeOf(this);
      if (!d || d.busy || !b) return;
      if (anyRunning(this.state)) {
        patch(this, 'dirModal', { err: 'Сначала закройте игру: папку нельзя менять, пока Minecraft запущен.' });
        return;
      }
      const set = (p) => patch(this, 'dirModal', p);
      set({ busy: true, err: '', percent: 0, label: d.mode === 'use' ? 'Переключаю…' : 'Подготовка…' });
      try {
        const info = await b.changeGameDir({
          path: d.path,
          mode: d.mode,
          onProgress: (p) => set({ label: (p && p.label) || '', percent: Math.round(Number(p && p.percent) || 0) }),
        });
        // Only this toast crosses the reload; it is stored before the page goes.
        b.toastAfterReload((info && info.path) || d.path, {
          kind: 'success',
          title: 'Папка игры изменена. ' + DIR_DONE[d.mode],
          target: { tab: 'settings', settingsTab: 'sys' },
        });
        (this.__reload || (() => globalThis.location.reload()))();
      } catch (e) {
        set({ busy: false, err: errorText(e) });
      }
    },
    openGameSub(sub) {
      const b = bridgeOf(this);
      const id = this.state.versionId || 'v1';
      if (b) b.openFolder(`%MINECRAFT%/instances/${id}/${sub}`);
    },
    toggleOpt(key) {
      patch(this, 'opts', (opts) => ({ ...opts, [key]: !(opts && opts[key]) }));
    },
    async checkVizovideUpdate(startup) {
      const b = bridgeOf(this);
      const u = this.state.upd;
      if (!b || u.checking || u.busy) return;
      const set = (p) => patch(this, 'upd', p);
      set({ checking: true, err: '' });
      let info;
      try {
        info = await b.checkVizovideUpdate();
      } catch (e) {
        set({ checking: false, err: errorText(e) });
        if (!startup) toast(errorText(e), { kind: 'error', title: 'Проверка обновлений не удалась' });
        return;
      }
      const opens = !!(info && info.configured && info.available && !startup);
      set(opens ? { checking: false, info, open: true } : { checking: false, info });
      if (!info) return;
      if (info.configured && info.available) {
        if (startup) {
          toast(`Сейчас у вас ${info.current}.`, {
            kind: 'info',
            title: `Доступна новая версия Ostrel Vizovide v${info.version}`,
            timeout: 12000,
            notify: true,
            target: { update: true },
            actions: [{ label: 'Подробнее', onClick: () => this.openUpdateDialog() }],
          });
        }
      } else if (!startup && info.configured) {
        toast(`У вас последняя версия: ${info.current}.`, { kind: 'success', title: 'Обновлений нет', notify: false });
      } else if (!startup) {
        toast('В этой сборке не задан источник обновлений.', { kind: 'info', title: 'Обновления не настроены' });
      }
    },
    openUpdateDialog() {
      patch(this, 'upd', { open: true });
    },
    closeUpdateDialog() {
      patch(this, 'upd', (u) => (u.busy ? u : { ...u, open: false, err: '' }));
    },
    async installVizovideUpdate() {
      const b = bridgeOf(this);
      if (!b || this.state.upd.busy) return;
      const set = (p) => patch(this, 'upd', p);
      set({ busy: true, downloaded: 0, total: 0, err: '' });
      try {
        await b.installVizovideUpdate({ onProgress: (p) => set({ downloaded: Number(p && p.downloaded) || 0, total: p && p.total }) });
        set({ busy: false, open: false });
      } catch (e) {
        set({ busy: false, err: errorText(e) });
      }
    },
  },
  vals(self) {
    const s = self.state;
    const info = s.gameDirInfo;
    const parts = usageParts(s.usage, fmtBytes);
    const opts = s.opts || {};
    const cards = OPTION_CARDS.map(([title, line, icon, rows]) => ({
      title,
      line,
      icon,
      isVersions: icon === 'versions',
      isLaunch: icon === 'play',
      rows: rows.map(([key, t, l]) => {
        // Presence needs an application id built into the launcher: without one the
        // switch cannot do anything, so it shows off and takes no click; the stored
        // choice stays for a build that has one.
        const unavailable = key === 'discord' && !!s.integrations && !s.integrations.discord;
        const isOn = !!opts[key] && !unavailable;
        return {
        key,
        title: t,
        line:
          key === 'backup'
            ? backupOptionLine(opts, s.backupFreq)
            : unavailable
              ? 'Недоступно: у этой сборки лаунчера нет приложения Discord'
              : l,
        cls: isOn ? 'trow is-on' : 'trow',
        swCls: isOn ? 'sw is-on' : 'sw',
        pressed: isOn ? 'true' : 'false',
        off: unavailable,
        flip: () => !unavailable && self.toggleOpt(key),
        freq: key === 'backup' && !!opts.backup,
        upd: key === 'autoUpdate',
        };
      }),
    }));
    const d = s.dirModal;
    const used = s.usage ? fmtBytes(s.usage.total) : '';
    const u = s.upd;
    const avail = !!(u.info && u.info.configured && u.info.available);
    const prog = updateProgress(u, lang() === 'en' ? '.' : ',');
    return {
      prioOpts: PRIORITIES.map(([key, label, line]) => ({
        label,
        line,
        cls: s.priority === key ? 'pick is-active' : 'pick',
        checked: s.priority === key ? 'true' : 'false',
        pick: () => self.setState({ priority: key }),
      })),
      prioNote: PRIORITY_NOTE[s.priority] || PRIORITY_NOTE.normal,
      prioWarn: s.priority === 'realtime',
      prioCalm: s.priority !== 'realtime',
      langOpts: [['ru', 'Русский'], ['en', 'English']].map(([code, label]) => ({
        label,
        cls: lang() === code ? 'pick is-active' : 'pick',
        checked: lang() === code ? 'true' : 'false',
        pick: () => (code !== lang() ? (bridgeOf(self) && bridgeOf(self).setLang ? bridgeOf(self).setLang(code) : setLang(code)) : null),
      })),
      gdPath: info ? info.path : '…',
      gdLine: info ? (info.isDefault ? 'Стандартная папка — её же использует официальный лаунчер' : 'Своя папка · стандартная: ' + info.defaultPath) : '',
      gdCustom: !!(info && !info.isDefault),
      gdOpen: () => bridgeOf(self) && bridgeOf(self).openFolder('%MINECRAFT%'),
      gdChange: () => self.pickGameDir(),
      // Made once, perhaps before the folder information arrives: it reads it at the click.
      gdDefault: () => {
        const now = self.state.gameDirInfo;
        if (now && now.defaultPath) self.pickGameDir(now.defaultPath);
      },
      gdLogs: () => self.openGameSub('logs'),
      gdShots: () => self.openGameSub('screenshots'),
      cacheLabel: s.cacheBusy ? 'Очистка…' : 'Очистить кэш',
      cacheBusy: !!s.cacheBusy,
      doClearCache: () => self.clearCache(),
      usageText: usageSummary(s.usage, s.usageBusy, fmtBytes),
      usageParts: parts.map((p) => ({ ...p, seg: { width: p.width, background: p.colour }, sw: { background: p.colour } })),
      usageAny: parts.length > 0,
      usageBtn: s.usageBusy ? 'Считаю…' : 'Пересчитать',
      usageBusy: !!s.usageBusy,
      doUsage: () => self.loadUsage(),
      optCards: cards,
      freqOpts: FREQS.map(([key, label]) => ({
        label,
        cls: s.backupFreq === key ? 'chip is-active' : 'chip',
        checked: s.backupFreq === key ? 'true' : 'false',
        pick: () => self.setState({ backupFreq: key }),
      })),
      verNote: versionsNote(s),
      verBtn: s.mcLoading ? 'Обновляю…' : 'Обновить список версий',
      verBusy: !!s.mcLoading,
      doVersions: () => typeof self.loadVersions === 'function' && self.loadVersions(true),
      updLine: updateStatus(u, s.appVersion),
      updAvail: avail,
      updCheckLabel: u.checking ? 'Проверяю…' : 'Проверить обновления лаунчера',
      updChecking: !!(u.checking || u.busy),
      doUpdCheck: () => self.checkVizovideUpdate(false),
      doUpdOpen: () => self.openUpdateDialog(),
      // the update dialog
      updOpen: !!(u.open && avail),
      updTitle: avail ? `Доступна новая версия Ostrel Vizovide v${u.info.version}` : '',
      updSub: avail ? `Сейчас у вас ${u.info.current}` + (u.info.date ? ' · выпуск от ' + releaseDate(u.info.date) : '') : '',
      // The feed's notes are the release's own words, shown as written.
      updNotes: avail ? (String(u.info.notes || '').trim() ? verbatim(u.info.notes) : 'Заметок к выпуску нет.') : '',
      updBusy: !!u.busy,
      updProgText: prog.text,
      updBar: { width: prog.p + '%' },
      updErr: u.err || '',
      updHasErr: !!(u.open && u.err),
      updFinalNote: /linux/i.test(globalThis.navigator ? globalThis.navigator.userAgent || '' : '') && !/windows/i.test(globalThis.navigator.userAgent)
        ? 'Проверенный файл обновления останется в папке лаунчера — установите его вручную.'
        : 'Подпись файла проверяется перед установкой. После установки лаунчер перезапустится сам.',
      updGoLabel: u.busy ? prog.button : 'Обновить сейчас',
      doUpdLater: () => self.closeUpdateDialog(),
      doUpdInstall: () => self.installVizovideUpdate(),
      // the folder dialog
      dirOpen: !!d,
      dirState: d ? dirStateLine(d.check) : '',
      dirPath: d ? d.path : '',
      dirModes: d
        ? dirModes(d.check, d.isDefault, used).map((m) => ({
            ...m,
            cls: 'dir-mode' + (d.mode === m.mode ? ' is-on' : '') + (m.ok ? '' : ' is-off'),
            checked: d.mode === m.mode ? 'true' : 'false',
            off: !m.ok || d.busy,
            hasWhy: !m.ok,
            pick: () => self.setDirMode(m.mode),
          }))
        : [],
      dirBusy: !!(d && d.busy),
      dirLabel: d ? d.label : '',
      dirBar: { width: (d ? d.percent : 0) + '%' },
      dirErr: d ? d.err : '',
      dirGoLabel: d && d.busy ? 'Подождите…' : 'Сменить папку',
      dirOther: () => self.pickGameDir(),
      dirClose: () => self.closeDirModal(),
      dirGo: () => self.confirmDirChange(),
    };
  },
};
