// Review shots of the mods, servers, news and screenshots screens and their dialogs in demo
// mode: node tools/shots/mods.mjs [out-dir] [sizes like 1280x768,1024x640] [ru,en]
// Not a test: writes PNGs for a person to look at.
import path from 'node:path';
import fs from 'node:fs';
import { goTab, eachDemoPage } from './demo-pages.mjs';

const out = process.argv[2] || path.join(process.cwd(), 'test-output', 'content-shots');
const sizes = (process.argv[3] || '1280x768,1024x640').split(',').map((s) => s.split('x').map(Number));
const langs = (process.argv[4] || 'ru,en').split(',');
fs.mkdirSync(out, { recursive: true });
await eachDemoPage(sizes, langs, async (page, { w, h, lang }) => {
  const shot = async (name) => {
    await page.mouse.move(w - 5, h - 5);
    await page.waitForTimeout(700);
    await page.screenshot({ path: path.join(out, `${name}-${w}-${lang}.png`) });
  };
  for (const tab of ['mods', 'servers', 'news', 'shots']) {
    await goTab(page, tab);
    await shot(tab);
  }
  await goTab(page, 'mods');
  await page.locator('[role=tab]').nth(1).click();
  await shot('mods-installed');
  await page.locator('.btn-emerald', { hasText: /ИИ|AI/ }).first().click();
  await shot('ai-idle');
  await page.locator('.ai-modal .chip').nth(2).click();
  await page.waitForTimeout(2500);
  await shot('ai-done');
  await page.locator('.ai-modal [aria-label="Закрыть"], .ai-modal [aria-label="Close"]').first().click();
  await goTab(page, 'servers');
  await page.locator('.btn-emerald').first().click();
  await page.locator('.ni-modal input').last().fill('bad host');
  await page.locator('.ni-modal .btn-emerald').click();
  await shot('server-dialog');
});
