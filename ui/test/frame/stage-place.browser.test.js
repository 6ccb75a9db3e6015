// The model stage places itself from the frame's numbers, not from the page's layout:
// it must cover exactly the content area the frame's markup gives, at the window's
// usual size and its least, on the play screen and (its left part) on the cosmetics screen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { demoSuite, openDemo } from '../harness/index.js';

const ctx = demoSuite();
// The content section's box, and the stage's layout box before the transform that
// scales it down to fit (a fixed element's offsets are from the window's corner).
const content = (page) => page.locator('.of-content').evaluate((e) => {
  const r = e.getBoundingClientRect();
  return { left: Math.round(r.left), top: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };
});
const stage = (page) => page.locator('.stage-host').evaluate((e) => ({ left: e.offsetLeft, top: e.offsetTop, width: e.offsetWidth, height: e.offsetHeight }));

for (const viewport of [{ width: 1280, height: 768 }, { width: 1024, height: 640 }]) {
  test(`${viewport.width}×${viewport.height}: the model stage lies exactly on the content area`, async (t) => {
    await ctx.b.run(t, { viewport }, async (page) => {
      await openDemo(page, ctx.site);
      assert.deepEqual(await stage(page), await content(page), 'play screen');
      await page.locator('.side .nav', { hasText: 'Косметика' }).click();
      await page.locator('.of-header h1', { hasText: 'Косметика' }).waitFor();
      const cos = await stage(page);
      const now = await content(page);
      assert.deepEqual({ ...cos, width: 0 }, { ...now, width: 0 }, 'cosmetics screen: same top, left and height');
      assert.ok(cos.width > 0 && cos.width < now.width, `cosmetics screen: the stage takes the left part (${cos.width} of ${now.width})`);
    });
  });
}
