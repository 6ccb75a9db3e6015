// The servers screen: the user's list with the game's saved servers, pings, connecting
// and the add / direct-connect dialog.
import { toast } from '../../panels/toasts.js';
import { dateLocale, plural } from '../../i18n/index.js';
import {
  ADDR_EXAMPLES, BAR_HEIGHTS, BUILT_IN, EXAMPLE_HOST, PING_LIMIT, TINTS, barsLabel, cleanAddress, describeLine, distinctAddresses, limited, litBars,
  safeFavicon, sameAddr, serverList, statusView,
} from './server-address.js';
import { numberFormat } from '../../i18n/formats.js';
import { bridgeOf, patch } from '../../logic/index.js';
import { errorText } from '../../bridge/transport.js';
import { verbatim } from '../../i18n/verbatim.js';
import { installName } from '../../pure/versions.js';

export const REMOVE_MS = 3500;
// servers.dat keeps the picture as bare base64 of a PNG.
const savedIcon = (v) => (!v ? '' : v.startsWith('data:') ? safeFavicon(v) : /^[A-Za-z0-9+/=]+$/.test(v) ? 'data:image/png;base64,' + v : '');
const COLORS = { green: '#5BD07A', amber: '#F0B95A', grey: '#8A94A3' };

export default {
  fields: ['__pingSeq'],
  uses: { app: ['later'], play: ['currentEntry', 'launch'] },
  state: () => ({ gameServers: [], serverStatus: {}, srvModal: null, srvDel: '' }),
  methods: {
    async refreshServers() {
      const b = bridgeOf(this);
      if (!b) return;
      let game = [];
      try {
        game = (await b.savedServers()) || [];
      } catch {
        game = [];
      }
      this.setState({ gameServers: game });
      const mine = (this.state.myServers ?? BUILT_IN).map((x) => x.addr);
      this.pingAll(distinctAddresses([...mine, ...game.map((g) => g.address)]));
    },
    async pingAll(addrs) {
      const b = bridgeOf(this);
      if (!b || !addrs.length) return;
      this.__pingSeq = this.__pingSeq || {};
      const seq = {};
      for (const a of addrs) {
        const k = a.toLowerCase();
        seq[k] = this.__pingSeq[k] = (this.__pingSeq[k] || 0) + 1;
      }
      patch(this, 'serverStatus', (cur) => {
        const st = { ...cur };
        for (const k of Object.keys(seq)) st[k] = { ...(st[k] || {}), pending: true };
        return st;
      });
      await limited(addrs, PING_LIMIT, async (a) => {
        const k = a.toLowerCase();
        let r;
        try {
          r = await b.pingServer(a);
        } catch (e) {
          r = { online: false, error: errorText(e) };
        }
        // An older ping of this address must not overwrite a newer one.
        if (this.__pingSeq[k] !== seq[k]) return;
        patch(this, 'serverStatus', { [k]: { ...r, at: Date.now() } });
      });
    },
    connectServer(addr) {
      const e = this.currentEntry?.();
      if (!e) return;
      // A running install is refused by the launch itself; no promise of a start before it.
      if (!(this.state.running && this.state.running[e.id]) && !this.state.launching) {
        toast(`«${installName(e)}» (${e.name}) запустится и сразу подключится к ${verbatim(addr)}.`, { kind: 'info', title: 'Подключение к серверу', timeout: 5000 });
      }
      this.launch(addr);
    },
    openSrvModal(mode) {
      this.setState({ srvModal: { mode, name: '', addr: '', err: '' } });
    },
    saveServerModal() {
      const m = this.state.srvModal;
      if (!m) return;
      const c = cleanAddress(m.addr);
      if (c.error) return patch(this, 'srvModal', { err: c.error });
      if (m.mode === 'direct') {
        this.setState({ srvModal: null });
        return this.connectServer(c.addr);
      }
      const list = this.state.myServers ?? BUILT_IN;
      if (list.some((x) => sameAddr(x.addr, c.addr))) return patch(this, 'srvModal', { err: 'Этот сервер уже в списке' });
      const name = String(m.name || '').trim().slice(0, 40) || c.addr;
      const added = { id: 's' + Date.now(), name, addr: c.addr };
      this.setState((st) => ({ myServers: [...(st.myServers ?? BUILT_IN), added], srvModal: null }));
      this.pingAll([c.addr]);
    },
    removeServer(id) {
      if (this.state.srvDel !== id) {
        this.setState({ srvDel: id });
        this.later?.(() => this.setState((st) => (st.srvDel === id ? { srvDel: '' } : null)), REMOVE_MS);
        return;
      }
      this.setState((st) => ({ myServers: (st.myServers ?? BUILT_IN).filter((x) => x.id !== id), srvDel: '' }));
    },
  },
  vals(self) {
    const s = self.state;
    const m = s.srvModal || { mode: 'add', name: '', addr: '', err: '' };
    const e = s.srvModal && self.currentEntry ? self.currentEntry() : null;
    const out = { tab_servers: s.tab === 'servers', srvModalShow: !!s.srvModal };
    {
      Object.assign(out, {
        srvAdd: m.mode === 'add',
        srvTitle: m.mode === 'add' ? 'Добавить сервер' : 'Прямое подключение',
        srvSub: m.mode === 'add' ? 'Сервер появится в списке с пингом и онлайном' : `Игра «${installName(e)}» запустится и сразу подключится`,
        srvName: m.name,
        srvAddr: m.addr,
        srvErr: m.err,
        srvHasErr: !!m.err,
        srvPlaceholder: `Например: ${EXAMPLE_HOST} или 192.168.1.20:25565`,
        srvOk: m.mode === 'add' ? 'Добавить' : 'Подключиться',
        onSrvName: (ev) => patch(self, 'srvModal', { name: ev.currentTarget.value.slice(0, 40), err: '' }),
        onSrvAddr: (ev) => patch(self, 'srvModal', { addr: ev.currentTarget.value, err: '' }),
        onSrvKey: (ev) => ev.key === 'Enter' && self.saveServerModal(),
        srvStop: (ev) => ev.stopPropagation(),
        srvCancel: () => self.setState({ srvModal: null }),
        srvSave: () => self.saveServerModal(),
      });
    }
    const list = s.tab === 'servers' ? serverList(s.myServers, s.gameServers) : [];
    const fmt = (n) => numberFormat(dateLocale()).format(Number(n));
    const anyPending = Object.values(s.serverStatus).some((x) => x && x.pending);
    const cards = list.map((srv, i) => {
      const st = s.serverStatus[srv.addr.toLowerCase()];
      const view = statusView(st, srv, fmt, plural);
      const online = !!(st && st.online && !st.pending);
      const lat = online ? st.latencyMs : undefined;
      const lit = litBars(lat);
      const icon = safeFavicon(st && st.favicon) || savedIcon(srv.icon);
      const armed = s.srvDel === srv.id;
      return {
        id: srv.id,
        name: verbatim(srv.name),
        addr: verbatim(srv.addr),
        icon,
        tint: `color: ${TINTS[i % TINTS.length]}`,
        chip: online && st.version ? verbatim(st.version) : srv.own ? 'в лаунчере' : 'из игры',
        desc: describeLine(online ? st : null, srv),
        bars: BAR_HEIGHTS.map((h, j) => ({ style: `height: ${h}px; background: ${j < lit ? '#2ecc71; box-shadow: 0 0 6px rgba(46, 204, 113, 0.7)' : 'rgba(255, 255, 255, 0.16)'}` })),
        barsLabel: barsLabel(lat),
        status: view.label,
        statusStyle: `color: ${COLORS[view.color]}`,
        dotStyle: `background: ${COLORS[view.color]}`,
        line: view.line,
        own: srv.own,
        delLabel: `Убрать ${verbatim(srv.name)} из списка`,
        delCls: 'srv-del' + (armed ? ' is-confirm' : ''),
        delText: armed ? 'Удалить?' : '',
        armed,
        remove: () => self.removeServer(srv.id),
        connectOff: !online,
        connect: () => self.connectServer(srv.addr),
      };
    });
    return Object.assign(out, {
      srvCards: cards,
      srvEmpty: !cards.length,
      srvRefreshLabel: anyPending ? 'Проверяю…' : 'Обновить список',
      srvRefresh: () => self.refreshServers(),
      srvOpenAdd: () => self.openSrvModal('add'),
      srvOpenDirect: () => self.openSrvModal('direct'),
      srvExamples: ADDR_EXAMPLES,
    });
  },
};
