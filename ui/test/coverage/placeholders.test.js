// A misspelt placeholder renders nothing, silently: every name a placeholder
// starts with must be a value of renderVals or a loop variable in scope, on
// every branch of the whole template, hidden ones included.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { browser, demo } from '../harness/index.js';

let b;
let site;
before(async () => {
  [b, site] = await Promise.all([browser(), demo()]);
});
after(async () => {
  await b?.close();
  await site?.close();
});

test('every placeholder of the mounted template names a value', { timeout: 60000 }, async (t) => {
  await b.run(t, { url: site.url }, async (page) => {
    await page.waitForFunction(() => window.__OSTREL_DC__?.handle.instance);
    const missing = await page.evaluate(() => window.__OSTREL_DC__.check());
    assert.deepEqual(missing, [], 'placeholders that no value or loop variable provides');
  });
});
