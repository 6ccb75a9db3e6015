// The built page in demo mode: preferences across a reload, the page's own drag
// events on the veil, and the toast handed over across a reload.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { browser, demo } from '../harness/index.js';

let b;
let site;
before(async () => {
  [b, site] = await Promise.all([browser(), demo()]);
});
after(async () => {
  await b?.close();
  await site?.close();
});

const logic = (page) => page.evaluate(() => window.__OSTREL_DC__.handle.instance.state);

test('preferences survive a reload, and a broken value falls back alone', async (t) => {
  await b.run(t, { url: site.url }, async (page) => {
    await page.waitForSelector('.stage');
    await page.evaluate(() => {
      const c = window.__OSTREL_DC__.handle.instance;
      c.setState({ ram: 9, slim: true, opts: { ...c.state.opts, sound: false }, tab: 'news' });
    });
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('ostrel.vizovide.v1') || '{}').ram === 9);
    await page.reload();
    await page.waitForSelector('.stage');
    let s = await logic(page);
    assert.deepEqual([s.ram, s.slim, s.opts.sound, s.opts.animations, s.tab], [9, true, false, true, 'play']);
    await page.evaluate(() => {
      const rec = JSON.parse(localStorage.getItem('ostrel.vizovide.v1'));
      localStorage.setItem('ostrel.vizovide.v1', JSON.stringify({ ...rec, accounts: {}, ram: 'много' }));
    });
    await page.reload();
    await page.waitForSelector('.stage');
    s = await logic(page);
    assert.deepEqual([s.ram, s.slim, s.accounts.length, s.accounts[0].name], [6, true, 1, 'Player']);
    assert.equal(await page.locator('[data-part="rarm"] > .f-front').evaluate((e) => e.style.width), '33px');
  });
});

test('the page drag events show the veil and hand a dropped picture over', async (t) => {
  await b.run(t, { url: site.url }, async (page) => {
    await page.waitForSelector('.stage');
    const look = () =>
      page.evaluate(() => {
        const v = document.querySelector('.drop-veil');
        return v.hidden ? null : v.querySelector('b').textContent;
      });
    const fire = (type, files) =>
      page.evaluate(
        ({ type, files }) => {
          const dt = new DataTransfer();
          for (const [name, mime] of files) dt.items.add(new File(['x'], name, { type: mime }));
          const e = new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true });
          document.querySelector('.stage').dispatchEvent(e);
          return e.defaultPrevented;
        },
        { type, files },
      );
    assert.equal(await look(), null);
    await fire('dragenter', [['Steve.png', 'image/png']]);
    assert.equal(await look(), 'Отпустите, чтобы сменить скин');
    await fire('dragleave', []);
    assert.equal(await look(), null);
    await fire('dragenter', [['notes.txt', 'text/plain']]);
    assert.equal(await look(), 'Отпустите файл');
    assert.equal(await fire('dragover', [['notes.txt', 'text/plain']]), true, 'the drop is accepted');
    await page.evaluate(() => {
      window.__dropped = [];
      window.OstrelBridge.onSkinDrop((f) => window.__dropped.push(f.name));
    });
    await fire('drop', [['notes.txt', 'text/plain'], ['Alex.PNG', 'image/png']]);
    assert.equal(await look(), null);
    assert.deepEqual(await page.evaluate(() => window.__dropped), ['Alex.PNG']);
  });
});

test('a toast handed over before a reload shows once after it', async (t) => {
  await b.run(t, { url: site.url }, async (page) => {
    await page.waitForSelector('.stage');
    await page.evaluate(() => window.OstrelBridge.toastAfterReload('Папка игры перенесена', { kind: 'success' }));
    await page.reload();
    await page.waitForSelector('.toast.toast-success', { timeout: 3000 });
    assert.match(await page.locator('.toast.toast-success').textContent(), /Папка игры перенесена/);
    await page.reload();
    await page.waitForSelector('.stage');
    await page.waitForTimeout(900);
    assert.equal(await page.locator('.toast-success').count(), 0);
  });
});
