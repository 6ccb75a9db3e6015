// Escape closes what is on top: the last open modal dialog through its own close
// button (marked data-dismiss; a dialog without an enabled one stays, as while it
// works), else the open menus through their veil. Panels that handle Escape
// themselves (the console, the reader) stop it first.
export function dismissTop(doc) {
  // Closed dialogs leave the document, so every one found is open.
  const dialogs = doc.querySelectorAll('[role="dialog"][aria-modal="true"]');
  if (dialogs.length) {
    const close = dialogs[dialogs.length - 1].querySelector('[data-dismiss]:not([disabled])');
    if (!close) return false;
    close.click();
    return true;
  }
  const veil = doc.querySelector('button.menu-veil');
  if (!veil) return false;
  veil.click();
  return true;
}

export function installEscape(doc) {
  const onKey = (e) => {
    if (e.key !== 'Escape' || e.defaultPrevented || e.isComposing) return;
    if (dismissTop(doc)) e.preventDefault();
  };
  doc.addEventListener('keydown', onKey);
  return () => doc.removeEventListener('keydown', onKey);
}
