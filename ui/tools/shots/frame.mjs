// Review shots of every tab in demo mode: node tools/shots/frame.mjs [out-dir] [tab,tab]
// Not a test: writes PNGs for a person to look at.
import path from 'node:path';
import fs from 'node:fs';
import { NAV, goTab, eachDemoPage } from './demo-pages.mjs';

const out = process.argv[2] || path.join(process.cwd(), 'test-output', 'shots');
const only = process.argv[3] ? process.argv[3].split(',') : null;
fs.mkdirSync(out, { recursive: true });
const tabs = [...NAV, 'settings'];
await eachDemoPage([[1280, 768], [1024, 640]], ['ru', 'en'], async (page, { w, h, lang }) => {
  for (const tab of only || tabs) {
    await page.evaluate((t) => window.__ostrelApp?.setTab?.(t), tab);
    await goTab(page, tab);
    await page.mouse.move(w - 5, h - 5);
    await page.waitForTimeout(500);
    await page.screenshot({ path: path.join(out, `${tab}-${w}-${lang}.png`) });
  }
});
