// A file of the game folder as a player reads it in a message: relative to the game
// folder, and inside an install's folder after that install's name (never an absolute
// path or an install's internal id). No page, no bridge.
import { verbatim } from '../i18n/verbatim.js';

const slashes = (p) => String(p || '').replace(/\\/g, '/');

// `gameDir`: the game folder when known; `names`: instance id → the install's name as shown.
export function gamePlace(path, { gameDir = '', names = {} } = {}) {
  const p = slashes(path);
  const root = slashes(gameDir).replace(/\/+$/, '');
  let rel;
  if (root && p.startsWith(root + '/')) rel = p.slice(root.length + 1);
  else {
    const m = /\/((?:instances|backups)(?:\/.*)?)$/.exec(p);
    rel = m ? m[1] : p.split('/').pop();
  }
  const inst = /^instances\/([^/]+)\/(.+)$/.exec(rel);
  if (!inst) return verbatim(rel);
  const name = Object.hasOwn(names, inst[1]) ? names[inst[1]] : '';
  return (name ? '«' + name + '» · ' : '') + verbatim(inst[2]);
}

// The names of the installs of a version list, by instance id, as the screens show them.
export function installNames(list, nameOf) {
  const out = {};
  for (const e of list || []) if (e && e.id && e.onDisk !== false) out[e.id] = nameOf(e);
  return out;
}
