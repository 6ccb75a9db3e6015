// The installed view against the real back end on the loopback server and the
// fixture's Fabric instance: the switch renames the file, the two-click delete, update
// checks and updates from a fake Modrinth, and the shader notice without Iris. Skipped,
// with the reason, while this build has no `ostrel serve-ui`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { browser, loopback, serveUiAvailable } from '../harness/index.js';
import { fakeModrinth } from '../harness/modrinth-fakes.js';
import { openScreen, state, toasts, waitPath, waitToast } from '../harness/screen-pages.js';

const missing = serveUiAvailable();
const opts = missing ? { skip: `loopback back end unavailable: ${missing}` } : {};

const mr = fakeModrinth();
mr.version('FIXMOD01', { id: 'fm11', number: '1.1', filename: 'fixture-mod-1.1.jar' });
mr.version('EXTRAA01', { id: 'ea11', number: '1.1', filename: 'extra-a-1.1.jar' });
// Its file is missing on the host: this update fails.
mr.version('EXTRAB01', { id: 'eb11', number: '1.1', filename: 'extra-b-1.1.jar', served: false });
mr.version('YL57xq9U', { id: 'iris17', number: '1.7.0', filename: 'iris-fabric-1.7.0+mc1.20.1.jar' });
mr.title('FIXMOD01', 'Fixture Mod');
mr.title('EXTRAA01', 'Extra A');
mr.title('EXTRAB01', 'Extra B');

let b;
let lb;
let mods;
before(async () => {
  if (missing) return;
  b = await browser();
  lb = await loopback({ services: mr.services });
  mods = path.join(lb.gameDir, 'instances', 'alpha', 'mods');
  for (const [file, id] of [['extra-a-1.0.jar', 'EXTRAA01'], ['extra-b-1.0.jar', 'EXTRAB01']]) fs.writeFileSync(path.join(mods, file), 'jar of ' + id);
  const known = [['fixture-mod-1.0.jar', 'FIXMOD01', 'fm11'], ['extra-a-1.0.jar', 'EXTRAA01', 'ea11'], ['extra-b-1.0.jar', 'EXTRAB01', 'eb11']];
  for (const [file, projectId, next] of known) mr.installed(fs.readFileSync(path.join(mods, file)), { id: projectId + '-10', projectId, number: '1.0' }, next);
});
after(async () => {
  await lb?.close?.();
  await b?.close();
});

const row = (page, file) => page.locator('.im-row', { has: page.locator('.im-f', { hasText: file + ' · ' }) });
async function openInstalled(page, kind) {
  await openScreen(page, 'mods', 'alpha');
  await page.getByRole('tab', { name: /^Установленные/ }).click();
  if (kind) await page.getByRole('radiogroup', { name: 'Что показать' }).getByRole('button', { name: kind }).click();
  await page.locator('.im-list .im-row').first().waitFor({ timeout: 60000 });
}

test('the switch renames a mod to .disabled and back; delete needs a second click', opts, async (t) => {
  await b.run(t, { url: lb.url }, async (page) => {
    await openInstalled(page);
    const on = path.join(mods, 'fixture-mod-1.0.jar');
    await page.getByRole('switch', { name: 'Выключить fixture-mod-1.0.jar' }).click();
    await waitPath(on + '.disabled');
    assert.equal(fs.existsSync(on), false);
    const off = page.getByRole('switch', { name: 'Включить fixture-mod-1.0.jar.disabled' });
    await off.waitFor();
    assert.equal(await off.getAttribute('aria-checked'), 'false');
    assert.equal(await row(page, 'fixture-mod-1.0.jar.disabled').locator('.im-chip').textContent(), 'Выключен');
    await off.click();
    await waitPath(on);
    await page.getByRole('switch', { name: 'Выключить fixture-mod-1.0.jar' }).waitFor();

    const old = path.join(mods, 'old-mod-0.9.jar.disabled');
    const del = page.getByRole('button', { name: 'Удалить old-mod-0.9.jar.disabled' });
    await del.click();
    assert.equal(await del.textContent(), 'Удалить?');
    assert.ok(fs.existsSync(old), 'the first click deletes nothing');
    await del.click();
    await waitPath(old, { gone: true });
    await waitToast(page, 'Мод удалён');
    await row(page, 'old-mod-0.9.jar.disabled').waitFor({ state: 'detached' });
  });
});

test('updates from a fake Modrinth: the check, one update, then update all with one failing', opts, async (t) => {
  await b.run(t, { url: lb.url }, async (page) => {
    await openInstalled(page);
    await page.getByRole('button', { name: 'Проверить обновления' }).click();
    await waitToast(page, '«Alpha»: проверка обновлений');
    const check = (await toasts(page)).find((x) => x.title === '«Alpha»: проверка обновлений');
    // old-mod is unknown to the fake unless the first check deleted it.
    assert.equal(check.kind, 'info');
    assert.match(check.text, /^Доступно 3 обновления\.( Не нашлось на Modrinth: 1 \(CurseForge или собранные вручную\)\.)?$/);
    assert.equal(await row(page, 'extra-a-1.0.jar').locator('.im-upd').textContent(), 'Обновление: 1.0 → 1.1');
    assert.equal(await row(page, 'extra-a-1.0.jar').locator('.im-t > span').first().textContent(), 'Extra A');

    await row(page, 'fixture-mod-1.0.jar').getByRole('button', { name: 'Обновить' }).click();
    await waitToast(page, 'Fixture Mod обновлён до 1.1');
    await waitPath(path.join(mods, 'fixture-mod-1.1.jar'));
    assert.equal(fs.existsSync(path.join(mods, 'fixture-mod-1.0.jar')), false);

    await page.getByRole('button', { name: 'Обновить все (2)' }).click();
    await waitToast(page, 'Обновлено 1 из 2', 90000);
    const all = await toasts(page);
    const end = all.find((x) => x.title === 'Обновлено 1 из 2');
    assert.deepEqual([end.kind, end.text], ['info', '«Alpha»']);
    assert.equal(all.filter((x) => x.title === 'Обновление модов').length, 0, 'the progress toast became the result');
    assert.ok(fs.existsSync(path.join(mods, 'extra-a-1.1.jar')));
    assert.equal(fs.existsSync(path.join(mods, 'extra-a-1.0.jar')), false);
    assert.ok(fs.existsSync(path.join(mods, 'extra-b-1.0.jar')), 'the failed update keeps its file');
    assert.deepEqual(fs.readdirSync(mods).filter((f) => f.endsWith('.part')), []);
    await page.getByRole('button', { name: 'Обновить все (1)' }).waitFor();
    // One after another: the second update starts after the first one's download.
    const asked = lb.services.log.filter((r) => /^\/v2\/version\/(ea11|eb11)$/.test(r.path) || /EXTRAA01/.test(r.path)).map((r) => r.path);
    assert.deepEqual(asked, ['/v2/version/ea11', '/data/EXTRAA01/versions/ea11/extra-a-1.1.jar', '/v2/version/eb11']);
  });
});

test('a mod switched off while its update is known leaves the update count and update-all', opts, async (t) => {
  await b.run(t, { url: lb.url }, async (page) => {
    await openInstalled(page);
    // Of the updates above only Extra B's is left: its file was not served.
    await page.getByRole('button', { name: 'Проверить обновления' }).click();
    await page.getByRole('button', { name: 'Обновить все (1)' }).waitFor();
    await page.getByRole('switch', { name: /^Выключить (Extra B|extra-b-1\.0\.jar)$/ }).click();
    await waitPath(path.join(mods, 'extra-b-1.0.jar.disabled'));
    await page.getByRole('switch', { name: /^Включить (Extra B|extra-b-1\.0\.jar\.disabled)$/ }).waitFor();
    assert.equal(await page.getByRole('button', { name: /^Обновить все/ }).count(), 0);
    assert.equal(await row(page, 'extra-b-1.0.jar.disabled').locator('.im-upd').count(), 0);
  });
});

test('without Iris the shader view offers it, and the notice goes once it is installed', opts, async (t) => {
  await b.run(t, { url: lb.url }, async (page) => {
    await openInstalled(page, 'Шейдеры');
    assert.equal(await row(page, 'Fixture Shaders.zip').locator('.im-t > span').first().textContent(), 'Fixture Shaders');
    const notice = page.locator('.mr-iris');
    assert.equal(await notice.locator('span').first().textContent(), 'Шейдеры работают через мод Iris — без него паки из этой папки игра не загрузит.');
    await notice.getByRole('button', { name: 'Установить Iris' }).click();
    await waitPath(path.join(mods, 'iris-fabric-1.7.0+mc1.20.1.jar'), { ms: 90000 });
    await notice.waitFor({ state: 'detached', timeout: 60000 });
    assert.equal((await state(page, 'installedBy')).alpha.YL57xq9U, 'iris-fabric-1.7.0+mc1.20.1.jar');
  });
});
