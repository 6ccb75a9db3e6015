// Demo-mode checks of the screenshots screen in Chromium: the three example cards.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { demoSuite } from '../harness/index.js';
import { openScreen } from '../harness/screen-pages.js';

const ctx = demoSuite();

test('demo mode shows the example screenshots without actions', async (t) => {
  await ctx.b.run(t, { url: ctx.site.url }, async (page) => {
    await openScreen(page, 'shots');
    await page.getByText('Пример · реальные снимки появятся в приложении').waitFor();
    const cards = await page.$$eval('figure.shot', (els) => els.map((el) => [...el.querySelectorAll('figcaption span')].map((s) => s.textContent).concat(el.querySelector('img').getAttribute('src'))));
    assert.deepEqual(cards, [
      ['2026-09-28_18.42.11.png', '2,4 МБ · Тайга у озера', '/assets/img/shot-taiga.webp'],
      ['2026-09-30_21.07.55.png', '1,9 МБ · Заснеженные горы', '/assets/img/shot-mountains.webp'],
      ['2026-10-02_16.15.03.png', '3,1 МБ · Джунгли', '/assets/img/shot-jungle.webp'],
    ]);
    assert.equal(await page.locator('figure.shot button').count(), 0);
    await page.waitForFunction(() => [...document.querySelectorAll('figure.shot img')].every((i) => i.complete && i.naturalWidth > 0), null, { timeout: 60000 });
  });
});
