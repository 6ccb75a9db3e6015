// The news screen against the real back end on the loopback server and a fake launcher
// content service: the badge, the cards with "новое", the cached picture, a link and a
// patch note opened in the reader without its script. Skipped, with the reason, while
// this build has no `ostrel serve-ui`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { browser, loopback, serveUiAvailable } from '../harness/index.js';
import { keepOpenersInPage, openScreen, until } from '../harness/screen-pages.js';

const missing = serveUiAvailable();
const opts = missing ? { skip: `loopback back end unavailable: ${missing}` } : {};
const json = (v) => ({ status: 200, type: 'application/json', body: JSON.stringify(v) });

const DAY = 86400000;
const day = (ago) => new Date(Date.now() - ago * DAY).toISOString().slice(0, 10);
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
const NOTE = 'javaPatchNotes/fixture-2.json';
const link = (req, slug) => `https://${req.headers.host}/minecraft_web/en-us/article/${slug}`;

let b;
let lb;
before(async () => {
  if (missing) return;
  b = await browser();
  lb = await loopback({
    services: {
      LAUNCHER_CONTENT: {
        '/v2/news.json': (req) => json({ version: 1, entries: [
          { id: 'n-today', title: 'Конкурс построек', text: 'Покажите свою теплицу.', date: day(0) + 'T09:00:00Z', newsType: ['Java', 'News page'], newsPageImage: { url: '/images/today.png' }, readMoreLink: link(req, 'contest') },
          { id: 'n-bedrock', title: 'Только Bedrock', text: 'Не для Java.', date: day(0) + 'T08:00:00Z', newsType: ['Bedrock'], readMoreLink: link(req, 'bedrock') },
          { id: 'n-old', title: 'Старая новость', text: 'Давно было.', date: day(20) + 'T12:00:00Z', newsType: ['Java'], readMoreLink: link(req, 'old') },
        ] }),
        '/v2/javaPatchNotes.json': json({ version: 1, entries: [
          { type: 'release', id: 'fixture-2', title: 'Minecraft Java Edition 1.20.2', shortText: 'Исправления', date: day(1) + 'T10:00:00Z', contentPath: NOTE, version: '1.20.2' },
        ] }),
        ['/v2/' + NOTE]: json({ body: '<h1>Fixture 2</h1><p>Fixed <b>bugs</b>.</p><script>window.__pwned = 1</script>' }),
        '/images/today.png': { status: 200, type: 'image/png', body: PNG },
      },
    },
  });
});
after(async () => {
  await lb?.close?.();
  await b?.close();
});

const newsNav = (page) => page.getByRole('navigation', { name: 'Разделы лаунчера' }).getByRole('button', { name: /Новости/ });
const cards = (page) => page.$$eval('button.news', (els) => els.map((el) => ({
  tag: el.querySelector('span[style*="font-weight: 600"]')?.firstChild?.textContent || '',
  isNew: !!el.querySelector('.news-new'),
  pic: el.querySelector('img')?.getAttribute('src') || '',
  line: el.querySelector('span[style*="margin-top: auto"]')?.textContent || '',
})));

test('the badge counts what came after the seen date; the screen shows the cards with "новое" and clears it', opts, async (t) => {
  await b.run(t, { url: lb.url }, async (page) => {
    const opened = await keepOpenersInPage(page);
    await page.waitForFunction(() => window.__OSTREL_DC__?.handle.instance?.state.news?.items, null, { timeout: 60000 });
    await page.evaluate((seen) => window.__OSTREL_DC__.handle.instance.setState({ newsSeen: seen }), day(2));
    await newsNav(page).locator('.nbadge', { hasText: '2' }).waitFor({ timeout: 60000 });

    await openScreen(page, 'news');
    await page.locator('button.news').nth(2).waitFor({ timeout: 60000 });
    // Seen at once; the marks of this visit still compare with the date before it.
    await page.waitForFunction((d) => window.__OSTREL_DC__.handle.instance.state.newsSeen === d, day(0));
    const shown = await cards(page);
    assert.deepEqual(shown.map((c) => [c.tag, c.isNew]), [['Новости Java', true], ['Релиз · 1.20.2', true], ['Новости Java', false]]);
    assert.equal(shown[0].line, 'сегодня · Читать на minecraft.net →');
    assert.equal(shown[1].line, 'вчера · Читать патчноуты');
    assert.match(shown[2].line, / · Читать на minecraft\.net$/);
    assert.match(shown[0].pic, /\/__asset/, 'the cached picture through fileSrc');
    assert.deepEqual(shown.slice(1).map((c) => c.pic), ['/assets/img/news-rainbow.webp', '/assets/img/news-house.webp']);
    await page.waitForFunction(() => document.querySelector('button.news img').naturalWidth === 1, null, { timeout: 60000 });
    assert.equal(await newsNav(page).locator('.nbadge').count(), 0, 'the badge is gone once seen');

    await page.locator('button.news').first().click();
    await until(() => opened.length === 1, 'the article link opened');
    assert.deepEqual(opened.map((o) => [o.name, o.args.url.replace(/^https:\/\/[^/]+/, '')]), [['open_link', '/minecraft_web/en-us/article/contest']]);
  });
});

test('a patch note opens in the reader, its script dropped', opts, async (t) => {
  await b.run(t, { url: lb.url }, async (page) => {
    const opened = await keepOpenersInPage(page);
    await openScreen(page, 'news');
    await page.locator('button.news', { hasText: 'Minecraft Java Edition 1.20.2' }).click({ timeout: 60000 });
    await page.locator('.nr-body h3').waitFor({ timeout: 60000 });
    assert.equal(await page.locator('.nr-title').textContent(), 'Minecraft Java Edition 1.20.2');
    assert.equal(await page.locator('.nr-body h3').textContent(), 'Fixture 2');
    assert.equal(await page.locator('.nr-body strong').textContent(), 'bugs');
    assert.equal(await page.locator('.nr-body script').count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(opened, [], 'not through the browser');
  });
});
