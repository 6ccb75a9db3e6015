// The page-load steps that come between the bridge and the mount: the drop veil with
// the drag-and-drop handling of the mode, the toast handed over across a reload, and
// Escape closing the dialog or menus on top.
// The bridge module itself follows the game events and configures the console and
// the reader when it loads.
import { createVeil, createDropRouter, installDrop } from './drop.js';
import { showAfterReload } from './after-reload.js';
import { installEscape } from './escape.js';

export function startPage({ doc, transport, bridge, toast, translate, session, setTimer = setTimeout, makeFile }) {
  const veil = createVeil(doc, translate);
  const callbacks = () => {
    const c = (bridge && bridge.callbacks) || {};
    return { modpack: c.modpackDrop || [], skin: c.skinDrop || [] };
  };
  const router = createDropRouter({
    veil,
    callbacks,
    readSkin: (path) => transport.invoke('read_skin_png', { path }),
    toast,
    makeFile: makeFile || ((bytes, name) => new File([bytes], name, { type: 'image/png' })),
  });
  const dropReady = installDrop({ mode: transport.mode, doc, listen: transport.listen, router });
  showAfterReload({ session, toast, setTimer });
  installEscape(doc);
  return { veil, router, dropReady };
}
