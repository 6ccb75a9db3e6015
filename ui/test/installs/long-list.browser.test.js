// 1,000 instances in Chromium: the installs screen draws the cards in and near the view,
// and its search still finds any instance of the whole list.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { demoSuite, openDemo } from '../harness/index.js';
import { unreachable } from '../harness/reach.js';
import { manyInstances } from '../harness/big-lists.js';

const ctx = demoSuite();
const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
const cards = (page) => page.locator('article.inst-card');
const names = (page) => page.locator('article.inst-card .card-name').allTextContents();

test('1,000 instances: few cards drawn; the search covers all of them; the foot of the list is reached', async (t) => {
  await ctx.b.run(t, { viewport: { width: 1280, height: 768 } }, async (page) => {
    await openDemo(page, ctx.site);
    await manyInstances(page, 1000);
    await page.locator('.side .nav', { hasText: 'Установки' }).click();
    await cards(page).first().waitFor();
    assert.ok((await cards(page).count()) < 150, `only the cards near the view are drawn (${await cards(page).count()})`);

    const search = page.getByRole('searchbox', { name: 'Поиск установок' });
    await search.click();
    await search.pressSequentially('Сборка 0999');
    await page.waitForFunction(() => document.querySelectorAll('article.inst-card').length === 1);
    assert.deepEqual(await names(page), ['Сборка 0999']);

    // A quarter of the list: still windowed, and its last card is reachable at the foot.
    await search.fill('');
    await search.pressSequentially('Forge 1.20.1');
    await page.waitForFunction(() => [...document.querySelectorAll('article.inst-card')].every((c) => c.textContent.includes('Forge 1.20.1')));
    assert.ok((await cards(page).count()) < 150);
    await page.locator('.of-content').hover();
    await page.mouse.wheel(0, 200000);
    await frames(page);
    await page.waitForFunction(() => [...document.querySelectorAll('article.inst-card .card-name')].some((n) => n.textContent === 'Сборка 0998'));
    assert.deepEqual(await unreachable(page, { scope: '.of-content' }), []);
    const last = cards(page).filter({ hasText: 'Сборка 0998' });
    await last.getByRole('button', { name: 'Действия с «Сборка 0998»' }).click();
    await page.getByRole('menu', { name: 'Действия с «Сборка 0998»' }).waitFor();
    assert.deepEqual(await unreachable(page, { scope: '[role="menu"]' }), []);
  });
});
