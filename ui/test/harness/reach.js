// Can a person reach every control? Each visible button, menu item and field of a scope is
// scrolled into view as a person would scroll to it, then the element the pointer would hit
// at its centre must be the control or inside it. Answers the misses, each naming what lies
// on top instead, so a failure reads as the fault.
export const CONTROLS = [
  'button', 'a[href]', 'input:not([type="hidden"])', 'select', 'textarea',
  '[role="menuitem"]', '[role="menuitemradio"]', '[role="option"]', '[role="switch"]', '[role="tab"]',
].join(', ');

// `scope` a selector (the open menu, the top dialog) or null for the whole page. A toast
// may lie over a control at rest (it leaves by itself) unless `toasts` is false.
export function unreachable(page, { scope = null, toasts = true } = {}) {
  return page.evaluate(
    ([sel, scopeSel, toastsPass]) => {
      const root = scopeSel ? document.querySelector(scopeSel) : document.body;
      if (!root) return [`no ${scopeSel}`];
      const name = (e) => {
        const cls = typeof e.className === 'string' && e.className.trim() ? '.' + e.className.trim().split(/\s+/).join('.') : '';
        const label = e.getAttribute('aria-label') || (e.textContent || '').trim().slice(0, 40);
        return `${e.tagName.toLowerCase()}${cls} «${label}»`;
      };
      const out = [];
      const all = [...root.querySelectorAll(sel)];
      if (root.matches && root.matches(sel)) all.unshift(root);
      for (const el of all) {
        // The transparent veil that closes menus is a control only in the gaps.
        if (el.matches('.menu-veil') || el.closest('[hidden], [aria-hidden="true"]')) continue;
        const cs = getComputedStyle(el);
        if (cs.display === 'none' || cs.visibility === 'hidden') continue;
        let r = el.getBoundingClientRect();
        if (r.width < 2 || r.height < 2) continue;
        el.scrollIntoView({ block: 'center', inline: 'nearest' });
        r = el.getBoundingClientRect();
        const x = r.left + r.width / 2;
        const y = r.top + r.height / 2;
        if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) {
          out.push(`${name(el)} lies outside the window at ${Math.round(x)},${Math.round(y)}`);
          continue;
        }
        const hit = document.elementFromPoint(x, y);
        if (hit && (hit === el || el.contains(hit))) continue;
        if (toastsPass && hit && hit.closest('#toasts')) continue;
        out.push(`${name(el)} at ${Math.round(x)},${Math.round(y)} lies under ${hit ? name(hit) : 'nothing'}`);
      }
      return out;
    },
    [CONTROLS, scope, toasts],
  );
}

// Scrolled sideways: a stray horizontal scroll bar in the scope (the content column, a dialog).
export function sideways(page, sel) {
  return page.$$eval(sel, (els) => els.filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => `${e.className}: ${e.scrollWidth} > ${e.clientWidth}`));
}

// The element's text when all of it is in the window and on top at its centre, else why not.
export async function seenWhole(loc) {
  await loc.waitFor();
  return loc.evaluate((e) => {
    const r = e.getBoundingClientRect();
    if (r.top < 0 || r.bottom > innerHeight || r.left < 0 || r.right > innerWidth) return `outside the window: ${JSON.stringify(r)}`;
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return hit && (hit === e || e.contains(hit)) ? e.textContent : `under ${hit && hit.className}`;
  });
}
