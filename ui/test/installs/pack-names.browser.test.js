// A pack imported by a person through «Импорт .mrpack» against the real back end: a name
// another install shows already gets the first free «Name (2)», the toast counts the files
// the pack brought along by what they are, and the export dialog of that install groups
// the game's own settings apart from mods' configs and its world under worlds. Skipped,
// with the reason, while this build has no `ostrel serve-ui`.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { act, appReady, loopbackSuite, toastShown, until } from '../harness/index.js';
import { writeZip } from '../harness/zip.js';

const ctx = loopbackSuite();
const { opts } = ctx;

// "Beta" is the fixture's own vanilla install; the pack brings two mod configs, the game's
// options and a world: four files, none of them a download.
function betaPack(lb) {
  const file = path.join(lb.sandbox, 'beta-pack.mrpack');
  writeZip(file, {
    'modrinth.index.json': JSON.stringify({
      formatVersion: 1, game: 'minecraft', versionId: '2.0.0', name: 'Beta', files: [], dependencies: { minecraft: '1.20.1' },
    }),
    'overrides/config/': '',
    'overrides/config/sodium.json': '{}',
    'overrides/config/iris.properties': 'enabled=true',
    'overrides/options.txt': 'fov:0.5',
    'overrides/saves/Camp/level.dat': 'not read here',
  });
  return file;
}

const shownNames = (page) =>
  page.$$eval('button[aria-label^="Действия с «"]', (els) => [...new Set(els.map((e) => e.getAttribute('aria-label').replace(/^Действия с «(.*)»$/, '$1')))]);

async function importThroughButton(page, lb, file, name) {
  await lb.queueDialog(file);
  await page.locator('button', { hasText: 'Импорт .mrpack' }).click();
  await toastShown(page, `Сборка «${name}» установлена`, { timeout: 60000 });
  await until(page, (a, n) => !a.state.importBusy && a.state.instances.some((i) => i.name === n && i.id === a.state.versionId), name);
  return page.locator('.toast', { has: page.locator('.toast-title', { hasText: `Сборка «${name}» установлена` }) }).locator('.toast-text').textContent();
}

test('a pack named like an install comes in as «Beta (2)», then «Beta (3)», its toast counting the files it brought', opts, async (t) => {
  const { b, lb } = ctx;
  const pack = betaPack(lb);
  await b.run(t, { url: lb.url }, async (page) => {
    await appReady(page);
    await page.locator('nav .nav', { hasText: 'Установки' }).click();
    await page.locator('.of-header h1', { hasText: 'Установки' }).waitFor();
    // Every label the import toast showed, as it changed.
    await page.evaluate(() => {
      window.__said = [];
      const note = () => {
        for (const el of document.querySelectorAll('#toasts .toast-text')) if (!window.__said.includes(el.textContent)) window.__said.push(el.textContent);
      };
      new MutationObserver(note).observe(document.getElementById('toasts'), { subtree: true, childList: true, characterData: true });
    });

    const said = await importThroughButton(page, lb, pack, 'Beta (2)');
    assert.match(said, /^Скачано файлов: 0\. Файлов, приложенных к сборке: 4\. Release 1\.20\.1 выбрана в панели запуска\.$/);
    await importThroughButton(page, lb, pack, 'Beta (3)');
    // The list read again from the back end tells all three apart.
    await until(page, async () => {
      const listed = await window.OstrelBridge.listInstances();
      return ['Beta', 'Beta (2)', 'Beta (3)'].every((n) => listed.some((i) => i.name === n));
    });
    await page.waitForFunction(() => ['Beta', 'Beta (2)', 'Beta (3)'].every((n) => document.querySelector(`button[aria-label="Действия с «${n}»"]`)));
    const names = await shownNames(page);
    assert.equal(names.filter((n) => n === 'Beta').length, 1, names.join(', '));
    // The files it brought are no "settings": the progress said what they are.
    const labels = await page.evaluate(() => window.__said);
    assert.ok(!labels.some((l) => /настроек|настройки сборки/i.test(l)), labels.join(' | '));
    const id = await act(page, (a) => a.state.versionId);
    assert.equal(fs.readFileSync(path.join(lb.gameDir, 'instances', id, 'options.txt'), 'utf8'), 'fov:0.5');

    // The export dialog of the imported install names each kind of file by what it is.
    await page.locator('button[aria-label="Действия с «Beta (2)»"]').first().click();
    await page.locator('[role="menu"][aria-label="Действия с «Beta (2)»"] [role="menuitem"]', { hasText: 'Экспорт в .mrpack' }).click();
    const xp = page.locator('.xp-modal');
    await xp.locator('.xp-check').first().waitFor();
    const groups = await xp.locator('.xp-ghead .xp-check').evaluateAll((els) => els.map((e) => e.textContent.replace(/\d+ из \d+$/, '').trim()));
    assert.deepEqual(groups, ['Настройки модов (config)', 'Настройки игры', 'Миры']);
    const itemsOf = async (label) => {
      await xp.getByRole('button', { name: 'Показать файлы: ' + label }).click();
      const group = xp.locator('.xp-group', { has: page.getByRole('button', { name: 'Показать файлы: ' + label }) });
      await group.locator('.xp-item').first().waitFor();
      return group.locator('.xp-item .xp-name').allTextContents();
    };
    assert.deepEqual(await itemsOf('Настройки игры'), ['options.txt']);
    assert.deepEqual(await itemsOf('Настройки модов (config)'), ['config']);
    assert.deepEqual(await itemsOf('Миры'), ['Camp']);
  });
});
