// The AI dialog against the real back end on the loopback server: a fenced answer of a
// fake chat service installs the ticked mods into a new instance, and a failing service
// gives the cozy preset. Skipped, with the reason, while this build has no `ostrel serve-ui`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { browser, loopback, serveUiAvailable } from '../harness/index.js';
import { fakeModrinth, readRealJson } from '../harness/modrinth-fakes.js';
import { openScreen, state, toasts, waitPath, waitToast } from '../harness/screen-pages.js';

const missing = serveUiAvailable();
const opts = missing ? { skip: `loopback back end unavailable: ${missing}` } : {};
const json = (v, status = 200) => ({ status, type: 'application/json', body: JSON.stringify(v) });

const found = readRealJson('content/modrinth-search.json');
// Mods asked by name: Xaero's Minimap is in the recorded answer, nothing else is found.
const mr = fakeModrinth({
  search: (req) => json(/xaero/i.test(req.query.get('query') || '') ? found : { hits: [], offset: 0, limit: 5, total_hits: 0 }),
});
mr.version('1bokaNcj', { id: 'W4dcLcUs', number: '26.6.0', filename: 'xaerominimap-fabric-1.20.1-26.6.0.jar', deps: [{ project_id: 'P7dR8mSH', dependency_type: 'required' }] });
mr.version('P7dR8mSH', { id: 'fapi1', number: '0.92.2', filename: 'fabric-api-0.92.2+1.20.1.jar' });

const proposal = {
  title: 'Карта для друзей', description: 'Мини-карта и ничего лишнего', loader: 'fabric', version: 'Minecraft 1.20.1',
  mods: [{ name: "Xaero's Minimap", category: 'Карта', why: 'мини-карта' }, { name: 'Nowhere Mod', category: 'Разное' }, { name: 'Unticked Extra', category: 'Разное' }],
};
let chat = json({ choices: [{ message: { content: 'Вот сборка:\n```json\n' + JSON.stringify(proposal, null, 1) + '\n```\nПриятной игры!' } }] });

let b;
let lb;
before(async () => {
  if (missing) return;
  b = await browser();
  lb = await loopback({ env: { OPENROUTER_API_KEY: 'test-key' }, services: { ...mr.services, OPENROUTER: { '/api/v1/chat/completions': () => chat } } });
});
after(async () => {
  await lb?.close?.();
  await b?.close();
});

const asked = () => lb.services.log.filter((r) => r.service === 'OPENROUTER').map((r) => JSON.parse(r.body).messages.at(-1).content);
async function openDialog(page) {
  await openScreen(page, 'mods', 'alpha');
  await page.getByRole('button', { name: 'Собрать с ИИ' }).first().click();
  return page.getByRole('dialog', { name: 'Собрать с ИИ' });
}

test('a fenced answer of the chat service installs the ticked mods into a new instance', opts, async (t) => {
  await b.run(t, { url: lb.url }, async (page) => {
    const dialog = await openDialog(page);
    await dialog.locator('#ai-idea').fill('мини-карта для друзей');
    await dialog.getByRole('button', { name: 'Собрать', exact: true }).click();
    await dialog.locator('.ai-sum b', { hasText: 'Карта для друзей' }).waitFor({ timeout: 60000 });
    assert.deepEqual(asked(), ['мини-карта для друзей']);
    assert.equal(await dialog.locator('.ai-status').textContent(), 'ИИ подключен');
    assert.deepEqual(await dialog.locator('.ai-sum .tagchip').allTextContents(), ['Fabric', '1.20.1', 'Подобрано ИИ']);
    await dialog.getByRole('button', { name: /Unticked Extra/ }).click();
    assert.equal(await dialog.getByRole('button', { name: /Unticked Extra/ }).getAttribute('aria-pressed'), 'false');
    assert.equal(await dialog.getByText(/^Модов в сборке: /).textContent(), 'Модов в сборке: 2 · Примерный вес: ≈5,3 МБ');
    const before = Date.now();
    await dialog.getByRole('button', { name: 'Скачать и установить сборку' }).click();
    await dialog.getByText('Сборка установлена').waitFor({ timeout: 120000 });

    const id = await state(page, 'versionId');
    assert.match(id, /^c\d+$/);
    assert.ok(Number(id.slice(1)) >= before - 1000);
    const dir = path.join(lb.gameDir, 'instances', id);
    await waitPath(path.join(dir, 'instance.json'));
    const inst = JSON.parse(fs.readFileSync(path.join(dir, 'instance.json'), 'utf8'));
    assert.deepEqual([inst.name, inst.version], ['Карта для друзей', 'Fabric 1.20.1']);
    assert.deepEqual(fs.readdirSync(path.join(dir, 'mods')).sort(), ['fabric-api-0.92.2+1.20.1.jar', 'xaerominimap-fabric-1.20.1-26.6.0.jar']);
    const names = lb.services.log.filter((r) => r.service === 'MODRINTH_API' && r.path === '/v2/search').map((r) => new URLSearchParams(r.query).get('query'));
    assert.ok(!names.some((n) => /Unticked/.test(n)), 'an unticked mod is not asked for: ' + names);
    await waitToast(page, 'Сборка «Карта для друзей» установлена');
    const done = (await toasts(page)).find((x) => x.title === 'Сборка «Карта для друзей» установлена');
    assert.deepEqual([done.kind, done.text], ['info', 'Скачано модов: 2, из них зависимостей: 1. Сборка выбрана в панели запуска. Пропущено: Nowhere Mod — не найден на Modrinth.']);
    await dialog.getByRole('button', { name: 'Открыть «Установки»' }).click();
    await page.waitForFunction(() => window.__OSTREL_DC__.handle.instance.state.tab === 'installs');
  });
});

test('a failing chat service gives the cozy preset for an empty idea', opts, async (t) => {
  chat = json({ error: { message: 'Rate limit exceeded' } }, 429);
  await b.run(t, { url: lb.url }, async (page) => {
    const warned = [];
    page.on('console', (m) => m.type() === 'warning' && warned.push(m.text()));
    const dialog = await openDialog(page);
    const n = asked().length;
    await dialog.getByRole('button', { name: 'Собрать', exact: true }).click();
    await dialog.locator('.ai-sum b', { hasText: 'Уютная долина' }).waitFor({ timeout: 60000 });
    assert.deepEqual(asked().slice(n), ['уютное выживание']);
    assert.equal(await dialog.locator('.ai-status').textContent(), 'Готовый пресет');
    assert.deepEqual(await dialog.locator('.ai-sum .tagchip').allTextContents(), ['Fabric', '1.21.1', 'Готовый пресет']);
    assert.equal(await dialog.getByText(/^Модов в сборке: /).textContent(), 'Модов в сборке: 12 · Примерный вес: ≈27 МБ');
    const refused = 'сервер 127\\.0\\.0\\.1:\\d+ ответил ошибкой 429: Rate limit exceeded';
    assert.ok(warned.some((w) => new RegExp(`^\\[ostrel\\] generate_ai_modpack: ${refused}`).test(w)), warned.join('\n'));
    assert.match(await state(page, 'aiNote'), new RegExp(`^ИИ недоступен \\(${refused}\\) — показан готовый пресет\\.$`));
  });
});
