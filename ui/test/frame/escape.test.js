// Escape closes what is on top: a table of page states and what the key reaches.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installEscape } from '../../src/pure/escape.js';
import { dom } from '../harness/dom.js';

const dialog = (name, close) => `<div role="dialog" aria-modal="true" aria-label="${name}">${close}</div>`;
const cases = [
  ['one dialog: its marked close button', dialog('a', '<button data-dismiss id="a">×</button><button id="ok">OK</button>'), ['a'], true],
  ['two dialogs: only the last one', dialog('a', '<button data-dismiss id="a">×</button>') + dialog('b', '<button data-dismiss id="b">×</button>'), ['b'], true],
  ['a dialog whose close is disabled stays (it is working)', dialog('a', '<button data-dismiss disabled id="a">×</button>') + '<button class="menu-veil" id="veil"></button>', [], false],
  ['a dialog without a close button stays', dialog('a', '<button id="ok">OK</button>'), [], false],
  ['a panel that is no modal dialog is passed by', '<div role="dialog" aria-label="n"><button data-dismiss id="n">×</button></div><button class="menu-veil" id="veil"></button>', ['veil'], true],
  ['no dialog: the menu veil', '<button class="menu-veil" id="veil"></button>', ['veil'], true],
  ['nothing open', '<button id="ok">OK</button>', [], false],
];

for (const [name, html, clicked, prevented] of cases) {
  test(`Escape, ${name}`, () => {
    const { document, window, close } = dom({ html: `<!doctype html><html><body>${html}</body></html>` });
    try {
      const got = [];
      document.addEventListener('click', (e) => got.push(e.target.id), true);
      installEscape(document);
      const e = new window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
      document.body.dispatchEvent(e);
      assert.deepEqual(got, clicked);
      assert.equal(e.defaultPrevented, prevented);
      // Other keys, and an Escape a panel already took, reach nothing.
      got.length = 0;
      document.body.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      const taken = new window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
      taken.preventDefault();
      document.body.dispatchEvent(taken);
      assert.deepEqual(got, []);
    } finally {
      close();
    }
  });
}
