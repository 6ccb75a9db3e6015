// Server list rules: addresses typed by the user, the merged list, ping bars and status.
import { lang } from '../../i18n/index.js';
import { verbatim } from '../../i18n/verbatim.js';

export const EXAMPLE_HOST = 'play.example.org';
export const ADDR_EXAMPLES = EXAMPLE_HOST + ' или 192.168.1.20:25565';
// The back end's name for the game folder's own servers.dat, beside the instances'
// names (which are the player's, shown as they are).
export const SHARED_SOURCE = 'Общая папка .minecraft';

export const BUILT_IN = [{ id: 's-hypixel', name: 'Hypixel', addr: 'mc.hypixel.net' }];
export const TINTS = ['#8FD3A8', '#9CC9F0', '#E09A5B', '#B9A6F2', '#F2C27A'];
export const PING_LIMIT = 6;

const ADDRESS = /^(?:[^\s/:[\]]+|\[[0-9a-fA-F:]+\])(?::\d{1,5})?$/;

// {addr} when usable, else {error}.
export function cleanAddress(text) {
  const addr = String(text || '').trim().replace(/^minecraft:\/\//i, '');
  if (!ADDRESS.test(addr)) return { error: 'Адрес вида ' + ADDR_EXAMPLES };
  return { addr };
}

export const sameAddr = (a, b) => String(a).toLowerCase() === String(b).toLowerCase();

export function serverList(myServers, gameServers) {
  const mine = (myServers ?? BUILT_IN).map((s) => ({ ...s, own: true }));
  const seen = new Set(mine.map((s) => s.addr.toLowerCase()));
  const game = [];
  for (const g of gameServers || []) {
    const k = String(g.address || '').toLowerCase();
    if (!k || seen.has(k)) continue;
    seen.add(k);
    game.push({ id: 'g:' + g.address, name: g.name || g.address, addr: g.address, icon: g.icon || '', source: g.source || '', own: false });
  }
  return mine.concat(game);
}

// Distinct addresses in order, first written form kept.
export function distinctAddresses(list) {
  const out = [];
  const seen = new Set();
  for (const a of list) {
    const k = String(a).toLowerCase();
    if (!seen.has(k)) seen.add(k) && out.push(a);
  }
  return out;
}

export function litBars(latency) {
  if (latency === undefined || latency === null || !(latency >= 0)) return 0;
  if (latency < 50) return 4;
  if (latency < 100) return 3;
  if (latency < 150) return 2;
  return 1;
}
export const BAR_HEIGHTS = [6, 9, 12, 15];

export function barsLabel(latency) {
  const n = litBars(latency);
  return n ? 'Пинг ' + latency + ' мс, ' + n + ' из 4 делений' : 'Нет связи';
}

// Only a PNG data address is used as a picture.
export const safeFavicon = (v) => (typeof v === 'string' && v.startsWith('data:image/png;base64,') ? v : '');

// "§" formatting codes dropped; at most two lines.
export function plainMotd(text) {
  return String(text || '')
    .replace(/§./gs, '')
    .split(/\r?\n/)
    .slice(0, 2)
    .join('\n')
    .trim();
}

// The status part of a card: {label, color, line}.
// plural: the page's count helper, for the players.
export function statusView(st, server, fmtNum = String, plural) {
  if (!st || st.pending) return { label: 'Проверка…', color: 'grey', line: st?.pending ? 'пинг…' : '' };
  if (st.online) {
    const parts = [];
    // "0/42 игроков" reads as a column of players in Russian, whatever the numbers;
    // English counts the places: "1/1 player", "0/42 players".
    const max = st.playersMax ?? 0;
    const noun = lang() === 'en' && plural ? plural(max, 'игрок', 'игроков', 'игроков') : 'игроков';
    if (Number.isFinite(st.playersOnline)) parts.push(fmtNum(st.playersOnline) + '/' + fmtNum(max) + ' ' + noun);
    if (Number.isFinite(st.latencyMs)) parts.push(st.latencyMs + ' мс');
    return { label: 'Онлайн', color: st.latencyMs >= 150 ? 'amber' : 'green', line: parts.join(' · ') };
  }
  return { label: 'Недоступен', color: 'grey', line: st.error || 'нет ответа' };
}

export function describeLine(st, server) {
  if (st && st.online) return verbatim(plainMotd(st.motd)) || 'Без описания';
  if (!server.own && server.source) return 'Из игры · ' + (server.source === SHARED_SOURCE ? server.source : verbatim(server.source));
  return 'Добавлен в лаунчере';
}

// Runs fn over the items with at most `limit` at once.
export async function limited(items, limit, fn) {
  let i = 0;
  const worker = async () => {
    while (i < items.length) {
      const item = items[i++];
      await fn(item);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
}
