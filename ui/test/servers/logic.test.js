// The servers screen's logic over a recording bridge: pings per lower-cased address
// where only the newest answer lands, at most six at once, and the dialog.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { screen, toastPage, toastsOf } from '../harness/screen-fakes.js';
import servers from '../../src/screens/servers/servers.js';

let page;
before(() => {
  page = toastPage();
});
after(() => page.close());

const alpha = { id: 'alpha', install: 'Alpha', name: 'Fabric 1.20.1' };

test('an older ping answer never overwrites a newer one of the same address', async () => {
  const asked = [];
  const { self } = screen([servers], { entry: alpha, answers: { pingServer: (a) => new Promise((ok) => asked.push({ a, ok })) }, state: { tab: 'servers' } });
  const first = self.pingAll(['Play.Example.org']);
  const second = self.pingAll(['play.example.ORG']);
  assert.deepEqual(self.state.serverStatus['play.example.org'], { pending: true });
  asked[1].ok({ online: true, latencyMs: 20, playersOnline: 3, playersMax: 10 });
  await second;
  asked[0].ok({ online: false, error: 'Время ожидания истекло' });
  await first;
  const st = self.state.serverStatus['play.example.org'];
  assert.deepEqual([st.online, st.latencyMs, st.pending], [true, 20, undefined]);
  const card = servers.vals({ ...self, state: { ...self.state, myServers: [{ id: 's1', name: 'P', addr: 'PLAY.example.org' }] } }).srvCards[0];
  assert.deepEqual([card.status, card.line, card.barsLabel], ['Онлайн', '3/10 игроков · 20 мс', 'Пинг 20 мс, 4 из 4 делений']);
});

test('a refresh pings every distinct address, never more than six at once, a failure as offline', async () => {
  let now = 0;
  let peak = 0;
  const pingServer = async (a) => {
    peak = Math.max(peak, ++now);
    await new Promise((r) => setTimeout(r, 2));
    now--;
    if (a === 'down.example.org') throw new Error('Соединение отклонено');
    return { online: true, latencyMs: 160 };
  };
  const game = Array.from({ length: 14 }, (_, i) => ({ name: 'G' + i, address: `g${i}.example.org` }));
  const { self, named } = screen([servers], { entry: alpha, answers: { pingServer, savedServers: [...game, { name: 'dup', address: 'G0.EXAMPLE.ORG' }] }, state: { tab: 'servers', myServers: [{ id: 's1', name: 'Down', addr: 'down.example.org' }] } });
  await self.refreshServers();
  // The pings go on after the refresh returns.
  while (Object.values(self.state.serverStatus).some((x) => x.pending)) await new Promise((r) => setTimeout(r, 5));
  assert.equal(peak, 6);
  assert.deepEqual(named('pingServer').map((c) => c[1]).sort(), ['down.example.org', ...game.map((g) => g.address)].sort());
  const cards = servers.vals(self).srvCards;
  assert.deepEqual([cards[0].status, cards[0].line, cards[0].connectOff, cards[0].barsLabel], ['Недоступен', 'Соединение отклонено', true, 'Нет связи']);
  assert.deepEqual([cards[1].status, cards[1].statusStyle, cards[1].connectOff], ['Онлайн', 'color: #F0B95A', false]);
});

test('the dialog: the prefix dropped, a duplicate in other case refused, bad addresses named, direct connect launches', () => {
  const { self, named } = screen([servers], { entry: alpha, answers: { pingServer: { online: false } }, state: { tab: 'servers', myServers: null } });
  const launched = [];
  self.launch = (addr) => launched.push(addr);
  const save = (mode, addr, name = '') => {
    self.setState({ srvModal: { mode, name, addr, err: '' } });
    self.saveServerModal();
    return self.state.srvModal && self.state.srvModal.err;
  };
  assert.equal(save('add', '  MINECRAFT://Play.Example.org:25566 '), null);
  assert.deepEqual(self.state.myServers.map((s) => [s.name, s.addr]), [['Hypixel', 'mc.hypixel.net'], ['Play.Example.org:25566', 'Play.Example.org:25566']]);
  assert.deepEqual(named('pingServer').map((c) => c[1]), ['Play.Example.org:25566']);
  for (const [addr, err] of [
    ['play.example.ORG:25566', 'Этот сервер уже в списке'],
    ['MC.HYPIXEL.NET', 'Этот сервер уже в списке'],
    ['host:123456', 'Адрес вида play.example.org или 192.168.1.20:25565'],
    ['my host', 'Адрес вида play.example.org или 192.168.1.20:25565'],
  ]) assert.equal(save('add', addr), err, addr);
  assert.equal(save('add', '[2001:db8::1]:25565', 'Шесть'), null);
  assert.equal(self.state.myServers.length, 3);
  assert.equal(save('direct', 'minecraft://[::1]:25570'), null);
  assert.deepEqual(launched, ['[::1]:25570']);
  assert.equal(toastsOf(page).at(-1).text, '«Alpha» (Fabric 1.20.1) запустится и сразу подключится к [::1]:25570.');
});

test('removing an own entry takes a second click; the built-in one can go too', () => {
  const { self, runLater } = screen([servers], { entry: alpha, state: { tab: 'servers', myServers: null } });
  self.removeServer('s-hypixel');
  assert.equal(servers.vals(self).srvCards[0].delText, 'Удалить?');
  runLater(3500);
  self.removeServer('s-hypixel');
  assert.equal(self.state.myServers, null);
  self.removeServer('s-hypixel');
  assert.deepEqual(self.state.myServers, []);
  assert.equal(servers.vals(self).srvEmpty, true);
});

test('connecting while the install\'s game runs promises no start: the launch alone answers, with its refusal', () => {
  for (const [running, titles] of [[{}, ['Подключение к серверу']], [{ alpha: true }, []]]) {
    for (const t of toastsOf(page)) t.el.remove();
    const { self } = screen([servers], { entry: alpha, state: { tab: 'servers', running } });
    const launched = [];
    self.launch = (addr) => launched.push(addr);
    self.connectServer('mc.example.org');
    assert.deepEqual(launched, ['mc.example.org']);
    assert.deepEqual(toastsOf(page).map((x) => x.title), titles);
  }
});
