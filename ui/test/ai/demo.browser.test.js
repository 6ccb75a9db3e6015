// Demo-mode checks of the AI dialog in Chromium: the demo refuses to generate, so a chip
// gives its preset, which then installs into a new instance.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { demoSuite } from '../harness/index.js';
import { openScreen, state, waitToast } from '../harness/screen-pages.js';

const ctx = demoSuite();

test('a refused generation shows the preset of the chip, which installs as a new instance', async (t) => {
  await ctx.b.run(t, { url: ctx.site.url }, async (page) => {
    await openScreen(page, 'mods', 'demo-survival');
    await page.getByRole('button', { name: 'Собрать с ИИ' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Собрать с ИИ' });
    await dialog.getByRole('button', { name: 'Хоррор сборка' }).click();
    assert.equal(await dialog.locator('#ai-idea').inputValue(), 'Хоррор сборка');
    await dialog.locator('.ai-sum b', { hasText: 'Туманный ужас' }).waitFor();
    assert.equal(await dialog.locator('.ai-status').textContent(), 'Готовый пресет');
    assert.deepEqual(await dialog.locator('.ai-sum .tagchip').allTextContents(), ['Forge', '1.20.1', 'Готовый пресет']);
    assert.deepEqual(await dialog.locator('.ai-group-h').evaluateAll((els) => els.map((e) => e.textContent)), [
      'Оптимизация и ядро1 из 1 мода', 'Интерфейс и PvP1 из 1 мода', 'Графика и атмосфера4 из 4 модов', 'Геймплей и контент4 из 4 модов',
    ]);
    assert.match(await state(page, 'aiNote'), /^ИИ недоступен \(генерация доступна только в приложении\) — показан готовый пресет\.$/);

    await dialog.getByRole('button', { name: /^The Man From The Fog/ }).click();
    assert.match(await dialog.getByText(/^Модов в сборке: /).textContent(), /^Модов в сборке: 9 · Примерный вес: ≈\d+ МБ$/);
    await dialog.getByRole('button', { name: 'Скачать и установить сборку' }).click();
    await dialog.getByText('Сборка установлена').waitFor();
    await waitToast(page, 'Сборка «Туманный ужас» установлена');
    assert.match(await state(page, 'versionId'), /^c\d+$/);
  });
});

// The demo's install_mods creates the instance record as the back end's does, so the
// re-read after the install keeps the new pack in the list.
test('the installed preset stays in the demo instance list after the re-read', async (t) => {
  await ctx.b.run(t, { url: ctx.site.url }, async (page) => {
    await openScreen(page, 'mods', 'demo-survival');
    await page.getByRole('button', { name: 'Собрать с ИИ' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Собрать с ИИ' });
    await dialog.getByRole('button', { name: 'Максимум FPS' }).click();
    await dialog.getByRole('button', { name: 'Скачать и установить сборку' }).click();
    await dialog.getByText('Сборка установлена').waitFor();
    const id = await state(page, 'versionId');
    await page.evaluate(() => window.__OSTREL_DC__.handle.instance.loadInstances(false));
    await page.waitForFunction((i) => window.__OSTREL_DC__.handle.instance.state.instances.some((x) => x.id === i && x.name === 'Чистый FPS' && x.version === 'Fabric 1.21.1'), id, { timeout: 60000 });
  });
});

test('Enter in the idea field while the pack installs starts nothing; the installed pack is the one shown', async (t) => {
  await ctx.b.run(t, { url: ctx.site.url }, async (page) => {
    await openScreen(page, 'mods', 'demo-survival');
    await page.getByRole('button', { name: 'Собрать с ИИ' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Собрать с ИИ' });
    await dialog.getByRole('button', { name: 'Техно и автоматизация' }).click();
    await dialog.locator('.ai-sum b', { hasText: 'Индустрия 2.0' }).waitFor();
    await dialog.getByRole('button', { name: 'Скачать и установить сборку' }).click();
    await dialog.locator('.ai-foot', { hasText: '%' }).waitFor();
    // A person clicks into the field and presses Enter, as with the button beside it.
    const field = dialog.locator('#ai-idea');
    assert.equal(await field.isDisabled(), true, 'the field is off while the pack installs');
    const box = await field.boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await page.keyboard.type('хоррор');
    await page.keyboard.press('Enter');
    assert.equal(await state(page, 'aiStatus'), 'done');
    await dialog.getByText('Сборка установлена').waitFor();
    assert.equal(await dialog.locator('.ai-sum b').textContent(), 'Индустрия 2.0');
    await waitToast(page, 'Сборка «Индустрия 2.0» установлена');
  });
});
