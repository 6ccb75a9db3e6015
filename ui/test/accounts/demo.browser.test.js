// Sign-in, offline accounts and skins in demo mode.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { clickToConfirm, demoSuite, openDemo } from '../harness/index.js';

const ctx = demoSuite();
const ready = (page) => openDemo(page, ctx.site);

async function openAdd(page) {
  await page.locator('.acct').click();
  await page.locator('[role="menu"] .item', { hasText: 'Добавить аккаунт' }).click();
  await page.locator('[role="dialog"][aria-label="Добавить аккаунт"]').waitFor();
}

test('Microsoft sign-in: the code, then the account once the demo\'s 4 s have passed', async (t) => {
  await ctx.b.run(t, {}, async (page) => {
    // The page's clock is the test's: the demo's 4 s pass when the test says so.
    await page.clock.install();
    await ready(page);
    await openAdd(page);
    await page.locator('.option', { hasText: 'Лицензия Microsoft' }).click();
    await page.locator('.ms-code', { hasText: 'DEMO-2025' }).waitFor();
    assert.match(await page.locator('.ms-step').textContent(), /microsoft\.com\/link/);
    await page.clock.runFor(5000);
    await page.locator('.acct', { hasText: 'DemoPlayer' }).waitFor();
    assert.equal(await page.locator('[role="dialog"]').count(), 0);
    assert.equal(await page.locator('.acct .acc-badge').textContent(), 'Microsoft');
  });
});

test('a cancelled Microsoft sign-in adds nothing, and the demo refuses its late answer', async (t) => {
  // A sign-in that no click outlasts: only the cancel ends its wait.
  await ctx.b.run(t, { init: [() => { window.__OSTREL_TEST__ = { demo: { signIn: 600000 } }; }] }, async (page) => {
    await ready(page);
    await openAdd(page);
    await clickToConfirm(page, ['.option', 'Лицензия Microsoft'], ['[role="dialog"] button[aria-label="Назад"]', ''], { seen: ['.ms-code', ''] });
    // The demo answers the cancelled wait with its refusal; the dialog ignores it.
    const late = await page.evaluate(() => window.OstrelBridge.msLoginFinish().then(() => 'ok', (e) => String(e)));
    assert.equal(late, 'Вход отменён');
    await page.waitForTimeout(500);
    assert.ok(await page.locator('[role="dialog"][aria-label="Добавить аккаунт"]').isVisible());
    await page.locator('[role="dialog"] button[aria-label="Закрыть"]').click();
    await page.locator('.acct').click();
    assert.equal(await page.locator('[role="menu"] .acc-row').count(), 1);
  });
});

test('an offline nickname with a found skin becomes the chosen account and the current skin', async (t) => {
  await ctx.b.run(t, {}, async (page) => {
    await ready(page);
    const found = await page.evaluate(() => {
      const c = document.createElement('canvas');
      c.width = 64;
      c.height = 64;
      const g = c.getContext('2d');
      g.fillStyle = '#C04080';
      g.fillRect(0, 0, 64, 64);
      return { skin: c.toDataURL('image/png'), face: Array(64).fill('#C04080'), slim: true, source: 'elyby' };
    });
    await page.evaluate((f) => {
      window.__asked = [];
      window.OstrelBridge.resolveOfflineSkin = async (nick) => (window.__asked.push(nick), f);
    }, found);
    await openAdd(page);
    await page.locator('.option', { hasText: 'Автономный режим' }).click();
    const field = page.locator('input[placeholder="Например, Builder_42"]');
    await field.fill('player');
    assert.equal(await page.locator('.nick-hint').textContent(), 'Такой никнейм уже добавлен');
    assert.ok(await page.locator('[role="dialog"] .accent').isDisabled());
    // One change: the lookup waits 500 ms after the last one, which a busy machine's
    // typing could outlast (fast typing itself is checked with a hand-driven clock).
    await field.fill('Pink_Fox');
    await page.locator('.nick-skin', { hasText: 'Скин найден: Ely.by · Slim' }).waitFor();
    // The taken name may have been looked up too, if the machine was slow between the two.
    const asked = await page.evaluate(() => window.__asked);
    assert.equal(asked[asked.length - 1], 'Pink_Fox');
    assert.ok(asked.every((n) => n === 'player' || n === 'Pink_Fox'), asked.join(','));
    await page.locator('[role="dialog"] .accent', { hasText: 'Добавить аккаунт' }).click();
    await page.locator('.acct', { hasText: 'Pink_Fox' }).waitFor();
    const skin = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--skin'));
    assert.match(skin, /data:image\/png/);
  });
});

test('a 64×32 file in the skin dialog is read as Classic and applied', async (t) => {
  await ctx.b.run(t, {}, async (page) => {
    await ready(page);
    const png = await page.evaluate(() => {
      const c = document.createElement('canvas');
      c.width = 64;
      c.height = 32;
      const g = c.getContext('2d');
      g.fillStyle = '#3366CC';
      g.fillRect(0, 16, 16, 16);
      g.fillStyle = '#CC6633';
      g.fillRect(40, 16, 16, 16);
      return c.toDataURL('image/png').split(',')[1];
    });
    await page.locator('nav .nav', { hasText: 'Скины' }).click();
    await page.locator('.skin-upload').click();
    await page.locator('[role="dialog"][aria-label="Управление скином"]').waitFor();
    await page.locator('[role="dialog"] input[type="file"]').setInputFiles({ name: 'old.png', mimeType: 'image/png', buffer: Buffer.from(png, 'base64') });
    await page.locator('.skin-file', { hasText: 'old.png' }).waitFor();
    assert.equal(await page.locator('[role="radio"][aria-checked="true"]').textContent(), 'Classic · 4px');
    const copied = await page.evaluate(async () => {
      const img = new Image();
      img.src = document.querySelector('.skin-texture').src;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = 64;
      c.height = 64;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      return [Array.from(g.getImageData(20, 50, 1, 1).data), Array.from(g.getImageData(36, 50, 1, 1).data), img.width, img.height];
    });
    assert.deepEqual(copied, [[0x33, 0x66, 0xCC, 255], [0xCC, 0x66, 0x33, 255], 64, 64]);
    await page.locator('[role="dialog"] button', { hasText: 'Применить и сохранить' }).click();
    await page.locator('[role="dialog"]').waitFor({ state: 'detached' });
    assert.equal(await page.locator('.skin-card.is-on').count(), 0);
    // A file of the wrong size is refused with its size.
    await page.locator('.skin-upload').click();
    const big = await page.evaluate(() => {
      const c = document.createElement('canvas');
      c.width = 32;
      c.height = 32;
      return c.toDataURL('image/png').split(',')[1];
    });
    await page.locator('[role="dialog"] input[type="file"]').setInputFiles({ name: 'small.png', mimeType: 'image/png', buffer: Buffer.from(big, 'base64') });
    await page.locator('.skin-err', { hasText: 'Размер 32×32 не подходит — нужен 64×64 или 64×32.' }).waitFor();
  });
});
