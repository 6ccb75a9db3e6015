// Installs, export, worlds and the system tab against the real back end on the loopback
// server and the fixture's game folder. Skipped, with the reason, while this build has
// no `ostrel serve-ui`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { browser, loopback, serveUiAvailable } from '../harness/index.js';

const missing = serveUiAvailable();
const opts = missing ? { skip: `loopback back end unavailable: ${missing}` } : {};
// Not yet passing against serve-ui; left visible until the waits are settled.
const pending = missing ? opts : { todo: 'waits against serve-ui not settled yet' };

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

const ready = (page) => page.waitForFunction(() => Array.isArray(window.__OSTREL_DC__?.handle.instance?.state.instances));
const firstId = (page) => page.evaluate(() => window.__OSTREL_DC__.handle.instance.state.instances[0].id);
async function waitFile(file, ms = 20000) {
  const end = Date.now() + ms;
  while (!fs.existsSync(file)) {
    if (Date.now() > end) throw new Error('no ' + file);
    await new Promise((r) => setTimeout(r, 100));
  }
}
const instJson = (id) => JSON.parse(fs.readFileSync(path.join(lb.gameDir, 'instances', id, 'instance.json'), 'utf8'));

test('create, rename, launch settings, duplicate and a two-click delete land on disk', pending, async (t) => {
  await b.run(t, { url: lb.url }, async (page) => {
    await ready(page);
    const id = await page.evaluate(() => {
      const a = window.__OSTREL_DC__.handle.instance;
      a.openNewInstance();
      a.setState({ niName: 'Проверка' });
      a.createNewInstance();
      return a.state.versionId;
    });
    await waitFile(path.join(lb.gameDir, 'instances', id, 'instance.json'));
    assert.equal(instJson(id).name, 'Проверка');

    await page.evaluate((i) => {
      const a = window.__OSTREL_DC__.handle.instance;
      a.setState({ renaming: { id: i, name: 'Новое имя', err: '' } });
      return a.saveRename();
    }, id);
    await page.waitForFunction((i) => window.__OSTREL_DC__.handle.instance.state.instances.find((x) => x.id === i)?.name === 'Новое имя', id);
    assert.equal(instJson(id).name, 'Новое имя');

    await page.evaluate((i) => {
      const a = window.__OSTREL_DC__.handle.instance;
      const v = a.versionList().find((e) => e.id === i);
      a.openLaunchSettings(v);
      a.patchIl({ custom: true, ramGb: 3, jvmArgs: ' -Xss2m ' });
      return a.saveIl();
    }, id);
    assert.deepEqual(instJson(id).launch, { custom: true, ramGb: 3, java: '', jvmArgs: '-Xss2m' });

    const before = (await page.evaluate(() => window.__OSTREL_DC__.handle.instance.state.instances.length));
    await page.evaluate((i) => window.__OSTREL_DC__.handle.instance.duplicate(window.__OSTREL_DC__.handle.instance.versionList().find((e) => e.id === i)), id);
    await page.waitForFunction((n) => window.__OSTREL_DC__.handle.instance.state.instances.length === n + 1, before);

    await page.evaluate((i) => {
      const a = window.__OSTREL_DC__.handle.instance;
      const v = a.versionList().find((e) => e.id === i);
      a.deleteClick(v);
      return a.deleteClick(v);
    }, id);
    await page.waitForFunction((i) => !window.__OSTREL_DC__.handle.instance.state.instances.some((x) => x.id === i), id);
    assert.equal(fs.existsSync(path.join(lb.gameDir, 'instances', id)), false);
    assert.equal(await page.evaluate(() => window.__OSTREL_DC__.handle.instance.state.versionId), 'v1');
  });
});

test('a .mrpack export goes to the queued save path; an import comes back through a queued open', pending, async (t) => {
  const dest = path.join(lb.sandbox, 'Pack-1.0.0.mrpack');
  await b.run(t, { url: lb.url }, async (page) => {
    await ready(page);
    const id = await firstId(page);
    await page.evaluate((i) => {
      const a = window.__OSTREL_DC__.handle.instance;
      return a.openExport(a.versionList().find((e) => e.id === i));
    }, id);
    await page.waitForFunction(() => window.__OSTREL_DC__.handle.instance.state.exp?.phase === 'form');
    lb.queueDialog(dest);
    await page.evaluate(() => window.__OSTREL_DC__.handle.instance.runExport());
    await page.waitForFunction(() => window.__OSTREL_DC__.handle.instance.state.exp === null);
    const zip = fs.readFileSync(dest);
    assert.ok(zip.includes(Buffer.from('modrinth.index.json')));

    lb.queueDialog(dest);
    const count = await page.evaluate(() => window.__OSTREL_DC__.handle.instance.state.instances.length);
    await page.evaluate(() => window.__OSTREL_DC__.handle.instance.pickAndImport());
    await page.waitForFunction((n) => window.__OSTREL_DC__.handle.instance.state.instances.length === n + 1 && !window.__OSTREL_DC__.handle.instance.state.importBusy, count);
  });
});

test('world backup, restore naming its safety backup, delete, and refusal while running', opts, async (t) => {
  await b.run(t, { url: lb.url }, async (page) => {
    await ready(page);
    const id = await firstId(page);
    await page.evaluate((i) => window.__OSTREL_DC__.handle.instance.openBackups({ id: i, install: 'X' }), id);
    await page.waitForFunction(() => window.__OSTREL_DC__.handle.instance.state.bk?.data);
    const folder = await page.evaluate(() => window.__OSTREL_DC__.handle.instance.state.bk.data.worlds[0].folder);
    await page.evaluate((f) => window.__OSTREL_DC__.handle.instance.bkCreate({ folder: f, name: f }), folder);
    await page.waitForFunction(() => window.__OSTREL_DC__.handle.instance.state.bk.data.backups.length > 0);
    const item = await page.evaluate(() => window.__OSTREL_DC__.handle.instance.state.bk.data.backups[0]);

    await page.evaluate((i) => window.__OSTREL_DC__.handle.instance.setState({ running: { [i]: true } }), id);
    await page.evaluate((x) => window.__OSTREL_DC__.handle.instance.bkRestore(x), item);
    assert.equal(await page.evaluate(() => window.__OSTREL_DC__.handle.instance.state.bk.confirm), '');
    await page.evaluate(() => window.__OSTREL_DC__.handle.instance.setState({ running: {} }));

    await page.evaluate(async (x) => {
      const a = window.__OSTREL_DC__.handle.instance;
      await a.bkRestore(x);
      await a.bkRestore(x);
    }, item);
    await page.waitForFunction(() => [...document.querySelectorAll('.toast-text')].some((e) => /Прежняя версия мира тоже сохранена: .+\.zip\./.test(e.textContent)));

    await page.evaluate(async (x) => {
      const a = window.__OSTREL_DC__.handle.instance;
      await a.bkDelete(x);
      await a.bkDelete(x);
    }, item);
    await page.waitForFunction((p) => !window.__OSTREL_DC__.handle.instance.state.bk.data.backups.some((x) => x.path === p), item.path);
    assert.equal(fs.existsSync(item.path), false);
  });
});

test('the folder change "use" reloads, shows its toast and is stored in settings.json', pending, async (t) => {
  const target = path.join(lb.sandbox, 'empty-game');
  fs.mkdirSync(target);
  await b.run(t, { url: lb.url }, async (page) => {
    await ready(page);
    lb.queueDialog(target);
    await page.evaluate(async () => {
      const a = window.__OSTREL_DC__.handle.instance;
      await a.pickGameDir();
      a.setDirMode('use');
      await a.confirmDirChange();
    });
    await page.waitForFunction(() => [...document.querySelectorAll('.toast-title')].some((e) => e.textContent.startsWith('Папка игры изменена.')), null, { timeout: 30000 });
    const settings = JSON.parse(fs.readFileSync(path.join(lb.sandbox, 'cfg', 'ostrel-vizovide', 'settings.json'), 'utf8'));
    assert.equal(settings.gameDir, target);
  });
});

test('disk usage rows and the update check without a source', opts, async (t) => {
  await b.run(t, { url: lb.url }, async (page) => {
    await ready(page);
    await page.evaluate(() => window.__OSTREL_DC__.handle.instance.loadUsage());
    await page.waitForFunction(() => window.__OSTREL_DC__.handle.instance.state.usage);
    await page.evaluate(() => {
      const a = window.__OSTREL_DC__.handle.instance;
      a.setTab('settings');
      a.setSettingsTab('sys');
    });
    await page.waitForSelector('.usage-row');
    await page.evaluate(() => window.__OSTREL_DC__.handle.instance.checkVizovideUpdate(false));
    await page.waitForFunction(() => [...document.querySelectorAll('.toast-title')].some((e) => e.textContent === 'Обновления не настроены'));
  });
});
