// A toast handed over across a reload (a language switch, an applied update): read once,
// removed at once, shown when the new page has settled.

export const AFTER_RELOAD_KEY = 'ostrel.afterReload';
export const AFTER_RELOAD_DELAY = 600;

export function takeAfterReload(session) {
  let text = null;
  try {
    text = session.getItem(AFTER_RELOAD_KEY);
    session.removeItem(AFTER_RELOAD_KEY);
  } catch {
    return null;
  }
  if (text === null) return null;
  try {
    const rec = JSON.parse(text);
    if (rec === null || typeof rec !== 'object' || Array.isArray(rec)) return null;
    const message = typeof rec.message === 'string' ? rec.message : String(rec.message ?? '');
    const opts = rec.opts !== null && typeof rec.opts === 'object' && !Array.isArray(rec.opts) ? rec.opts : undefined;
    return { message, opts };
  } catch {
    return null;
  }
}

export function showAfterReload({ session, toast, setTimer = setTimeout }) {
  const rec = takeAfterReload(session);
  if (!rec) return false;
  setTimer(() => toast(rec.message, rec.opts), AFTER_RELOAD_DELAY);
  return true;
}
