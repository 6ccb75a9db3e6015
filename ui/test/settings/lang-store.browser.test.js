// The language a person picks in Settings reaches the back end, which keeps it in the
// launcher's data folder for the words it says before any page exists (the program
// started without a display). Skipped, with the reason, while this build has no
// `ostrel serve-ui`.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { appReady, eventually, loopbackSuite } from '../harness/index.js';

const ctx = loopbackSuite();
const stored = (lb) => {
  const file = path.join(lb.sandbox, 'cfg', 'zid.uvovadivedarod.ozuviro', 'language.json');
  return fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')).lang : null;
};

test('picking English, then Русский, in Settings stores each choice before the page comes back in it', ctx.opts, async (t) => {
  const { b, lb } = ctx;
  await b.run(t, { url: lb.url }, async (page) => {
    await appReady(page);
    assert.equal(stored(lb), null);
    const steps = [
      ['Настройки', 'Система', 'English', 'en'],
      ['Settings', 'System', 'Русский', 'ru'],
    ];
    for (const [nav, tab, pick, code] of steps) {
      await page.locator('button.nav', { hasText: nav }).click();
      await page.getByRole('tab', { name: tab }).click();
      await page.getByRole('radio', { name: pick, exact: true }).click();
      await eventually(() => stored(lb) === code, `language.json says ${code}`);
      await page.waitForFunction((c) => document.documentElement.lang === c, code, { timeout: 60000 });
      await appReady(page);
    }
  });
});
