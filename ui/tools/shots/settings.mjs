// Review shots of the settings, installs and worlds screens and their dialogs in demo
// mode: node tools/shots/settings.mjs [out-dir] [name,name]
// Not a test: writes PNGs for a person to look at.
import path from 'node:path';
import fs from 'node:fs';
import { browser, demo } from '../../test/harness/index.js';

const out = process.argv[2] || path.join(process.cwd(), 'test-output', 'shots-17');
const only = process.argv[3] ? process.argv[3].split(',') : null;
const width = process.argv[4] ? Number(process.argv[4]) : 0;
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
  'set-dir': seq(nav('settings'), click('[role=tab] >> nth=2'), click('button:has-text("Сменить папку…"), button:has-text("Change folder…")')),
  installs: seq(nav('installs')),
  'inst-menu': seq(nav('installs'), click('[aria-haspopup=menu][title]')),
  'inst-new': seq(nav('installs'), click('.btn-emerald:has-text("Новая установка"), .btn-emerald:has-text("New install")')),
  'inst-launch': seq(nav('installs'), click('[aria-haspopup=menu][title]'), click('[role=menuitem]:has-text("Параметры запуска"), [role=menuitem]:has-text("Launch settings")'), click('.ni-modal [role=switch]')),
  'inst-export': seq(nav('installs'), async (p) => p.locator('[aria-haspopup=menu][title]').nth(1).click(), click('[role=menuitem] >> nth=2'), async (p) => p.waitForTimeout(1200), click('.xp-caret')),
  'inst-backups': seq(nav('installs'), async (p) => p.locator('[aria-haspopup=menu][title]').nth(1).click(), click('[role=menuitem] >> nth=3'), async (p) => p.waitForTimeout(1200)),
  worlds: seq(nav('worlds')),
  'worlds-transfer': seq(nav('worlds'), click('.chip >> nth=0')),
};

const [b, site] = await Promise.all([browser(), demo()]);
try {
  for (const [w, h] of [[1280, 768], [1024, 640]].filter(([x]) => !width || x === width)) {
    for (const lang of ['ru', 'en']) {
      const page = await b.page({ url: 'about:blank', viewport: { width: w, height: h } });
      page.setDefaultTimeout(15000);
      await page.goto(site.url, { timeout: 60000 });
      await page.evaluate((l) => localStorage.setItem('ostrel.lang', l), lang);
      for (const [name, run] of Object.entries(SHOTS)) {
        if (only && !only.includes(name)) continue;
        await page.reload({ timeout: 60000 });
        await page.waitForFunction(() => document.querySelector('.of-frame'), null, { timeout: 30000 });
        await page.waitForTimeout(400);
        try {
          await run(page);
        } catch (e) {
          console.log(name, w, lang, String(e).split('\n')[0]);
        }
        await page.mouse.move(w - 5, h - 5);
        await page.waitForTimeout(500);
        // Entrances end where they would; a shot is about the resting look.
        await page.evaluate(() => document.getAnimations().forEach((a) => a.effect && a.effect.getTiming().iterations !== Infinity && a.finish()));
        await page.screenshot({ path: path.join(out, `${name}-${w}-${lang}.png`) });
        const probs = await b.problems(page);
        if (probs.length) console.log(name, w, lang, probs);
      }
      await page.close();
    }
  }
} finally {
  await b.close();
  await site.close();
}
