import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cleanAddress, serverList, distinctAddresses, litBars, barsLabel, statusView, describeLine, safeFavicon, plainMotd, limited } from '../../src/screens/servers/server-address.js';
import { verbatim as v } from '../../src/i18n/verbatim.js';

test('addresses typed into the dialog', () => {
  for (const [text, addr] of [
    ['  MINECRAFT://Play.Example.org:25566 ', 'Play.Example.org:25566'],
    ['[2001:db8::1]:25565', '[2001:db8::1]:25565'],
    ['[::1]', '[::1]'],
    ['192.168.1.20', '192.168.1.20'],
  ]) assert.deepEqual(cleanAddress(text), { addr }, text);
  for (const text of ['host:123456', 'my host', '', 'a/b', 'a:b:c', '[zz::1]', 'host:']) assert.equal(cleanAddress(text).error, 'Адрес вида play.example.org или 192.168.1.20:25565', text);
});

test('the merged list: own entries first, game servers not among them', () => {
  assert.deepEqual(serverList(null, []).map((s) => [s.id, s.addr, s.own]), [['s-hypixel', 'mc.hypixel.net', true]]);
  const list = serverList([{ id: 's1', name: 'Друзья', addr: 'Play.Example.org' }], [
    { name: 'Дубль', address: 'play.example.org', source: 'Fabric' },
    { name: 'Local', address: 'localhost:25570', source: 'Общая папка' },
    { name: 'Local 2', address: 'LOCALHOST:25570' },
  ]);
  assert.deepEqual(list.map((s) => [s.id, s.own]), [['s1', true], ['g:localhost:25570', false]]);
  assert.deepEqual(serverList([], []), []);
  assert.deepEqual(distinctAddresses(['A.org', 'b', 'a.ORG']), ['A.org', 'b']);
});

test('bars and status', () => {
  for (const [ms, n] of [[49, 4], [99, 3], [149, 2], [150, 1], [undefined, 0], [null, 0]]) assert.equal(litBars(ms), n, String(ms));
  assert.equal(barsLabel(99), 'Пинг 99 мс, 3 из 4 делений');
  assert.equal(barsLabel(undefined), 'Нет связи');
  assert.deepEqual(statusView(undefined), { label: 'Проверка…', color: 'grey', line: '' });
  assert.deepEqual(statusView({ pending: true, online: true }), { label: 'Проверка…', color: 'grey', line: 'пинг…' });
  const plural = (n, one, few, many) => (n % 10 === 1 && n % 100 !== 11 ? one : n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14) ? few : many);
  assert.deepEqual(statusView({ online: true, playersOnline: 1234, playersMax: 5000, latencyMs: 151 }, {}, (n) => n.toLocaleString('ru-RU'), plural), { label: 'Онлайн', color: 'amber', line: '1\u00a0234/5\u00a0000 игроков · 151 мс' });
  assert.deepEqual([1, 2, 21, 100].map((max) => statusView({ online: true, playersOnline: 0, playersMax: max }, {}, String, plural).line), ['0/1 игроков', '0/2 игроков', '0/21 игроков', '0/100 игроков']);
  assert.deepEqual(statusView({ online: true, latencyMs: 20 }), { label: 'Онлайн', color: 'green', line: '20 мс' });
  assert.deepEqual(statusView({ online: false, error: 'Соединение отклонено' }), { label: 'Недоступен', color: 'grey', line: 'Соединение отклонено' });
  assert.equal(statusView({ online: false }).line, 'нет ответа');
  assert.equal(describeLine({ online: true, motd: '§aПривет\n§lмир\nтретья' }, {}), v('Привет\nмир'));
  assert.equal(describeLine({ online: true, motd: '§r' }, {}), 'Без описания');
  assert.equal(describeLine(null, { own: false, source: 'Fabric 1.21.1' }), 'Из игры · ' + v('Fabric 1.21.1'));
  assert.equal(describeLine(null, { own: false, source: 'Общая папка .minecraft' }), 'Из игры · Общая папка .minecraft');
  assert.equal(describeLine(null, { own: true }), 'Добавлен в лаунчере');
  assert.equal(safeFavicon('data:image/png;base64,AAA'), 'data:image/png;base64,AAA');
  assert.equal(safeFavicon('data:image/svg+xml;base64,AAA'), '');
  assert.equal(plainMotd('<b>x</b>'), '<b>x</b>', 'markup stays text for the page to escape');
});

test('at most six pings at once', async () => {
  let now = 0;
  let peak = 0;
  await limited(Array.from({ length: 20 }, (_, i) => i), 6, async () => {
    peak = Math.max(peak, ++now);
    await new Promise((r) => setTimeout(r, 2));
    now--;
  });
  assert.equal(peak, 6);
});
