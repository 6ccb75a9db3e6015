// The built page in demo mode: preferences across a reload, the page's own drag
// events on the veil, and the toast handed over across a reload.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { demoSuite } from '../harness/index.js';

const ctx = demoSuite();

const logic = (page) => page.evaluate(() => window.__OSTREL_DC__.handle.instance.state);

test('preferences survive a reload, and a broken value falls back alone', async (t) => {
  await ctx.b.run(t, { url: ctx.site.url }, async (page) => {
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
  await ctx.b.run(t, { url: ctx.site.url }, async (page) => {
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
  await ctx.b.run(t, { url: ctx.site.url }, async (page) => {
    await page.waitForSelector('.stage');
    await page.evaluate(() => window.OstrelBridge.toastAfterReload('Папка игры перенесена', { kind: 'success' }));
    await page.reload();
    // Waited for with its text: a loaded machine may read it only after the toast has gone.
    await page.locator('.toast.toast-success', { hasText: 'Папка игры перенесена' }).waitFor({ state: 'attached' });
    await page.reload();
    await page.waitForSelector('.stage');
    await page.waitForTimeout(900);
    assert.equal(await page.locator('.toast-success').count(), 0);
  });
});

// A stand-in for the window's script interface: records invokes, keeps listeners.
const FAKE_SHELL = `(() => {
  const listeners = {};
  window.__shell = { listeners, calls: [] };
  Object.defineProperty(window, '__OSTREL__', { value: {
    invoke: (cmd, args) => {
      window.__shell.calls.push([cmd, args]);
      if (cmd === 'read_skin_png') return Promise.resolve(new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]));
      if (cmd === 'list_instances') return Promise.resolve([]);
      return Promise.resolve(null);
    },
    listen: (ev, cb) => { (listeners[ev] = listeners[ev] || []).push(cb); return Promise.resolve(() => {}); },
  } });
})();`;

test('shell drops: the veil follows the paths and a picture is read by its dropped path', async (t) => {
  await ctx.b.run(t, { init: [FAKE_SHELL] }, async (page) => {
    await page.goto(ctx.site.url, { waitUntil: 'domcontentloaded', timeout: 60000 });
    await page.waitForFunction(() => window.__shell.listeners['shell:drop'] && window.OstrelBridge?.callbacks.skinDrop.length);
    const drop = (phase, paths) => page.evaluate(([phase, paths]) => window.__shell.listeners['shell:drop'].forEach((cb) => cb({ phase, paths })), [phase, paths]);
    const veil = () => page.evaluate(() => {
      const v = document.querySelector('.drop-veil');
      return v.hidden ? null : [v.querySelector('b').textContent, v.querySelector('.drop-card').classList.contains('is-bad')];
    });
    await drop('enter', ['/home/u/Pack.MRPACK', '/home/u/skin.png']);
    assert.deepEqual(await veil(), ['Отпустите, чтобы импортировать сборку', false]);
    await drop('leave', []);
    assert.equal(await veil(), null);
    await drop('enter', ['/home/u/notes.txt']);
    assert.deepEqual(await veil(), ['Этот файл не подойдёт', true]);
    await page.evaluate(() => {
      window.__dropped = [];
      window.OstrelBridge.onSkinDrop((f) => window.__dropped.push([f.name, f.type, f.size]));
    });
    await drop('drop', ['/home/u/notes.txt', '/home/u/skins/Alex.png']);
    await page.waitForFunction(() => window.__dropped.length === 1);
    assert.deepEqual(await page.evaluate(() => window.__dropped[0]), ['Alex.png', 'image/png', 8]);
    const reads = await page.evaluate(() => window.__shell.calls.filter(([c]) => c === 'read_skin_png'));
    assert.deepEqual(reads, [['read_skin_png', { path: '/home/u/skins/Alex.png' }]]);
    assert.equal(await veil(), null);
  });
});
