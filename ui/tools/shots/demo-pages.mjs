// The shared start of the demo review shots: Chromium and the demo site, then one page
// a size and language with its frame drawn. Problems the page logged print after each.
import { browser, demo } from '../../test/harness/index.js';

// The side navigation's buttons in order; settings sits apart at the panel's foot.
export const NAV = ['play', 'news', 'installs', 'skins', 'cosmetics', 'servers', 'mods', 'shots', 'worlds'];

export function goTab(page, tab) {
  if (tab === 'settings') return page.locator('.side button.nav').last().click();
  return page.locator('nav .nav').nth(NAV.indexOf(tab)).click();
}

// shoot(page, { w, h, lang }) for every size [w, h] and language.
export async function eachDemoPage(sizes, langs, shoot) {
  const [b, site] = await Promise.all([browser(), demo()]);
  try {
    for (const [w, h] of sizes) {
      for (const lang of langs) {
        const page = await b.page({ url: 'about:blank', viewport: { width: w, height: h } });
        page.setDefaultTimeout(40000);
        await page.goto(site.url, { timeout: 60000 });
        if (lang === 'en') {
          await page.evaluate(() => localStorage.setItem('ostrel.lang', 'en'));
          await page.reload({ timeout: 60000 });
        }
        await page.waitForFunction(() => document.querySelector('.of-frame'), null, { timeout: 30000 });
        await page.waitForTimeout(600);
        await shoot(page, { w, h, lang });
        const probs = await b.problems(page);
        if (probs.length) console.log(w, lang, probs);
      }
    }
  } finally {
    await b.close();
    await site.close();
  }
}
