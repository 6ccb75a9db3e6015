// The template's compiled tree is pinned: the partials assembled from the screens'
// folders, and the built bundle as Chromium mounts it, give the recorded shape.
// A change to the template's structure updates these values on purpose, in the
// same commit that makes it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dom } from '../harness/dom.js';
import { demoSuite } from '../harness/index.js';
import { compileTemplate, shapeHash } from '../../src/dc-runtime/index.js';
import { joinTemplate } from '../../tools/sources.mjs';

const RECORDED = { hash: '04be6999', nodes: 1953 };

test('the assembled partials compile to the recorded shape', () => {
  const d = dom();
  try {
    const { nodes } = compileTemplate(joinTemplate(), { DOMParser: d.window.DOMParser });
    assert.deepEqual(shapeHash(nodes), RECORDED);
  } finally {
    d.close();
  }
});

const ctx = demoSuite();

test('the built bundle mounts the recorded shape', { timeout: 60000 }, async (t) => {
  await ctx.b.run(t, { url: ctx.site.url }, async (page) => {
    await page.waitForFunction(() => window.__OSTREL_DC__?.handle.instance, null, { timeout: 60000 });
    assert.deepEqual(await page.evaluate(() => window.__OSTREL_DC__.shape()), RECORDED);
  });
});
