// Review shots of the settings, installs and worlds screens and their dialogs in demo
// mode: node test/settings/shots.mjs [out-dir] [name,name]
// Not a test: writes PNGs for a person to look at.
import path from 'node:path';
import fs from 'node:fs';
import { browser, demo } from '../harness/index.js';

const out = process.argv[2] || path.join(process.cwd(), 'test-output', 'shots-17');
const only = process.argv[3] ? process.argv[3].split(',') : null;
fs.mkdirSync(out, { recursive: true });

const nav = (label) => async (page) => {
  const i = { installs: 2, worlds: 8 }[label];
  if (label === 'settings') await page.locator('.side button.nav').last().click();
  else await page.locator('nav .nav').nth(i).click();
};
const click = (sel) => async (page) => page.locator(sel).first().click();
const seq = (...steps) => async (page) => {
  for (const s of steps) {
    await s(page);
    await page.waitForTimeout(250);
  }
};
const SHOTS = {
  'set-bg': seq(nav('settings'), click('[role=tab] >> nth=0')),
  'set-bg-color': seq(nav('settings'), click('[role=tab] >> nth=0'), click('[aria-label="Готовые фоны"] button >> nth=1')),
  'set-game': seq(nav('settings'), click('[role=tab] >> nth=1')),
  'set-sys': seq(nav('settings'), click('[role=tab] >> nth=2')),
  'set-sys-end': seq(nav('settings'), click('[role=tab] >> nth=2'), async (p) => p.evaluate(() => document.querySelector('.of-content').scrollTo(0, 99999))),
  installs: seq(nav('installs')),
  worlds: seq(nav('worlds')),
};

const [b, site] = await Promise.all([browser(), demo()]);
try {
  for (const [w, h] of [[1280, 768], [1024, 640]]) {
    for (const lang of ['ru', 'en']) {
      for (const [name, run] of Object.entries(SHOTS)) {
        if (only && !only.includes(name)) continue;
        const page = await b.page({ url: 'about:blank', viewport: { width: w, height: h } });
        page.setDefaultTimeout(40000);
        await page.goto(site.url, { timeout: 60000 });
        await page.evaluate((l) => localStorage.setItem('ostrel.lang', l), lang);
        await page.reload({ timeout: 60000 });
        await page.waitForFunction(() => document.querySelector('.of-frame'), null, { timeout: 30000 });
        await page.waitForTimeout(400);
        await run(page);
        await page.mouse.move(w - 5, h - 5);
        await page.waitForTimeout(500);
        await page.screenshot({ path: path.join(out, `${name}-${w}-${lang}.png`) });
        const probs = await b.problems(page);
        if (probs.length) console.log(name, w, lang, probs);
        await page.close();
      }
    }
  }
} finally {
  await b.close();
  await site.close();
}
