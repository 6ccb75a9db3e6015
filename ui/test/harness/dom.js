// A happy-dom window for node:test files: the runtime and panels run in it as
// they would in the page.
import { Window } from 'happy-dom';

export function dom({ url = 'http://127.0.0.1/', html = '<!doctype html><html><head></head><body><div id="app"></div></body></html>' } = {}) {
  const window = new Window({ url, settings: { disableJavaScriptEvaluation: true, disableCSSFileLoading: true } });
  window.document.write(html);
  const close = () => window.happyDOM.close();
  return { window, document: window.document, close };
}

// Runs fn with the page globals the rendering library reads set to this window.
export async function withGlobals(window, fn) {
  const names = ['window', 'document', 'Node', 'Element', 'HTMLElement', 'SVGElement', 'Event', 'MouseEvent', 'requestAnimationFrame'];
  const saved = names.map((n) => [n, Object.getOwnPropertyDescriptor(globalThis, n)]);
  for (const n of names) {
    Object.defineProperty(globalThis, n, { value: n === 'window' ? window : window[n], configurable: true, writable: true });
  }
  try {
    return await fn();
  } finally {
    for (const [n, d] of saved) {
      if (d) Object.defineProperty(globalThis, n, d);
      else delete globalThis[n];
    }
  }
}
