// A logic component for the catalogue, installed-content, AI, servers and news checks:
// the given logic files over a recording bridge, a happy-dom page for the toasts, and
// delayed calls kept for the test to run by hand.
import { dom } from './dom.js';
import { fakeComponent, recordingBridge } from '../logic/fakes.js';

const PAGE = '<!doctype html><html><body><div id="app"></div><div id="toasts" class="toasts"></div></body></html>';

// Sets the page globals for the whole file; answers the page and its closer.
export function toastPage() {
  const page = dom({ html: PAGE });
  for (const n of ['window', 'document', 'Node', 'Element', 'HTMLElement']) globalThis[n] = n === 'window' ? page.window : page.window[n];
  return page;
}

export const toastsOf = (page) =>
  [...page.document.querySelectorAll('.toast')].map((el) => ({
    el,
    kind: [...el.classList].find((c) => c.startsWith('toast-'))?.slice(6),
    title: el.querySelector('.toast-title')?.textContent || '',
    text: el.querySelector('.toast-text')?.textContent || '',
    actions: [...el.querySelectorAll('.toast-action')],
  }));

// entry: the selected entry ({id, install, name}); answers: the bridge's answers.
export function screen(files, { entry, answers = {}, state = {} } = {}) {
  const { bridge, calls } = recordingBridge(answers);
  const self = fakeComponent(files, { tab: 'mods', running: {}, installedBy: {}, modMeta: {}, ...state });
  const later = [];
  self.__env = { bridge, log: { warn: () => {} }, setTimeout: (fn, ms) => (later.push({ fn, ms }), later.length), clearTimeout: () => {} };
  self.later = (fn, ms) => (later.push({ fn, ms }), later.length);
  self.cancelLater = () => {};
  self.currentEntry = () => entry || null;
  // Runs the delayed calls waiting for `ms`, oldest first.
  const runLater = (ms) => {
    const due = later.filter((x) => ms === undefined || x.ms === ms);
    for (const l of due) later.splice(later.indexOf(l), 1);
    for (const l of due) l.fn();
  };
  return { self, calls, later, runLater, named: (n) => calls.filter((c) => c[0] === n) };
}
