// Installs, export, worlds and the system tab against the real back end on the loopback
// server and the fixture's game folder, driven through the page's own controls.
// Skipped, with the reason, while this build has no `ostrel serve-ui`.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { act, appReady, clickToConfirm, eventually, loopback, loopbackSuite, toastShown, until, waitFile } from '../harness/index.js';
import { seenWhole } from '../harness/reach.js';

// This Chromium has no GPU: the page paints as the window does on such a machine,
// so a two-click confirm is not outrun by blurs drawn live on the CPU.
const software = () => Object.defineProperty(window, '__OSTREL_PAINT__', { value: 'software' });

const ctx = loopbackSuite();
const { opts } = ctx;

const instDir = (lb, id) => path.join(lb.gameDir, 'instances', id);
const instJson = (lb, id) => JSON.parse(fs.readFileSync(path.join(instDir(lb, id), 'instance.json'), 'utf8'));
const settingsJson = (lb) => JSON.parse(fs.readFileSync(path.join(lb.sandbox, 'cfg', 'zid.uvovadivedarod.ozuviro', 'settings.json'), 'utf8'));

async function tab(page, name) {
  await page.locator('nav .nav', { hasText: name }).click();
  await page.locator('.of-header h1', { hasText: name }).waitFor();
}

// An install card's action menu, opened and used as a person does: each click waits
// until its control is the one under the pointer, so a menu painted under another card fails.
async function openMenu(page, install) {
  const menu = page.locator(`[role="menu"][aria-label="Действия с «${install}»"]`);
  if (await menu.count()) return menu;
  await page.locator(`button[aria-label="Действия с «${install}»"]`).first().click();
  await menu.waitFor();
  return menu;
}

// A card added by the page stands first until the back end's list arrives and puts it
// in its place; a click meant for it while the grid moves lands on another card.
// Settled: the grid shows the back end's instances in its order, this one included (the
// fixed entries before them are the page's own).
async function settled(page, install) {
  await until(page, async (a, name) => {
    const listed = (await ((a.__env && a.__env.bridge) || window.OstrelBridge).listInstances()).map((i) => i.name);
    const shown = [...document.querySelectorAll('button[aria-label^="Действия с «"]')].map((e) => e.getAttribute('aria-label').replace(/^Действия с «(.*)»$/, '$1'));
    const both = (xs, ys) => JSON.stringify(xs.filter((n) => ys.includes(n)));
    return shown.includes(name) && both(shown, listed) === both(listed, shown);
  }, install);
}

async function menu(page, install, item) {
  const m = await openMenu(page, install);
  await m.locator('[role="menuitem"]', { hasText: item }).first().click();
}

test('create, rename, launch settings, duplicate and a two-click delete land on disk', opts, async (t) => {
  const { b, lb } = ctx;
  await b.run(t, { url: lb.url, init: [software] }, async (page) => {
    await appReady(page);
    await tab(page, 'Установки');
    await page.locator('button', { hasText: 'Новая установка' }).click();
    const ni = page.locator('[role="dialog"][aria-label="Новая установка"]');
    await ni.locator('input[aria-label="Название"]').fill('Проверка');
    await ni.locator('button', { hasText: 'Создать установку' }).click();
    await ni.waitFor({ state: 'detached' });
    // Created and selected at once; the folder follows.
    await until(page, (a) => /^c\d+$/.test(a.state.versionId));
    const id = await act(page, (a) => a.state.versionId);
    await waitFile(path.join(instDir(lb, id), 'instance.json'));
    assert.equal(instJson(lb, id).name, 'Проверка');

    await settled(page, 'Проверка');
    await menu(page, 'Проверка', 'Переименовать');
    const ren = page.locator('[role="dialog"][aria-label="Переименовать установку"]');
    await ren.locator('input[aria-label="Название"]').fill('Новое имя');
    await ren.locator('button', { hasText: 'Сохранить' }).click();
    await ren.waitFor({ state: 'detached' });
    await eventually(() => instJson(lb, id).name === 'Новое имя', 'renamed instance.json');

    // The launch settings land in instance.json, the arguments trimmed.
    await menu(page, 'Новое имя', 'Параметры запуска');
    const il = page.locator('[role="dialog"][aria-label="Параметры запуска «Новое имя»"]');
    await il.locator('[role="switch"]').click();
    // The slider from the keyboard: its least (2 GB), then one step up.
    await il.locator('input[type="range"][aria-label="Оперативная память"]').focus();
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowRight');
    await il.locator('textarea[aria-label="Аргументы JVM"]').fill(' -Xss2m ');
    await il.locator('button', { hasText: 'Сохранить' }).click();
    await il.waitFor({ state: 'detached' });
    await eventually(() => instJson(lb, id).launch, 'launch settings in instance.json');
    assert.deepEqual(instJson(lb, id).launch, { custom: true, ramGb: 3, java: '', jvmArgs: '-Xss2m' });
    await toastShown(page, 'Параметры «Новое имя» сохранены');

    await menu(page, 'Новое имя', 'Дублировать');
    await toastShown(page, 'Создана «Новое имя (копия)»');
    const copy = await until(page, (a) => a.state.instances.find((i) => i.name === 'Новое имя (копия)'))
      .then(() => act(page, (a) => a.state.instances.find((i) => i.name === 'Новое имя (копия)').id));
    assert.notEqual(copy, id);
    assert.equal(instJson(lb, copy).name, 'Новое имя (копия)');
    assert.equal(instJson(lb, copy).launch.jvmArgs, '-Xss2m');

    // The first click only arms the entry; the second deletes the folder.
    await openMenu(page, 'Новое имя');
    const items = '[role="menu"][aria-label="Действия с «Новое имя»"] [role="menuitem"]';
    await clickToConfirm(page, [items, 'Удалить'], [items, 'Точно удалить? Папка будет стёрта']);
    await toastShown(page, '«Новое имя» удалена');
    await waitFile(instDir(lb, id), { gone: true });
    await until(page, (a, i) => a.state.versionId === 'v1' && !a.state.instances.some((x) => x.id === i), id);
    assert.ok(fs.existsSync(instDir(lb, copy)));
  });
});

test('an export that fails shows its reason in view, above the dialog\'s buttons', opts, async (t) => {
  const { b, lb } = ctx;
  await b.run(t, { url: lb.url, viewport: { width: 1024, height: 640 } }, async (page) => {
    await appReady(page);
    await tab(page, 'Установки');
    // Alpha's loader version is not known before its first launch: the export refuses.
    await menu(page, 'Alpha', 'Экспорт в .mrpack');
    const xp = page.locator('.xp-modal');
    await xp.locator('.xp-check').first().waitFor();
    await lb.queueDialog(path.join(lb.sandbox, 'refused.mrpack'));
    await xp.locator('button.btn-emerald').click();
    assert.match(await seenWhole(xp.getByRole('alert')), /^Версия загрузчика ещё неизвестна/);
  });
});

test('an export goes to the queued save path; the import of a .mrpack comes back through a queued open', opts, async (t) => {
  const { b, lb } = ctx;
  const dest = path.join(lb.sandbox, 'Alpha-1.0.0.mrpack');
  // A Fabric install exports once its loader version is known, as after a first launch.
  const meta = instJson(lb, 'alpha');
  fs.writeFileSync(path.join(instDir(lb, 'alpha'), 'instance.json'), JSON.stringify({ ...meta, loaderVersion: '0.15.11' }));
  await b.run(t, { url: lb.url, init: [software] }, async (page) => {
    await appReady(page);
    await tab(page, 'Установки');
    await menu(page, 'Alpha', 'Экспорт в .mrpack');
    const xp = page.locator('.xp-modal');
    await xp.locator('.xp-check').first().waitFor();
    await lb.queueDialog(dest);
    await xp.locator('button.btn-emerald').click();
    await toastShown(page, '«Alpha» 1.0.0 экспортирована');
    await xp.waitFor({ state: 'detached' });
    const zip = fs.readFileSync(dest);
    assert.ok(zip.includes(Buffer.from('modrinth.index.json')), 'no modrinth.index.json in the archive');
    assert.ok(zip.slice(0, 4).equals(Buffer.from('PK\x03\x04', 'latin1')));

    await lb.queueDialog(lb.fixture.mrpack);
    await page.locator('button', { hasText: 'Импорт .mrpack' }).click();
    await toastShown(page, 'Сборка «Fixture Pack» установлена', { timeout: 60000 });
    await until(page, (a) => !a.state.importBusy && a.state.instances.some((i) => i.name === 'Fixture Pack' && i.id === a.state.versionId));
    const id = await act(page, (a) => a.state.versionId);
    assert.equal(fs.readFileSync(path.join(instDir(lb, id), 'config', 'fixture.txt'), 'utf8'), 'fixture');
  });
});

test('world backup, restore naming its safety backup, delete, and refusal while running', opts, async (t) => {
  const { b, lb } = ctx;
  await b.run(t, { url: lb.url, init: [software] }, async (page) => {
    await appReady(page);
    await tab(page, 'Установки');
    await menu(page, 'Alpha', 'Бэкапы миров');
    const dlg = page.locator('[role="dialog"][aria-label="Бэкапы миров «Alpha»"]');
    await until(page, (a) => a.state.bk && a.state.bk.data);
    await dlg.locator('button.chip', { hasText: 'Создать бэкап' }).first().click();
    await toastShown(page, 'Бэкап «Fixture World» создан');
    await until(page, (a) => a.state.bk.data.backups.length > 0 && !a.state.bk.busy);
    const item = await act(page, (a) => a.state.bk.data.backups[0]);
    assert.ok(fs.existsSync(item.path), item.path);

    // While the install's game runs the restore is refused and nothing is armed.
    await act(page, (a) => a.setState({ running: { alpha: true } }));
    await until(page, (a) => a.state.running.alpha);
    await act(page, (a, x) => a.bkRestore(x), item);
    await toastShown(page, 'Сначала закройте игру: мир нельзя заменить, пока он открыт.', { text: true });
    assert.equal(await act(page, (a) => a.state.bk.confirm), '');
    await act(page, (a) => a.setState({ running: {} }));
    await until(page, (a) => !a.state.running.alpha);

    // The first click asks, the second replaces the world.
    await clickToConfirm(page, ['[role="dialog"] button.bk-btn', 'Восстановить'], ['[role="dialog"] button.bk-btn.is-confirm', 'Заменить мир?']);
    await toastShown(page, /^Прежняя версия мира тоже сохранена: .+\.zip\.$/, { text: true });

    // The safety backup now stands beside it; only the chosen one goes. The list read
    // again after the restore adds its row, which moves the rows under the pointer.
    await until(page, (a) => !a.state.bk.busy && a.state.bk.data.backups.length === 2);
    const del = `[role="dialog"] button[aria-label="Удалить бэкап ${item.file}"]`;
    await clickToConfirm(page, [del + '.bk-btn', ''], [del + '.is-confirm', 'Удалить?']);
    await until(page, (a, p) => a.state.bk.data && !a.state.bk.data.backups.some((x) => x.path === p), item.path);
    assert.equal(fs.existsSync(item.path), false);
  });
});

test('a world of the shared saves is copied into an install', opts, async (t) => {
  const { b, lb } = ctx;
  await b.run(t, { url: lb.url, init: [software] }, async (page) => {
    await appReady(page);
    await tab(page, 'Миры');
    const card = page.locator('article', { hasText: 'Shared World' });
    // A world the list showed is backed up from its card: the page gate lets its path through.
    await card.locator('button', { hasText: 'Бэкап' }).click();
    await toastShown(page, 'Бэкап «Shared World» готов');
    assert.ok(fs.readdirSync(path.join(lb.gameDir, 'backups')).some((f) => f.startsWith('Shared_World_') && f.endsWith('.zip')));
    await card.locator('button', { hasText: 'Перенести в установку…' }).click();
    const dlg = page.locator('[role="dialog"][aria-label="Перенести «Shared World»"]');
    await dlg.locator('.wt-row', { hasText: 'Beta' }).click();
    await toastShown(page, '«Shared World» → «Beta»');
    await dlg.waitFor({ state: 'detached' });
    assert.ok(fs.existsSync(path.join(instDir(lb, 'beta'), 'saves', 'Shared World', 'level.dat')));
    // The original stays in the shared folder.
    assert.ok(fs.existsSync(path.join(lb.gameDir, 'saves', 'Shared World', 'level.dat')));
  });
});

test('a file check finds the one damaged file, fetches it again and says the install is repaired', opts, async (t) => {
  const { b } = ctx;
  const lb = await loopback({ version: '1.20.1' });
  try {
    const sha1 = (buf) => crypto.createHash('sha1').update(buf).digest('hex');
    const dir = path.join(lb.gameDir, 'versions', '1.20.1');
    const jar = path.join(dir, '1.20.1.jar');
    const good = fs.readFileSync(jar);
    // Mojang's list names this version with the SHA-1 of its JSON on disk, so only the jar is wrong.
    const own = fs.readFileSync(path.join(dir, '1.20.1.json'));
    lb.services.route('MOJANG_META', '/mc/game/version_manifest_v2.json', {
      status: 200,
      type: 'application/json',
      body: JSON.stringify({
        latest: { release: '1.20.1', snapshot: '1.20.1' },
        versions: [{ id: '1.20.1', type: 'release', url: 'https://piston-meta.mojang.com/v1/packages/x/1.20.1.json', sha1: sha1(own), releaseTime: '2023-06-12T13:25:51+00:00' }],
      }),
    });
    lb.services.route('MOJANG_DATA', `/v1/objects/${sha1(good)}/client.jar`, { status: 200, type: 'application/java-archive', body: good });
    const bad = Buffer.from(good);
    bad[bad.length >> 1] ^= 0xff;
    fs.writeFileSync(jar, bad);
    await b.run(t, { url: lb.url, init: [software] }, async (page) => {
      await appReady(page);
      await tab(page, 'Установки');
      await menu(page, 'Beta', 'Проверить целостность файлов');
      await toastShown(page, '«Beta» исправлена', { timeout: 60000 });
      const text = await page.locator('.toast', { hasText: '«Beta» исправлена' }).locator('.toast-text').textContent();
      assert.match(text, /Повреждено: 1\. Скачано заново: 1\./);
      assert.equal(sha1(fs.readFileSync(jar)), sha1(good));
      assert.ok(lb.services.log.some((r) => r.service === 'MOJANG_DATA' && r.path.endsWith('/client.jar')));
    });
  } finally {
    await lb.close();
  }
});

test('disk usage rows and the update check without a key', opts, async (t) => {
  const { b, lb } = ctx;
  await b.run(t, { url: lb.url, init: [software] }, async (page) => {
    await appReady(page);
    await page.locator('.side .nav', { hasText: 'Настройки' }).click();
    await page.locator('button', { hasText: 'Система и Лаунчер' }).click();
    await page.locator('.usage-row').first().waitFor();
    const rows = await page.locator('.usage-row').allTextContents();
    assert.ok(rows.some((r) => /^Установки/.test(r.trim())), rows.join(' | '));
    assert.ok(rows.every((r) => !/\b0 Б\b/.test(r)), rows.join(' | '));
    await page.locator('button', { hasText: 'Проверить обновления лаунчера' }).click();
    await toastShown(page, 'Обновления не настроены');
  });
});

test('the update check against a feed: the same version, then a newer one opening the dialog', opts, async (t) => {
  const { b } = ctx;
  const lb = await loopback({ env: { OSTREL_UPDATE_PUBKEY: 'RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3' } });
  try {
    const feed = (version) => ({ status: 200, type: 'application/json', body: JSON.stringify({
      version, notes: 'Исправления', pub_date: '2026-11-03T10:00:00Z', url: 'https://127.0.0.1:9/pkg.deb', signature: 'x',
    }) });
    const current = (await lb.invoke('vizovide_info', {})).version;
    lb.services.route('UPDATE', '/latest.json', feed(current));
    await b.run(t, { url: lb.url, init: [software] }, async (page) => {
      await appReady(page);
      await page.locator('.side .nav', { hasText: 'Настройки' }).click();
      await page.locator('button', { hasText: 'Система и Лаунчер' }).click();
      const check = page.locator('button', { hasText: 'Проверить обновления лаунчера' });
      await check.click();
      await toastShown(page, 'Обновлений нет');
      lb.services.route('UPDATE', '/latest.json', feed('99.0.0'));
      await check.click();
      const dlg = page.locator('[role="dialog"]', { hasText: 'Доступна новая версия Ostrel Vizovide v99.0.0' });
      await dlg.waitFor({ timeout: 60000 });
      assert.match(await dlg.textContent(), new RegExp(`Сейчас у вас ${current.replace(/\./g, '\\.')} · выпуск от 03\\.11\\.2026`));
      assert.match(await dlg.textContent(), /Исправления/);
    });
  } finally {
    await lb.close();
  }
});

test('the folder change "use" to an empty folder reloads, shows its toast and is stored in settings.json', opts, async (t) => {
  const { b } = ctx;
  const lb = await loopback();
  try {
    const target = path.join(lb.sandbox, 'empty-game');
    fs.mkdirSync(target);
    await b.run(t, { url: lb.url, init: [software] }, async (page) => {
      await appReady(page);
      await page.locator('.side .nav', { hasText: 'Настройки' }).click();
      await page.locator('button', { hasText: 'Система и Лаунчер' }).click();
      await lb.queueDialog(target);
      await page.locator('button', { hasText: 'Сменить папку…' }).click();
      await until(page, (a) => a.state.dirModal && a.state.dirModal.check);
      await act(page, (a) => a.setDirMode('use'));
      await until(page, (a) => a.state.dirModal.mode === 'use');
      await page.locator('[role="dialog"] button', { hasText: /^Сменить папку$/ }).click();
      // The page reloads; only the toast crosses.
      await toastShown(page, /^Папка игры изменена\./, { timeout: 60000 });
      await appReady(page);
      assert.equal(settingsJson(lb).gameDir, target);
      // The folder's facts are asked for after the list, and may come a little later.
      await until(page, (a, p) => a.state.gameDirInfo && a.state.gameDirInfo.path === p, target);

      // The page that came after the reload found a chosen folder: the way back to the
      // default opens the change dialog for the default path.
      const home = await act(page, (a) => a.state.gameDirInfo.defaultPath);
      await page.locator('.side .nav', { hasText: 'Настройки' }).click();
      await page.locator('button', { hasText: 'Система и Лаунчер' }).click();
      await page.locator('button', { hasText: 'Вернуть стандартную папку…' }).click();
      await until(page, (a, p) => a.state.dirModal && a.state.dirModal.path === p, home);
      await page.locator('[role="dialog"] button', { hasText: /^Сменить папку$/ }).waitFor();
    });
  } finally {
    await lb.close();
  }
});
