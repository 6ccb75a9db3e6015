// window.OstrelBridge: the single object through which the interface reaches
// the back end. Built once at load on the transport chosen then.
import { errorText, transport } from './transport.js';
import { createBridge, followGameEvents } from './core.js';
import { createConsole } from '../screens/console/console.js';
import { createReader } from '../screens/reader/reader.js';
import { translateText, plural, formatDecimal, lang, setLang } from '../i18n/index.js';
import { linkRefused, toast } from '../panels/toasts.js';
import * as history from '../panels/notifications.js';

const notifications = history.notifications ?? history.history ?? history.default;

function sessionStore() {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

export const gameConsole = createConsole({ translate: translateText, plural, toast });
export const newsReader = createReader({ translate: translateText });

export const bridge = createBridge({
  transport, toast, notifications, console: gameConsole, reader: newsReader,
  translate: translateText, formatDecimal, lang, setLang,
  session: sessionStore(), doc: document,
  platform: /Windows/.test(navigator.userAgent) ? 'windows' : 'linux',
});

// The console's two services and the reader's link opener; start-up may configure them again.
gameConsole.configure({
  loadSnapshot: (instanceId) => (transport.mode === 'demo' ? Promise.resolve([]) : transport.invoke('console_snapshot', { instanceId })),
  openFolder: (path) => bridge.openFolder(path),
});
newsReader.configure({
  openLink: (url) => bridge.openLink(url).catch((e) => linkRefused(errorText(e))),
});

if (transport.mode === 'demo') {
  transport.attach({ toast });
  bridge.simulateGameExit = (opts) => transport.simulateGameExit(opts ?? {});
}

// game-log and game-exit are followed for the whole life of the page.
export const following = followGameEvents(bridge, transport, gameConsole).catch((e) => {
  console.warn("[ostrel] game events:", e);
});

window.OstrelBridge = bridge;
export default bridge;
