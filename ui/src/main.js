// Page start: the sheet (its font faces first), the document language, then the one template.
import template from 'virtual:ostrel/template';
import logicFiles from 'virtual:ostrel/logic';
import { mountTemplate } from './dc-runtime/index.js';
import { lang, translateText } from './i18n/index.js';
import { logicFrom } from './logic/index.js';
// Page load: the bridge (it also follows the game events and configures the console
// and the reader), then the drop veil and the after-reload toast, then the mount.
import { transport } from './bridge/transport.js';
import bridge from './bridge/bridge.js';
import { toast } from './panels/toasts.js';
import { startPage } from './pure/page-start.js';
import { softwarePaint } from './pure/paint.js';

import.meta.glob('./styles/file/*.css', { eager: true });

document.documentElement.lang = lang();
if (softwarePaint()) document.documentElement.dataset.paint = 'software';

function sessionStore() {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

startPage({ doc: document, transport, bridge, toast, translate: translateText, session: sessionStore() });

// The document paints its dark root first and the interface mounts just after, so a
// slow engine never holds the window's first frame behind the whole first render.
// A page that gets no frames (a hidden window) mounts on the timer.
let mounted = false;
function mount() {
  if (mounted) return;
  mounted = true;
  mountTemplate({
    template,
    defineLogic: logicFrom(logicFiles),
    container: document.getElementById('app'),
    props: { accent: '#2A8040' },
  });
  // The start-up benchmark's mark: the second animation frame after the mount is the
  // first one drawn with the interface in it. Start-up requests never hold it back.
  if (transport.mode === 'shell') {
    requestAnimationFrame(() =>
      requestAnimationFrame(() => transport.invoke('shell:mark', { name: 'first-frame' }).catch(() => {})),
    );
  }
}
// Without a GPU the background picture follows the interface (the page blurs it).
// Each blurred copy leaves its original decoded in the engine's memory cache (the
// stock picture alone is 15 MB): once the copy is shown, the window may drop it.
// The window keeps only the first of each mark.
if (transport.mode === 'shell')
  document.addEventListener('ostrel:picture', () =>
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        transport.invoke('shell:mark', { name: 'first-picture' }).catch(() => {});
        transport.invoke('shell:release-cached', {}).catch(() => {});
      }),
    ),
  );
requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(mount, 0)));
setTimeout(mount, 250);
