// The style variables that follow the state: the skin pictures and reduced motion.
import { cssImageUrl } from '../../pure/css-url.js';

function setVar(el, name, address) {
  if (!el || !el.style) return;
  const value = cssImageUrl(address);
  if (value) {
    if (el.style.getPropertyValue(name) !== value) el.style.setProperty(name, value);
  } else if (el.style.getPropertyValue(name) !== '') {
    el.style.removeProperty(name);
  }
}

export function applyVars(root, preview, state) {
  setVar(root, '--skin', state.skinUrl);
  setVar(preview, '--skinprev', state.pendingSkin);
  if (root && root.classList) root.classList.toggle('reduce', !(state.opts && state.opts.animations));
}
