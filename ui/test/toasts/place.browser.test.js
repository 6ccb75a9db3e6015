// Toasts in Chromium, raised by a person's clicks: the column covers neither the button
// that raised it nor the screen's first row, at the largest and the smallest window, and a
// toast that appears under a pointer resting since the click still closes on time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { demoSuite } from '../harness/index.js';
import { openScreen, waitToast } from '../harness/screen-pages.js';

const ctx = demoSuite();
const SIZES = [{ width: 1280, height: 768 }, { width: 1024, height: 640 }];
const apart = (a, b) => a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
const box = (loc) => loc.evaluate((el) => el.getBoundingClientRect().toJSON());

for (const viewport of SIZES) {
  test(`the news refresh toast leaves the refresh button free and closes under a resting pointer (${viewport.width}×${viewport.height})`, async (t) => {
    await ctx.b.run(t, { url: ctx.site.url, viewport }, async (page) => {
      await openScreen(page, 'news');
      const refresh = page.getByRole('button', { name: 'Обновить', exact: true });
      await refresh.click();
      await waitToast(page, 'Новости');
      const shown = page.locator('.toast', { hasText: 'Лента обновлена.' });
      await page.waitForFunction(() => [...document.querySelectorAll('.toast.show')].length > 0);
      await page.waitForTimeout(250); // the entry animation ends
      const [b, tt] = [await box(refresh), await box(shown)];
      assert.ok(apart(b, tt), `toast ${JSON.stringify(tt)} over the button ${JSON.stringify(b)}`);
      // The pointer never moved since the click: the toast goes after its 3000 ms.
      await shown.waitFor({ state: 'detached', timeout: 6000 });
    });
  });

  test(`an install toast leaves the screen's first row free (${viewport.width}×${viewport.height})`, async (t) => {
    await ctx.b.run(t, { url: ctx.site.url, viewport }, async (page) => {
      await openScreen(page, 'mods', 'demo-survival');
      await page.getByRole('radio', { name: 'CurseForge' }).click();
      const get = page.locator('article', { has: page.locator('.mr-title', { hasText: 'Builders Toolkit' }) }).locator('.modbtn');
      await get.click();
      await waitToast(page, 'Builders Toolkit → «Survival with friends»');
      await page.waitForTimeout(250);
      const tt = await box(page.locator('.toast').last());
      for (const name of ['Собрать с ИИ', 'Каталог', 'CurseForge']) {
        const c = await box(page.getByRole(name === 'CurseForge' ? 'radio' : name === 'Каталог' ? 'tab' : 'button', { name }).first());
        assert.ok(apart(c, tt), `toast ${JSON.stringify(tt)} over «${name}» ${JSON.stringify(c)}`);
      }
      assert.ok(apart(await box(get), tt), 'the button that raised it stays free');
      const bar = await box(page.locator('.of-main > footer'));
      assert.ok(tt.bottom <= bar.top, 'the column ends above the play bar');
    });
  });
}
