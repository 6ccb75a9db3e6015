// Takes the screenshot the AppStream metadata names (packaging/screenshots/play.png):
// the play screen of an interface bundle in its demo mode, at the window's size.
//   node packaging/tools/screenshot.mjs BUNDLE   (BUNDLE: build/ui-dist after a build)
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { browser } from '../../ui/test/harness/browser.js';
import { serveStatic } from '../../ui/test/harness/static.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const bundle = path.resolve(process.argv[2] || path.join(here, '../../build/ui-dist'));
const out = path.join(here, '../screenshots/play.png');

const site = await serveStatic(bundle);
const b = await browser();
try {
  const page = await b.page({ url: site.url, lang: 'en', reducedMotion: 'reduce' });
  await page.waitForFunction(() => window.OstrelBridge && document.querySelector('.of-frame'), null, { timeout: 120000 });
  await page.evaluate(() => document.fonts.ready);
  // The pictures and the player model settle after the frame.
  await page.waitForLoadState('networkidle');
  await page.waitForTimeout(3000);
  await page.screenshot({ path: out });
  console.log(`wrote ${out}`);
} finally {
  await b.close();
  await site.close();
}
