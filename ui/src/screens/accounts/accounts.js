// The account button and menu, and the add-account dialog (Microsoft device code or
// an offline nickname with a skin looked up by that nickname).
import { toast as pageToast } from '../../panels/toasts.js';
import {
  DEVICE_PAGE, PLAYER, accountFace, allAccounts, chosenAccount, faceHead, head, hostOf, msAccount, nextChosen, nickState, removeOffline,
} from '../../pure/accounts.js';
import { BUILTIN_SKINS } from '../../pure/skin-texture.js';
import { bridgeOf } from '../../logic/index.js';
import { errorText } from '../../bridge/transport.js';
import { verbatim } from '../../i18n/verbatim.js';

export const CONFIRM_MS = 3500;
export const LOOKUP_MS = 500;

const toastOf = (self) => (self.__env && self.__env.toast) || pageToast;
const sound = (self, name) => self.__env && self.__env.play && self.__env.play(name);
// Sign-in failures may arrive as the text of a thrown Error.
const errText = (e) => errorText(e).replace(/^Error:\s*/, '');
const clipboardOf = (self) => (self.__env && self.__env.clipboard) || globalThis.navigator?.clipboard;

function accCache(self) {
  if (!self.__acc) self.__acc = { attempt: 0, lookup: 0, rows: new WeakMap(), fns: {} };
  return self.__acc;
}

const TONES = {
  grey: { fontSize: '12px', color: '#8A94A3' },
  red: { fontSize: '12px', color: '#F2998B' },
  green: { fontSize: '12px', color: '#7FD99A' },
};

const idle = () => ({ nick: '', phase: 'idle', data: null });

// An offline player has no face of their own: the chip shows the skin they wear in the
// launcher, a built-in one or the face read from their file.
function chipFace(s, cur) {
  if (cur && cur.type === 'ms') return accountFace(cur, 5);
  if (s.skinKey === 'custom') return s.skinFace && s.skinFace.url === s.skinUrl && s.skinFace.colours.length === 64 ? faceHead(s.skinFace.colours, 5) : accountFace(cur, 5);
  if (s.skinKey && s.skinKey !== 'default' && Object.hasOwn(BUILTIN_SKINS, s.skinKey)) return head(s.skinKey, 5);
  return accountFace(cur, 5);
}

export default {
  fields: ['__acc'],
  uses: { app: ['cancelLater', 'later'] },
  state: () => ({
    msAccounts: [],
    msPhase: '',
    msCode: '',
    msUri: '',
    msErr: '',
    msCopied: false,
    nick: '',
    nickSkin: idle(),
    accDel: null,
  }),
  methods: {
    allAccounts() {
      return allAccounts(this.state.msAccounts, this.state.accounts);
    },
    currentAccount() {
      return chosenAccount(this.allAccounts(), this.state.accountId);
    },
    async loadAccounts() {
      const b = bridgeOf(this);
      if (!b) return;
      try {
        const list = await b.listAccounts();
        if (Array.isArray(list)) this.setState({ msAccounts: list.map(msAccount) });
      } catch {
        /* the Microsoft list stays as it was */
      }
    },
    toggleAccMenu() {
      this.setState((s) => ({ accMenu: !s.accMenu, verMenu: false, notifOpen: false, instMenu: '' }));
    },
    // The account may have joined the list in this same frame, after the last render.
    pickAccount(id) {
      this.setState((s) => {
        const a = allAccounts(s.msAccounts, s.accounts).find((x) => x.id === id);
        const next = { accountId: id, accMenu: false };
        if (a && a.skinUrl) Object.assign(next, { skinUrl: a.skinUrl, skinKey: 'custom', slim: !!a.slim });
        return next;
      });
    },
    async removeAccountClick(id) {
      const c = accCache(this);
      if (this.state.accDel !== id) {
        if (c.delTimer) this.cancelLater(c.delTimer);
        this.setState({ accDel: id });
        c.delTimer = this.later(() => {
          c.delTimer = null;
          this.setState((s) => (s.accDel === id ? { accDel: null } : null));
        }, CONFIRM_MS);
        return;
      }
      if (c.delTimer) this.cancelLater(c.delTimer);
      c.delTimer = null;
      this.setState({ accDel: null });
      const a = this.allAccounts().find((x) => x.id === id);
      if (!a) return;
      if (a.type === 'ms') {
        try {
          await bridgeOf(this).removeAccount(id);
        } catch (e) {
          toastOf(this)(errText(e), { kind: 'error', title: 'Аккаунт не удалён' });
          return;
        }
        this.setState((s) => {
          const msAccounts = s.msAccounts.filter((x) => x.id !== id);
          const accounts = !msAccounts.length && !s.accounts.length ? [PLAYER()] : s.accounts;
          return { msAccounts, accounts, accountId: nextChosen(allAccounts(msAccounts, accounts), s.accountId, id) };
        });
        toastOf(this)(a.name + ' — вход Microsoft удалён с этого компьютера.', { kind: 'info', title: 'Аккаунт удалён' });
      } else {
        this.setState((s) => removeOffline(s.accounts, s.msAccounts, s.accountId, id));
        toastOf(this)(a.name + ' удалён.', { kind: 'info', title: 'Аккаунт удалён' });
      }
    },
    openAddAccount() {
      this.setState({ accMenu: false, modal: 'choose', nick: '', nickSkin: idle(), msPhase: '', msErr: '' });
    },
    invalidateSignIn() {
      accCache(this).attempt += 1;
    },
    cancelMsLogin() {
      const c = accCache(this);
      c.attempt += 1;
      if (this.state.msPhase === 'starting' || this.state.msPhase === 'waiting') {
        const b = bridgeOf(this);
        if (b) Promise.resolve().then(() => b.msLoginCancel()).catch(() => {});
      }
      this.setState({ msPhase: '' });
    },
    accBack() {
      this.cancelMsLogin();
      this.setState({ modal: 'choose' });
    },
    accClose() {
      this.cancelMsLogin();
      this.setState({ modal: null, nickSkin: idle() });
    },
    // The sign-in hands the code in: the state has it only from the next render on.
    async copyCode(code = this.state.msCode) {
      try {
        await clipboardOf(this).writeText(code);
        this.setState({ msCopied: true });
      } catch {
        /* refused (no user gesture): the label keeps asking */
      }
    },
    async reopenLoginPage() {
      try {
        await bridgeOf(this).openLoginPage(this.state.msUri || DEVICE_PAGE);
      } catch (e) {
        toastOf(this)(errText(e), { kind: 'error', title: 'Браузер не открылся' });
      }
    },
    async startMsLogin() {
      const c = accCache(this);
      const my = ++c.attempt;
      const b = bridgeOf(this);
      this.setState({ modal: 'ms', msPhase: 'starting', msCode: '', msUri: '', msErr: '', msCopied: false });
      try {
        const code = await b.msLoginStart();
        if (my !== c.attempt) return;
        this.setState({ msPhase: 'waiting', msCode: code.userCode || '', msUri: code.verificationUri || '' });
        this.copyCode(code.userCode || '');
        if (my === c.attempt) Promise.resolve().then(() => b.openLoginPage(code.verificationUri || DEVICE_PAGE)).catch(() => {});
        const acc = await b.msLoginFinish();
        if (my !== c.attempt) return;
        const a = msAccount(acc);
        this.setState((s) => ({ msAccounts: [a, ...s.msAccounts.filter((x) => x.id !== a.id)], modal: null, msPhase: '' }));
        this.pickAccount(a.id);
        sound(this, 'done');
        toastOf(this)(`Лицензия подключена: ${a.name}. Онлайн-серверы и ваш скин доступны в игре.`, { kind: 'success', title: 'Вход выполнен' });
      } catch (e) {
        if (my !== c.attempt) return;
        this.setState({ msPhase: 'error', msErr: errText(e) });
      }
    },
    openOffline() {
      this.setState({ modal: 'offline' });
    },
    setNick(value) {
      const nick = String(value).slice(0, 16);
      this.setState({ nick });
      this.lookupNickSkin(nick);
    },
    lookupNickSkin(value) {
      const c = accCache(this);
      const nick = String(value).trim();
      if (c.lookupTimer) this.cancelLater(c.lookupTimer);
      c.lookupTimer = null;
      const my = ++c.lookup;
      if (!/^[A-Za-z0-9_]{3,16}$/.test(nick)) {
        this.setState({ nickSkin: idle() });
        return;
      }
      this.setState({ nickSkin: { nick, phase: 'loading', data: null } });
      c.lookupTimer = this.later(async () => {
        c.lookupTimer = null;
        let next;
        try {
          const data = await bridgeOf(this).resolveOfflineSkin(nick);
          next = data ? { nick, phase: 'found', data } : { nick, phase: 'none', data: null };
        } catch {
          next = { nick, phase: 'error', data: null };
        }
        if (my === c.lookup) this.setState({ nickSkin: next });
      }, LOOKUP_MS);
    },
    addOffline() {
      const nick = this.state.nick.trim();
      if (!nickState(nick, this.allAccounts()).ok) return;
      const env = this.__env;
      const now = env && env.now ? env.now() : Date.now();
      const acc = { id: 'a' + now, name: nick, type: 'offline', skin: 'hood' };
      const found = this.state.nickSkin.phase === 'found' && this.state.nickSkin.nick === nick ? this.state.nickSkin.data : null;
      const next = { accountId: acc.id, modal: null, nickSkin: idle(), nick: '' };
      if (found) {
        Object.assign(acc, { face: found.face, skinUrl: found.skin, slim: !!found.slim, skinFrom: found.source });
        Object.assign(next, { skinUrl: found.skin, skinKey: 'custom', slim: !!found.slim });
      }
      this.setState((s) => ({ ...next, accounts: [...s.accounts, acc] }));
    },
  },
  vals(self) {
    const s = self.state;
    const c = accCache(self);
    const f = c.fns;
    if (!f.toggle) {
      Object.assign(f, {
        toggle: () => self.toggleAccMenu(),
        add: () => self.openAddAccount(),
        back: () => self.accBack(),
        close: () => self.accClose(),
        startMs: () => self.startMsLogin(),
        offline: () => self.openOffline(),
        copy: () => self.copyCode(),
        reopen: () => self.reopenLoginPage(),
        nick: (e) => self.setNick(e.currentTarget.value),
        addOffline: () => self.addOffline(),
        stop: (e) => e.stopPropagation(),
      });
    }
    const list = self.allAccounts();
    const cur = self.currentAccount();
    const rows = list.map((a) => {
      const chosen = !!cur && a.id === cur.id;
      const armed = s.accDel === a.id;
      const key = `${chosen}|${armed}|${a.name}|${a.face ? a.face.length : 0}`;
      let rec = c.rows.get(a);
      if (!rec || rec.key !== key) {
        rec = {
          key, id: a.id, name: verbatim(a.name), chosen, ms: a.type === 'ms', off: a.type !== 'ms',
          badge: a.type === 'ms' ? 'Лицензия Microsoft' : 'OFFLINE',
          face: accountFace(a, 4),
          cls: chosen ? 'item is-active' : 'item',
          delLabel: 'Удалить аккаунт ' + verbatim(a.name),
          delText: armed ? 'Удалить?' : '',
          armed,
          delCls: armed ? 'acc-del is-confirm' : 'acc-del',
          pick: () => self.pickAccount(a.id),
          del: (e) => {
            e.stopPropagation();
            self.removeAccountClick(a.id);
          },
        };
        c.rows.set(a, rec);
      }
      return rec;
    });
    const ns = nickState(s.nick, list);
    const sk = s.nickSkin;
    const source = (d) => (d && d.source === 'elyby' ? 'Ely.by' : 'Mojang');
    let skinLine = 'Скин подтянется по нику из Mojang или Ely.by, если такой игрок есть.';
    let skinTone = 'grey';
    if (sk.phase === 'loading') skinLine = `Ищу скин «${verbatim(sk.nick)}»…`;
    else if (sk.phase === 'none') skinLine = 'Скина с таким ником нет — будет стандартный.';
    else if (sk.phase === 'error') skinLine = 'Скин сейчас не загрузился — будет стандартный.';
    else if (sk.phase === 'found') {
      skinLine = 'Скин найден: ' + source(sk.data) + ' · ' + (sk.data.slim ? 'Slim' : 'Classic');
      skinTone = 'green';
    }
    const host = hostOf(s.msUri || DEVICE_PAGE);
    const msOk = !s.integrations || s.integrations.microsoft !== false;
    const titles = { choose: 'Добавить аккаунт', ms: 'Вход Microsoft', offline: 'Автономный режим' };
    const foundFace = sk.phase === 'found' && sk.data && Array.isArray(sk.data.face) && sk.data.face.length === 64;
    return {
      accName: cur ? verbatim(cur.name) : 'Player',
      accFace: chipFace(s, cur),
      accIsMs: !!cur && cur.type === 'ms',
      accIsOff: !cur || cur.type !== 'ms',
      accExpanded: s.accMenu ? 'true' : 'false',
      accMenuOpen: !!s.accMenu,
      accHeading: 'Аккаунты · ' + list.length,
      accRows: rows,
      toggleAccMenu: f.toggle,
      openAddAccount: f.add,
      accModal: s.modal === 'choose' || s.modal === 'ms' || s.modal === 'offline',
      accTitle: titles[s.modal] || '',
      accStepChoose: s.modal === 'choose',
      accStepMs: s.modal === 'ms',
      accStepOffline: s.modal === 'offline',
      accNotFirst: s.modal === 'ms' || s.modal === 'offline',
      accBack: f.back,
      accClose: f.close,
      accStop: f.stop,
      msConfigured: msOk,
      startMsLogin: f.startMs,
      openOffline: f.offline,
      msStarting: s.msPhase === 'starting',
      msWaiting: s.msPhase === 'waiting',
      msError: s.msPhase === 'error',
      msCode: s.msCode,
      msHost: host,
      msCodeLabel: `Код ${s.msCode}, нажмите, чтобы скопировать`,
      msCopyText: s.msCopied ? 'Скопирован ✓' : 'Копировать код',
      msReopenText: 'Открыть ' + host,
      msErr: s.msErr,
      copyCode: f.copy,
      reopenLogin: f.reopen,
      nick: s.nick,
      nickShown: verbatim(s.nick.trim()) || 'Никнейм',
      onNick: f.nick,
      nickHint: ns.hint,
      nickHintStyle: TONES[ns.tone],
      nickDisabled: !ns.ok,
      nickSkinLine: skinLine,
      nickSkinStyle: TONES[skinTone],
      nickFace: foundFace ? accountFace({ face: sk.data.face }, 8) : accountFace({ skin: 'hood' }, 8),
      addOffline: f.addOffline,
    };
  },
};
