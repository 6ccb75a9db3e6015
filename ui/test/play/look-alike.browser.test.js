// Two installs of one version, picked from the version menu as a person does: each row
// leads with its install's name, the version under it, and the bar says which one is chosen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { demoSuite } from '../harness/index.js';
import { demoInstances } from '../../src/bridge/demo/samples.js';

const ctx = demoSuite();
const twin = { ...demoInstances[1], id: 'demo-creative', name: 'Creative 1.20.1', playTime: 0, lastPlayed: null, created: Date.UTC(2024, 6, 1) };
// The demo keeps its installs in local storage: this one holds a second 1.20.1 install.
const seed = `if (!localStorage.getItem('ostrel.demo.instances')) localStorage.setItem('ostrel.demo.instances', ${JSON.stringify(JSON.stringify([...demoInstances, twin]))});`;

for (const lang of ['ru', 'en']) {
  test(`the version menu and the play bar tell two installs of one version apart (${lang})`, async (t) => {
    await ctx.b.run(t, { url: ctx.site.url, lang, init: [seed] }, async (page) => {
      const bar = page.locator('.verbtn');
      await bar.click();
      const rows = page.getByRole('option');
      await page.getByRole('option', { name: /Creative 1\.20\.1/ }).waitFor();
      const texts = await rows.allTextContents();
      const twins = texts.filter((x) => /1\.20\.1/.test(x));
      assert.equal(twins.length, 2, texts.join(' | '));
      assert.ok(twins.some((x) => x.startsWith('Classic 1.20.1')) && twins.some((x) => x.startsWith('Creative 1.20.1')), twins.join(' | '));
      for (const x of twins) assert.match(x, /Release 1\.20\.1/);
      await page.getByRole('option', { name: /Creative 1\.20\.1/ }).click();
      await page.waitForFunction(() => document.querySelector('.verbtn').textContent.includes('Creative 1.20.1'));
      // An entry whose version no other carries keeps its version first.
      await bar.click();
      const solo = (await rows.allTextContents()).find((x) => /Fabric 1\.21\.4/.test(x));
      assert.ok(solo.trim().startsWith('Fabric 1.21.4'), solo);
    });
  });
}
