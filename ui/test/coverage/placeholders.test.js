// A misspelt placeholder renders nothing, silently: every name a placeholder
// starts with must be a value of renderVals or a loop variable in scope, on
// every branch of the whole template, hidden ones included.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { demoSuite, openDemo } from '../harness/index.js';

const ctx = demoSuite();

test('every placeholder of the mounted template names a value', { timeout: 60000 }, async (t) => {
  await ctx.b.run(t, {}, async (page) => {
    await openDemo(page, ctx.site);
    await page.waitForFunction(() => window.__OSTREL_DC__?.handle.instance);
    const missing = await page.evaluate(() => window.__OSTREL_DC__.check());
    assert.deepEqual(missing, [], 'placeholders that no value or loop variable provides');
  });
});
