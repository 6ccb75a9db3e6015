// A skin put on from the wardrobe shows its face on the header's avatar chip at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { demoSuite } from '../harness/index.js';
import { openScreen } from '../harness/screen-pages.js';

const ctx = demoSuite();
// The colours of a drawn face: its first pixel and its shadows, in order.
const colours = (loc) => loc.evaluate((el) => {
  const st = getComputedStyle(el);
  return [st.backgroundColor, ...(st.boxShadow.match(/rgb[a]?\([^)]*\)/g) || [])].join(' ');
});

test('the avatar chip wears the face of the skin put on', async (t) => {
  await ctx.b.run(t, { url: ctx.site.url }, async (page) => {
    await openScreen(page, 'skins');
    const chip = page.locator('button.acct > span > span').first();
    await chip.waitFor();
    const before = await colours(chip);
    const card = page.locator('.skin-card').nth(2);
    const face = card.locator('span[style*="box-shadow"]').first();
    await card.getByRole('button', { name: 'Надеть', exact: true }).click();
    await card.getByRole('button', { name: 'Надет ✓' }).waitFor();
    const want = await colours(face);
    await page.waitForFunction((b) => {
      const st = getComputedStyle(document.querySelector('button.acct > span > span'));
      return [st.backgroundColor, ...(st.boxShadow.match(/rgb[a]?\([^)]*\)/g) || [])].join(' ') !== b;
    }, before);
    const after = await colours(chip);
    assert.equal(after, want, 'to the face of the skin put on');
  });
});
