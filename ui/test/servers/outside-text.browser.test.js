// A server named with a right-to-left override and a zero-width space, typed into the
// add dialog: the list shows the characters as they are stored in order, in both languages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { demoSuite } from '../harness/index.js';
import { openScreen } from '../harness/screen-pages.js';

const ctx = demoSuite();

for (const [lang, add, ok] of [['ru', 'Добавить сервер', 'Добавить'], ['en', 'Add server', 'Add']]) {
  test(`a spoofing server name shows as its stored characters (${lang})`, async (t) => {
    await ctx.b.run(t, { url: ctx.site.url, lang }, async (page) => {
      await openScreen(page, 'servers');
      await page.getByRole('button', { name: add }).click();
      const dialog = page.getByRole('dialog');
      await dialog.locator('input').first().click();
      await page.keyboard.insertText('\u202eexe.dlroW\u200b');
      await dialog.locator('input').nth(1).click();
      await page.keyboard.type('play.example.org');
      await dialog.getByRole('button', { name: ok, exact: true }).click();
      const row = page.getByText('exe.dlroW', { exact: true });
      await row.waitFor();
      const shown = await row.evaluate((el) => el.textContent);
      assert.equal(shown, 'exe.dlroW');
      // Laid out left to right: the first character stands left of the last.
      const [first, last] = await row.evaluate((el) => {
        const r = document.createRange();
        const at = (i) => (r.setStart(el.firstChild, i), r.setEnd(el.firstChild, i + 1), r.getBoundingClientRect().left);
        return [at(0), at(el.firstChild.length - 1)];
      });
      assert.ok(first < last, `${first} < ${last}`);
    });
  });
}
