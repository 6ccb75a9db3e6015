// Many instances in Chromium: the installs screen draws the cards in and near the view,
// a row at a time as a scroll brings them, and its search still finds any instance of the whole list.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { demoSuite, openDemo } from '../harness/index.js';
import { unreachable } from '../harness/reach.js';
import { manyInstances } from '../harness/big-lists.js';

const ctx = demoSuite();
const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
const cards = (page) => page.locator('article.inst-card');
const names = (page) => page.locator('article.inst-card .card-name').allTextContents();

// The installs screen opened with `count` instances beyond the demo's; fewer cards are
// drawn than there are instances.
async function openInstalls(page, count) {
  await openDemo(page, ctx.site);
  await manyInstances(page, count);
  await page.locator('.side .nav', { hasText: 'Установки' }).click();
  await cards(page).first().waitFor();
  await frames(page);
  assert.ok((await cards(page).count()) < Math.min(150, count), `only the cards near the view are drawn (${await cards(page).count()})`);
}

test('1,000 instances: few cards drawn; the search covers all of them; the foot of the list is reached', async (t) => {
  await ctx.b.run(t, { viewport: { width: 1280, height: 768 } }, async (page) => {
    await openInstalls(page, 1000);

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

test('100 instances, a wheel turned a little at a time: cards come a row at a time, the list renders alone and the view never shows a gap', async (t) => {
  await ctx.b.run(t, { viewport: { width: 1280, height: 768 } }, async (page) => {
    await openInstalls(page, 100);
    // Each render's new cards, as one batch of the grid's mutations.
    await page.evaluate(() => {
      window.__added = [];
      const grid = document.querySelector('article.inst-card').parentElement;
      new MutationObserver((list) => {
        const n = list.reduce((a, m) => a + [...m.addedNodes].filter((e) => e.matches?.('article.inst-card')).length, 0);
        if (n) window.__added.push(n);
      }).observe(grid, { childList: true });
      // The app's renders: a scroll draws the list alone.
      window.__appRenders = 0;
      const app = window.__OSTREL_DC__.handle.instance;
      const vals = app.renderVals;
      app.renderVals = function () {
        window.__appRenders++;
        return vals.call(this);
      };
    });
    // What the page still had to do after it opened (a picture decoded late on a
    // loaded machine, the silent update check a few seconds after the start)
    // renders the app too: the count starts once that is over and it has been quiet.
    await page.waitForFunction(() => {
      const { state } = window.__OSTREL_DC__.handle.instance;
      if (state.opts?.autoUpdate && !state.upd.info) return false;
      const now = Date.now();
      if (window.__quiet?.renders !== window.__appRenders) window.__quiet = { renders: window.__appRenders, since: now };
      return now - window.__quiet.since > 1000;
    }, null, { polling: 100, timeout: 30000 });
    await page.evaluate(() => { window.__appRenders = 0; });
    await page.locator('.of-content').hover();
    // Points down the first column, where a card or the gap between two rows must lie, never a spacer.
    const gaps = [];
    for (let i = 0; i < 40; i++) {
      await page.mouse.wheel(0, 70);
      await frames(page);
      const miss = await page.evaluate(() => {
        const box = document.querySelector('.of-content');
        const grid = document.querySelector('article.inst-card').parentElement;
        const view = box.getBoundingClientRect();
        const x = grid.getBoundingClientRect().left + 40;
        return [0.1, 0.5, 0.9].map((f) => view.top + f * view.height).filter((y) => {
          const hit = document.elementFromPoint(x, y);
          return !(hit && (hit === grid || hit.closest('article.inst-card')));
        }).map((y) => `${Math.round(y)} at ${box.scrollTop}`);
      });
      gaps.push(...miss);
    }
    assert.deepEqual(gaps, []);
    const added = await page.evaluate(() => window.__added);
    assert.ok(added.length >= 5, `the scroll drew new rows (${added})`);
    assert.ok(Math.max(...added) <= 3, `no render draws more than a row of three cards (${added})`);
    assert.equal(await page.evaluate(() => window.__appRenders), 0, 'the scroll rendered nothing but the list');
  });
});

// Large surfaces show the picture blurred behind them; the items of a list are translucent fills
// over the blurred background, so a scroll or a hover over many cards redraws no blur of theirs.
test('the cards of the list blur nothing of their own; the side panel still shows glass', async (t) => {
  await ctx.b.run(t, { viewport: { width: 1280, height: 768 } }, async (page) => {
    await openInstalls(page, 100);
    await cards(page).nth(1).hover();
    const blurs = await page.evaluate(() => {
      const of = (e) => getComputedStyle(e).backdropFilter;
      return {
        cards: [...new Set([...document.querySelectorAll('article.inst-card')].map(of))],
        // Its live blur, or its copy of the picture once that is made.
        side: of(document.querySelector('.glass.side')) + ' ' + getComputedStyle(document.querySelector('.glass.side')).backgroundImage,
        hovered: of(document.querySelectorAll('article.inst-card')[1]),
        fill: getComputedStyle(document.querySelector('article.inst-card')).backgroundColor,
      };
    });
    assert.deepEqual(blurs.cards, ['none']);
    assert.equal(blurs.hovered, 'none');
    assert.match(blurs.side, /^blur\(22px\)|^none .*url\("blob:/);
    assert.match(blurs.fill, /^rgba\(12, 16, 21, 0\.66\)$/);
  });
});
