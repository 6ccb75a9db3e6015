// A component over the frame's logic files with recorded sounds, toasts, logs and
// hand-driven timers.
import app from '../../src/logic/app.js';
import store from '../../src/logic/store.js';
import play from '../../src/screens/play/play.js';
import accounts from '../../src/screens/accounts/accounts.js';
import { fakeComponent, recordingBridge } from '../logic/fakes.js';

export function timers() {
  let now = 0;
  let next = 1;
  const pending = new Map();
  return {
    setTimeout: (fn, ms) => (pending.set(next, { fn, at: now + ms }), next++),
    clearTimeout: (h) => pending.delete(h),
    advance(ms) {
      now += ms;
      for (const [h, t] of [...pending].sort((a, b) => a[1].at - b[1].at)) {
        if (t.at <= now && pending.has(h)) {
          pending.delete(h);
          t.fn();
        }
      }
    },
    get count() {
      return pending.size;
    },
  };
}

export function component({ answers = {}, state = {}, files = [] } = {}) {
  const { bridge, calls } = recordingBridge(answers);
  const self = fakeComponent([app, store, play, accounts, ...files], state);
  const t = timers();
  const sounds = [];
  const toasts = [];
  const logs = [];
  self.__env = {
    bridge,
    play: (n) => sounds.push(n),
    toast: (m, o) => (toasts.push([m, o]), { update() {}, close() {} }),
    log: { error: (...a) => logs.push(a), warn: (...a) => logs.push(a) },
    setTimeout: t.setTimeout,
    clearTimeout: t.clearTimeout,
    now: () => 1700000000000,
    clipboard: { writeText: async () => {} },
  };
  return { self, calls, timers: t, sounds, toasts, logs, bridge };
}
