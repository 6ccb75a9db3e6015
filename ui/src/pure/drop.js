// Files dropped on the window: a modpack becomes an install, a PNG becomes the pending
// skin, anything else is refused with a note. In the shell (and on the loopback server)
// the paths come from the shell's own drop events; in a plain browser only the page's
// drag events exist and they carry File objects, never paths. The page never builds a
// path to read: the only path it hands to `read_skin_png` is one the shell dropped.
import { outlineIcon } from '../panels/toasts.js';

export const VEIL_LOOKS = {
  mrpack: { title: 'Отпустите, чтобы импортировать сборку', text: 'Файл Modrinth .mrpack станет новой установкой' },
  png: { title: 'Отпустите, чтобы сменить скин', text: 'PNG 64×64 или 64×32 откроется в «Управлении скином»' },
  other: { title: 'Этот файл не подойдёт', text: 'Поддерживаются только сборки .mrpack и скины .png' },
  any: { title: 'Отпустите файл', text: 'Сборка .mrpack или скин .png' },
};

export const REFUSED_TITLE = 'Этот файл не подойдёт';
export const REFUSED_TEXT = 'Поддерживаются только сборки .mrpack и скины .png.';
export const SKIN_FAILED_TITLE = 'Скин не прочитался';

// Letters and digits after the last dot at the very end, lower-cased; '' for none.
export function extensionOf(name) {
  const m = /\.([\p{L}\p{N}]+)$/u.exec(String(name ?? ''));
  return m ? m[1].toLowerCase() : '';
}

export function baseName(path) {
  const s = String(path ?? '');
  return s.slice(Math.max(s.lastIndexOf('/'), s.lastIndexOf('\\')) + 1);
}

export function shellLook(paths) {
  const ext = (paths || []).map(extensionOf);
  if (ext.includes('mrpack')) return 'mrpack';
  if (ext.includes('png')) return 'png';
  return 'other';
}

// In a browser drag only the items' types are known, not their names.
export function demoLook(types) {
  return (types || []).includes('image/png') ? 'png' : 'any';
}

// What a drop means: the first modpack wins over any picture.
export function routeDrop(items, nameOf = (x) => x) {
  const list = items || [];
  const mrpack = list.find((x) => extensionOf(nameOf(x)) === 'mrpack');
  if (mrpack !== undefined) return { kind: 'mrpack', item: mrpack };
  const png = list.find((x) => extensionOf(nameOf(x)) === 'png');
  if (png !== undefined) return { kind: 'png', item: png };
  return list.length ? { kind: 'other' } : { kind: 'none' };
}

const errorText = (e) => (typeof e === 'string' ? e : e && typeof e.message === 'string' ? e.message : String(e));

// The veil: built once with plain elements, hidden until a drag comes in.
export function createVeil(doc, translate = (t) => t) {
  const veil = doc.createElement('div');
  veil.className = 'drop-veil';
  veil.hidden = true;
  const card = doc.createElement('div');
  card.className = 'drop-card';
  const svg = outlineIcon(doc, ['M12 3v13m0 0l-5-5m5 5l5-5M5 20h14']);
  svg.setAttribute('width', '34');
  svg.setAttribute('height', '34');
  const title = doc.createElement('b');
  const text = doc.createElement('small');
  card.append(svg, title, text);
  veil.appendChild(card);
  doc.body.appendChild(veil);
  let look = null;
  return {
    element: veil,
    get look() {
      return veil.hidden ? null : look;
    },
    show(next) {
      if (look !== next) {
        look = next;
        title.textContent = translate(VEIL_LOOKS[next].title);
        text.textContent = translate(VEIL_LOOKS[next].text);
        card.classList.toggle('is-bad', next === 'other');
      }
      veil.hidden = false;
    },
    hide() {
      veil.hidden = true;
    },
  };
}

// deps: {veil, callbacks() -> {modpack: [fn], skin: [fn]}, readSkin(path) -> Promise of bytes,
// toast(message, opts), makeFile(bytes, name)}
export function createDropRouter(deps) {
  const call = (list, arg) => {
    for (const cb of list) {
      try {
        cb(arg);
      } catch (e) {
        console.error('[ostrel] drop:', e);
      }
    }
  };
  const refuse = () => deps.toast(REFUSED_TEXT, { kind: 'info', title: REFUSED_TITLE });

  return {
    // The shell's `shell:drop` event {phase, paths}.
    async shellEvent(payload) {
      const phase = payload && payload.phase;
      const paths = (payload && Array.isArray(payload.paths) ? payload.paths : []).filter((p) => typeof p === 'string');
      if (phase === 'enter') {
        deps.veil.show(shellLook(paths));
        return;
      }
      if (phase === 'leave') {
        deps.veil.hide();
        return;
      }
      if (phase !== 'drop') return;
      deps.veil.hide();
      const route = routeDrop(paths);
      const cbs = deps.callbacks();
      if (route.kind === 'mrpack') {
        // A drop can come before the logic has registered: nobody to hand it to.
        call(cbs.modpack, route.item);
      } else if (route.kind === 'png') {
        if (!cbs.skin.length) return;
        let bytes;
        try {
          bytes = await deps.readSkin(route.item);
        } catch (e) {
          deps.toast(errorText(e), { kind: 'error', title: SKIN_FAILED_TITLE });
          return;
        }
        call(deps.callbacks().skin, deps.makeFile(bytes, baseName(route.item)));
      } else if (route.kind === 'other') {
        refuse();
      }
    },

    // Page drag events in a plain browser. `count` balances the enter and leave
    // events that every child element fires.
    count: 0,
    dragEnter(e) {
      const dt = e.dataTransfer;
      if (!dt || !Array.from(dt.types || []).includes('Files')) return;
      this.count++;
      deps.veil.show(demoLook(Array.from(dt.items || []).map((i) => i.type)));
    },
    dragLeave() {
      this.count = Math.max(0, this.count - 1);
      if (this.count === 0) deps.veil.hide();
    },
    dragOver(e) {
      if (deps.veil.look === null) return;
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
    },
    drop(e) {
      this.count = 0;
      deps.veil.hide();
      if (e.defaultPrevented || !e.dataTransfer) return;
      e.preventDefault();
      const files = Array.from(e.dataTransfer.files || []);
      const route = routeDrop(files, (f) => f.name);
      const cbs = deps.callbacks();
      if (route.kind === 'mrpack') call(cbs.modpack, route.item.name);
      else if (route.kind === 'png') call(cbs.skin, route.item);
      else if (route.kind === 'other') refuse();
    },
  };
}

// Installs the handling of the mode. listen(event, cb) is the transport's.
export function installDrop({ mode, doc, listen, router }) {
  if (mode === 'demo') {
    const on = (type, fn) => doc.addEventListener(type, fn);
    on('dragenter', (e) => router.dragEnter(e));
    on('dragleave', (e) => router.dragLeave(e));
    on('dragover', (e) => router.dragOver(e));
    on('drop', (e) => router.drop(e));
    return Promise.resolve();
  }
  return Promise.resolve(listen('shell:drop', (p) => router.shellEvent(p))).catch((e) =>
    console.error('[ostrel] shell:drop:', e),
  );
}
