// The catalogue against the real back end on the loopback server: the recorded Modrinth
// search answer as cards, a Modrinth mod installed into the fixture's Fabric instance
// and removed again, and CurseForge's refusals. Skipped, with the reason, while this
// build has no `ostrel serve-ui`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { browser, loopback, serveUiAvailable } from '../harness/index.js';
import { fakeModrinth, readRealJson } from '../harness/modrinth-fakes.js';
import { keepOpenersInPage, openScreen, state, toasts, until, waitPath, waitToast } from '../harness/screen-pages.js';

const missing = serveUiAvailable();
const opts = missing ? { skip: `loopback back end unavailable: ${missing}` } : {};
const json = (v) => ({ status: 200, type: 'application/json', body: JSON.stringify(v) });

const search = readRealJson('content/modrinth-search.json');
const [xaero] = search.hits;
const mr = fakeModrinth();
// The recorded version answer of the first hit, its file served by the fake host.
mr.version(xaero.project_id, { ...readRealJson('content/modrinth-project-version.json')[0], base: readRealJson('content/modrinth-project-version.json')[0], id: 'W4dcLcUs', number: 'fabric-1.20.1-26.6.0', filename: 'xaerominimap-fabric-1.20.1-26.6.0.jar', deps: [{ project_id: 'P7dR8mSH', dependency_type: 'required' }, { project_id: 'gF3BGWvG', dependency_type: 'optional' }] });
mr.version('P7dR8mSH', { id: 'fapi1', number: '0.92.2', filename: 'fabric-api-0.92.2+1.20.1.jar' });

const cfProject = (id, name, allow) => ({
  id, name, slug: name.toLowerCase().replace(/\W+/g, '-'), summary: name + ' for tests', authors: [{ name: 'tester' }], downloadCount: 2500000,
  thumbsUpCount: 10, allowModDistribution: allow, links: { websiteUrl: `https://www.curseforge.com/minecraft/mc-mods/${id}` },
  categories: [{ name: 'Utility' }], latestFilesIndexes: [{ modLoader: 4 }], dateModified: '2026-05-01T00:00:00Z',
});
const cfFiles = { data: [{ id: 5001, fileName: 'held-back-1.0.jar', downloadUrl: null, releaseType: 1, fileDate: '2026-05-01T00:00:00Z', fileLength: 1000, hashes: [], dependencies: [] }] };

let b;
let lb;
before(async () => {
  if (missing) return;
  b = await browser();
  lb = await loopback({
    env: { CURSEFORGE_API_KEY: 'test-key' },
    services: {
      ...mr.services,
      CURSEFORGE_API: {
        '/v1/mods/search': json({ data: [cfProject(238222, 'Site Only', false), cfProject(400001, 'Held Back', true)], pagination: { totalCount: 2 } }),
        '/v1/mods/400001/files': json(cfFiles),
      },
    },
  });
});
after(async () => {
  await lb?.close?.();
  await b?.close();
});

const card = (page, title) => page.locator('article', { has: page.locator('.mr-title', { hasText: new RegExp('^' + title.replace(/[()]/g, '\\$&') + '$') }) });
const modsDir = () => path.join(lb.gameDir, 'instances', 'alpha', 'mods');

test('the recorded Modrinth answer becomes cards for the Fabric 1.20.1 instance', opts, async (t) => {
  await b.run(t, { url: lb.url }, async (page) => {
    await openScreen(page, 'mods', 'alpha');
    await page.locator('.mr-title').nth(1).waitFor({ timeout: 60000 });
    assert.deepEqual(await page.locator('.mr-title').allTextContents(), search.hits.map((h) => h.title));
    const first = card(page, xaero.title);
    assert.match(await first.textContent(), /от thexaero/);
    assert.deepEqual(await first.locator('.tagchip').allTextContents(), ['Приключения', 'Транспорт', 'Утилиты', 'Fabric', 'Forge', 'NeoForge', 'Quilt']);
    assert.equal(await first.locator('[title="Скачивания"]').textContent(), '↓ 123,6 млн');
    assert.equal(await first.locator('[title="Подписчики"]').textContent(), '♥ 19 тыс');
    assert.equal(await first.locator('.modbtn').textContent(), 'Установить');
    assert.ok(await page.getByText('Ставится в «Alpha» · Fabric 1.20.1').isVisible());
    assert.equal(await page.getByRole('button', { name: /^Показать ещё · / }).textContent(), 'Показать ещё · 13');
    const asked = lb.services.log.filter((r) => r.service === 'MODRINTH_API' && r.path === '/v2/search').map((r) => new URLSearchParams(r.query));
    assert.ok(asked.some((q) => q.get('facets') === '[["project_type:mod"],["categories:fabric"],["versions:1.20.1"]]' && q.get('offset') === '0'), JSON.stringify(asked.map(String)));
  });
});

test('a project title opens its page on the Modrinth site the back end uses', opts, async (t) => {
  await b.run(t, { url: lb.url }, async (page) => {
    const opened = await keepOpenersInPage(page);
    await openScreen(page, 'mods', 'alpha');
    await card(page, xaero.title).locator('.mr-title').click();
    await until(() => opened.length === 1, 'the project page opened');
    assert.equal(opened[0].args.url, `${lb.services.base}/modrinth_web/mod/${xaero.slug}`);
  });
});

test('a Modrinth mod is installed into mods/ with its dependency, shows "Установлен ✓", and is removed by two clicks on it', opts, async (t) => {
  await b.run(t, { url: lb.url }, async (page) => {
    await openScreen(page, 'mods', 'alpha');
    const btn = card(page, xaero.title).locator('.modbtn');
    await btn.waitFor({ timeout: 60000 });
    await btn.click();
    await page.waitForFunction(() => [...document.querySelectorAll('.modbtn')].some((e) => e.textContent === 'Установлен ✓'), null, { timeout: 90000 });
    const jar = path.join(modsDir(), 'xaerominimap-fabric-1.20.1-26.6.0.jar');
    assert.ok(fs.existsSync(jar));
    assert.ok(fs.existsSync(path.join(modsDir(), 'fabric-api-0.92.2+1.20.1.jar')));
    assert.ok(!fs.existsSync(jar + '.part'));
    const done = (await toasts(page)).find((x) => x.title === `${xaero.title} → «Alpha»`);
    assert.deepEqual(done && [done.kind, done.text], ['success', 'xaerominimap-fabric-1.20.1-26.6.0.jar + зависимости: fabric-api-0.92.2+1.20.1.jar']);
    assert.deepEqual((await state(page, 'installedBy')).alpha, { [xaero.project_id]: 'xaerominimap-fabric-1.20.1-26.6.0.jar' });

    // The installed mark is a status first: a pointer resting on it reads what a click does,
    // one click only arms it, the second removes.
    await btn.hover();
    assert.equal(await btn.getAttribute('title'), 'Установлен. Удалить — два нажатия');
    await btn.click();
    await page.waitForFunction(() => [...document.querySelectorAll('.modbtn')].some((e) => e.textContent === 'Удалить?'));
    assert.ok(fs.existsSync(jar), 'one click removes nothing');
    await btn.click();
    await waitToast(page, 'Мод удалён');
    await waitPath(jar, { gone: true });
    assert.equal(await btn.textContent(), 'Установить');
    assert.deepEqual((await state(page, 'installedBy')).alpha, {});
    assert.ok(fs.existsSync(path.join(modsDir(), 'fabric-api-0.92.2+1.20.1.jar')), 'the dependency stays');
  });
});

test('CurseForge: a site-only project opens its page; a refused download shows the info toast with the site button', opts, async (t) => {
  await b.run(t, { url: lb.url }, async (page) => {
    const opened = await keepOpenersInPage(page);
    await openScreen(page, 'mods', 'alpha');
    await page.getByRole('radio', { name: 'CurseForge' }).click();
    const site = card(page, 'Site Only').locator('.modbtn');
    await site.waitFor({ timeout: 60000 });
    assert.equal(await site.textContent(), 'Открыть на CurseForge');
    await site.click();
    await until(() => opened.length === 1, 'the project page opened');
    const before = fs.readdirSync(modsDir()).sort();
    await card(page, 'Held Back').locator('.modbtn').click();
    await waitToast(page, 'Held Back: только с сайта CurseForge');
    const tt = (await toasts(page)).find((x) => x.title === 'Held Back: только с сайта CurseForge');
    assert.deepEqual([tt.kind, tt.text], ['info', 'автор разрешил скачивать «held-back-1.0.jar» только с сайта CurseForge. Скачайте файл на сайте и положите его в папку установки.']);
    await page.locator('.toast-info .toast-action', { hasText: 'Открыть на CurseForge' }).click();
    await until(() => opened.length === 2, 'the page opened from the toast');
    assert.deepEqual(opened.map((o) => [o.name, o.args.url]), [
      ['open_link', 'https://www.curseforge.com/minecraft/mc-mods/238222'],
      ['open_link', 'https://www.curseforge.com/minecraft/mc-mods/400001'],
    ]);
    assert.deepEqual(fs.readdirSync(modsDir()).sort(), before);
    assert.equal(await card(page, 'Held Back').locator('.modbtn').textContent(), 'Установить');
    assert.ok(lb.services.log.some((r) => r.service === 'CURSEFORGE_API' && r.headers['x-api-key'] === 'test-key'));
  });
});
