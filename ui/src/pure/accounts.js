// Accounts without the page: the shown list, nickname rules, removal and the faces.
import { BUILTIN_SKINS } from './skin-texture.js';

export const PLAYER = () => ({ id: 'o1', name: 'Player', type: 'offline', skin: 'hood' });
export const FACE_SIZES = [4, 5, 8, 10];

export function allAccounts(msAccounts, accounts) {
  return [...(msAccounts || []), ...(accounts || [])];
}

export function chosenAccount(list, accountId) {
  return list.find((a) => a.id === accountId) || list[0] || null;
}

export const NICK_RE = /^[A-Za-z0-9_]{3,16}$/;

export function nickState(nick, list) {
  const n = String(nick || '').trim();
  if (n === '') return { ok: false, hint: '3–16 символов: латинские буквы, цифры и _', tone: 'grey' };
  if (!NICK_RE.test(n)) return { ok: false, hint: 'Только латиница, цифры и _, от 3 до 16 символов', tone: 'red' };
  const low = n.toLowerCase();
  if (list.some((a) => String(a.name).toLowerCase() === low)) return { ok: false, hint: 'Такой никнейм уже добавлен', tone: 'red' };
  return { ok: true, hint: 'Никнейм подходит', tone: 'green' };
}

// The offline list and the chosen id after removing `id` (an offline account).
export function removeOffline(accounts, msAccounts, accountId, id) {
  let rest = (accounts || []).filter((a) => a.id !== id);
  if (!rest.length && !(msAccounts || []).length) rest = [PLAYER()];
  return { accounts: rest, accountId: nextChosen(allAccounts(msAccounts, rest), accountId, id) };
}

export function nextChosen(list, accountId, removedId) {
  if (accountId !== removedId && list.some((a) => a.id === accountId)) return accountId;
  return list.length ? list[0].id : 'o1';
}

// A summary of list_accounts as the interface keeps it.
export const msAccount = (a) => ({ id: a.id, name: a.name, type: 'ms', face: a.face, skinUrl: a.skin || '', slim: !!a.slim });

export function builtinFace(key) {
  const def = BUILTIN_SKINS[Object.hasOwn(BUILTIN_SKINS, key) ? key : 'night'];
  return def.rows.split(' ').flatMap((row) => [...row].map((l) => def.palette[l]));
}

// One square of one pixel's size; the other 63 pixels are its shadows. Built once per
// colour list and size: a face appears in every menu row and card.
const faceCache = new Map();
export function faceStyle(colours, z) {
  const key = colours.join(',') + '|' + z;
  let st = faceCache.get(key);
  if (!st) {
    const shadows = [];
    for (let i = 1; i < 64; i++) shadows.push(`${(i % 8) * z}px ${Math.floor(i / 8) * z}px 0 0 ${colours[i]}`);
    st = {
      width: z + 'px',
      height: z + 'px',
      background: colours[0],
      boxShadow: shadows.join(','),
      marginRight: 7 * z + 'px',
      marginBottom: 7 * z + 'px',
      flex: 'none',
    };
    faceCache.set(key, st);
  }
  return st;
}

export const head = (key, z) => faceStyle(builtinFace(key), z);
export const faceHead = (colours, z) => faceStyle(colours, z);

export function accountFace(account, z) {
  if (account && Array.isArray(account.face) && account.face.length === 64) return faceHead(account.face, z);
  return head(account && account.skin ? account.skin : 'hood', z);
}

// "https://www.microsoft.com/link" → "microsoft.com/link"
export function hostOf(uri) {
  return String(uri || '').replace(/^[a-z][a-z0-9+.-]*:\/\//i, '').replace(/^www\./i, '').replace(/\/$/, '');
}

export const DEVICE_PAGE = 'https://www.microsoft.com/link';
