// The built bundle in demo mode: the window frame mounts in either language and
// its buttons reach the shell's window operation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { demoSuite } from '../harness/index.js';

const ctx = demoSuite();

// A stand-in for the window's script interface that records what it is asked.
const FAKE_SHELL = `(() => {
  const calls = [];
  window.__shellCalls = calls;
  Object.defineProperty(window, '__OSTREL__', { value: {
    invoke: (cmd, args) => { calls.push([cmd, args]); return Promise.resolve(null); },
    listen: () => () => {},
  } });
})();`;

for (const [lang, labels] of [
  ['ru', ['Свернуть', 'Развернуть', 'Закрыть']],
  ['en', ['Minimise', 'Maximise', 'Close']],
]) {
  test(`the title bar mounts in ${lang}`, { timeout: 60000 }, async (t) => {
    await ctx.b.run(t, { url: ctx.site.url, lang, viewport: { width: 1024, height: 640 } }, async (page) => {
      await page.waitForSelector('.titlebar .tb-btn');
      const got = await page.evaluate(() => ({
        lang: document.documentElement.lang,
        // By their first class: the bar gains another once its copy of the picture shows.
        drag: [...document.querySelectorAll('[data-drag-region="true"]')].map((e) => e.classList[0]),
        buttons: [...document.querySelectorAll('.tb-btn')].map((e) => [e.getAttribute('aria-label'), e.dataset.sfx, e.hasAttribute('data-drag-region')]),
        title: document.title,
      }));
      assert.equal(got.lang, lang);
      assert.deepEqual(got.drag, ['titlebar', 'tb-title']);
      assert.deepEqual(got.buttons, labels.map((l) => [l, 'none', false]));
      assert.equal(got.title, 'Ostrel Vizovide');
    });
  });
}

test('the window buttons reach shell:window', { timeout: 60000 }, async (t) => {
  await ctx.b.run(t, { url: ctx.site.url, init: [FAKE_SHELL] }, async (page) => {
    await page.waitForSelector('.tb-btn');
    for (const i of [0, 1, 2]) await page.locator('.tb-btn').nth(i).click();
    const calls = await page.evaluate(() => window.__shellCalls.filter(([c]) => c === 'shell:window'));
    assert.deepEqual(calls.map(([, a]) => a.op), ['minimize', 'toggle_maximize', 'close']);
  });
});
