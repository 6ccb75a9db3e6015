// Review shots of every tab in demo mode: node tools/shots/frame.mjs [out-dir]
// Not a test: writes PNGs for a person to look at.
import path from 'node:path';
import fs from 'node:fs';
import { browser, demo } from '../../test/harness/index.js';

const out = process.argv[2] || path.join(process.cwd(), 'test-output', 'shots');
const only = process.argv[3] ? process.argv[3].split(',') : null;
fs.mkdirSync(out, { recursive: true });
const tabs = ['play', 'news', 'installs', 'skins', 'cosmetics', 'servers', 'mods', 'shots', 'worlds', 'settings'];
const [b, site] = await Promise.all([browser(), demo()]);
try {
  for (const [w, h] of [[1280, 768], [1024, 640]]) {
    for (const lang of ['ru', 'en']) {
      const page = await b.page({ url: 'about:blank', viewport: { width: w, height: h } });
      page.setDefaultTimeout(40000);
      await page.goto(site.url, { timeout: 60000 });
      if (lang === 'en') {
        await page.evaluate(() => localStorage.setItem('ostrel.lang', 'en'));
        await page.reload({ timeout: 60000 });
      }
      await page.waitForFunction(() => document.querySelector('.of-frame'), null, { timeout: 30000 });
      await page.waitForTimeout(600);
      for (const tab of only || tabs) {
        await page.evaluate((t) => window.__ostrelApp?.setTab?.(t), tab);
        const i = tabs.indexOf(tab);
        if (tab === 'settings') await page.locator('.side button.nav').last().click();
        else await page.locator('nav .nav').nth(i).click();
        await page.mouse.move(w - 5, h - 5);
        await page.waitForTimeout(500);
        await page.screenshot({ path: path.join(out, `${tab}-${w}-${lang}.png`) });
      }
      const probs = await b.problems(page);
      if (probs.length) console.log(w, lang, probs);
    }
  }
} finally {
  await b.close();
  await site.close();
}
