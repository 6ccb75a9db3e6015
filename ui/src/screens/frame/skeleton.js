// The window frame's own values: the three title bar buttons.
import { lang } from '../../i18n/index.js';

// Until the bridge is on the page, the buttons speak to the shell directly:
// the window's script interface, or the loopback server named by the page.
function windowOp(op) {
  const bridge = globalThis.OstrelBridge;
  const named = { minimize: 'minimize', toggle_maximize: 'toggleMaximize', close: 'close' }[op];
  if (bridge && typeof bridge[named] === 'function') return bridge[named]();
  const shell = globalThis.__OSTREL__;
  if (shell) return shell.invoke('shell:window', { op }).catch(() => {});
  const meta = globalThis.document && document.querySelector('meta[name="ostrel-transport"]');
  const m = meta && /^http;(.+)$/.exec(meta.getAttribute('content') || '');
  if (m) {
    fetch('/__ipc/shell:window', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Ostrel-Token': m[1] },
      body: JSON.stringify({ op }),
    }).catch(() => {});
  }
  // demo mode: the browser window is not ours to move
}

export default {
  state: {},
  methods: { windowOp },
  vals(ctx) {
    return {
      lang: lang(),
      winMinimize: () => ctx.windowOp('minimize'),
      winMaximize: () => ctx.windowOp('toggle_maximize'),
      winClose: () => ctx.windowOp('close'),
    };
  },
};
