// The screenshots screen against the real back end on the loopback server and the
// fixture's picture: the card, opening it, copying its path (the toast only after the
// clipboard took it). Skipped, with the reason, while this build has no `ostrel serve-ui`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { browser, loopback, serveUiAvailable } from '../harness/index.js';
import { keepOpenersInPage, openScreen, toasts, until, waitToast } from '../harness/screen-pages.js';

const missing = serveUiAvailable();
const opts = missing ? { skip: `loopback back end unavailable: ${missing}` } : {};

let b;
let lb;
before(async () => {
  if (missing) return;
  b = await browser();
  lb = await loopback();
});
after(async () => {
  await lb?.close?.();
  await b?.close();
});

const NAME = '2026-06-01_12.00.00.png';

test('the fixture screenshot shows as a card that opens and copies its path', opts, async (t) => {
  const file = path.join(lb.gameDir, 'instances', 'alpha', 'screenshots', NAME);
  await b.run(t, { url: lb.url }, async (page) => {
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(lb.url).origin });
    const opened = await keepOpenersInPage(page);
    await openScreen(page, 'shots');
    const shot = page.locator('figure.shot', { hasText: NAME });
    await shot.waitFor({ timeout: 60000 });
    assert.ok(await page.getByText('1 снимок · все установки и общая папка').isVisible());
    assert.match(await shot.locator('figcaption span').nth(1).textContent(), / · Alpha$/);
    assert.match(await shot.locator('img').getAttribute('src'), /\/__asset/);
    await page.waitForFunction(() => document.querySelector('figure.shot img').naturalWidth > 0, null, { timeout: 60000 });
    assert.equal(await page.getByText('Пример · реальные снимки появятся в приложении').count(), 0);

    await shot.getByRole('button', { name: 'Открыть снимок' }).click();
    await until(() => opened.length === 1, 'the picture opened');
    assert.deepEqual(opened.map((o) => [o.name, Object.values(o.args)]), [['open_folder', [file]]]);

    await shot.getByRole('button', { name: 'Копировать путь к снимку' }).click();
    await waitToast(page, 'Путь к снимку скопирован');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), file);
    assert.equal((await toasts(page)).find((x) => x.title === 'Путь к снимку скопирован').text, file);
  });
});

test('a refused clipboard write shows its error and no copied toast', opts, async (t) => {
  await b.run(t, { url: lb.url }, async (page) => {
    await openScreen(page, 'shots');
    await page.evaluate(() => {
      navigator.clipboard.writeText = () => Promise.reject(new Error('Write permission denied.'));
    });
    const shot = page.locator('figure.shot', { hasText: NAME });
    await shot.getByRole('button', { name: 'Копировать путь к снимку' }).click({ timeout: 60000 });
    await waitToast(page, 'Путь не скопирован');
    assert.deepEqual((await toasts(page)).filter((x) => /скопирован/.test(x.title)).map((x) => [x.kind, x.title, x.text]), [['error', 'Путь не скопирован', 'Write permission denied.']]);
  });
});
