// The offline step of the add-account dialog against the real back end: the skin
// lookup goes to the fake Mojang and Ely.by services. Skipped, with the reason, while
// this build has no `ostrel serve-ui`.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loopbackSuite, appReady } from '../harness/index.js';
import { encodePng } from '../../tools/make-assets.mjs';

const ctx = loopbackSuite();

// A 64×64 skin of one colour.
function skinPng([r, g, b]) {
  const rgba = Buffer.alloc(64 * 64 * 4);
  for (let i = 0; i < rgba.length; i += 4) rgba.set([r, g, b, 255], i);
  return encodePng(64, 64, rgba);
}

test("the fake skin service's answer fills the offline step and becomes the account's skin", ctx.opts, async (t) => {
  const { b, lb } = ctx;
  const png = skinPng([0xc0, 0x40, 0x80]);
  // Mojang knows no such player; Ely.by has a Slim skin for it.
  lb.services.route('ELYBY_SKINSYSTEM', '/textures/Pink_Fox', {
    status: 200,
    type: 'application/json',
    body: JSON.stringify({ SKIN: { url: 'https://ely.by/storage/skins/pink_fox.png', metadata: { model: 'slim' } } }),
  });
  lb.services.route('ELYBY', '/storage/skins/pink_fox.png', { status: 200, type: 'image/png', body: png });
  await b.run(t, { url: lb.url }, async (page) => {
    await appReady(page);
    await page.locator('.acct').click();
    await page.locator('[role="menu"] .item', { hasText: 'Добавить аккаунт' }).click();
    await page.locator('.option', { hasText: 'Автономный режим' }).click();
    const field = page.locator('input[placeholder="Например, Builder_42"]');
    await field.fill('Pink_Fox');
    await page.locator('.nick-skin', { hasText: 'Скин найден: Ely.by · Slim' }).waitFor({ timeout: 60000 });
    const asked = lb.services.log.filter((r) => /Pink_Fox/.test(r.path)).map((r) => r.service);
    assert.deepEqual([...new Set(asked)].sort(), ['ELYBY_SKINSYSTEM', 'MOJANG_API']);
    await page.locator('[role="dialog"] .accent', { hasText: 'Добавить аккаунт' }).click();
    await page.locator('.acct', { hasText: 'Pink_Fox' }).waitFor();
    // The found picture itself is the current skin: its pixels are the served ones.
    const pixel = await page.evaluate(async () => {
      const url = getComputedStyle(document.documentElement).getPropertyValue('--skin').match(/url\(["']?(data:image\/png[^"')]+)/)[1];
      const img = new Image();
      img.src = url;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      return [img.width, img.height, ...g.getImageData(8, 8, 1, 1).data];
    });
    assert.deepEqual(pixel, [64, 64, 0xc0, 0x40, 0x80, 255]);
  });
});
