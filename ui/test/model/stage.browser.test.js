// The model stage in the real engine: the skin on the faces, 3D that is not flattened,
// turning by drag, the double click, and a frame loop that sleeps.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { browser, modules } from '../harness/index.js';
import { mountStage, pixels, faceCentre, SKIN_COLOURS } from './stage.js';

let b;
let site;
// One at a time, so a failing site still leaves the browser to close.
before(async () => {
  b = await browser();
  site = await modules();
});
after(async () => {
  await b?.close();
  await site?.close();
});

const close = (got, want, light = 1, msg = '') => {
  const w = want.map((c) => Math.round(c * light));
  assert.ok(got.every((c, i) => Math.abs(c - w[i]) <= 6), `${msg} ${got} ≠ ${w}`);
};

test('the front faces show the skin, and a turned model shows a side at another depth', async (t) => {
  await b.run(t, { url: site.url }, async (page) => {
    await mountStage(page, { view: { angle: 0, tilt: 0 } });
    const [head, body] = await pixels(page, [await faceCentre(page, 'head', 'front'), await faceCentre(page, 'body', 'front')]);
    close(head, SKIN_COLOURS.headFront, 1, 'head front');
    close(body, SKIN_COLOURS.bodyFront, 1, 'body front');

    await mountStage(page, { view: { angle: -40, tilt: 0 } });
    const [front, side] = await pixels(page, [await faceCentre(page, 'head', 'front'), await faceCentre(page, 'head', 'left')]);
    close(front, SKIN_COLOURS.headFront, 1, 'front, turned');
    close(side, SKIN_COLOURS.headLeft, 0.82, 'left side, lit 0.82');
    // A flattened model would put both faces in one plane: the side would not show.
    const depth = await page.evaluate(() => {
      const el = (f) => document.querySelector(`[data-part="head"] > .f-${f}`).getBoundingClientRect();
      return { front: el('front').width, left: el('left').width };
    });
    assert.ok(depth.left > 20 && depth.front < 88, JSON.stringify(depth));
  });
});

test('nothing between the perspective and the faces flattens them', async (t) => {
  await b.run(t, { url: site.url }, async (page) => {
    await mountStage(page, { reduce: false });
    const bad = await page.evaluate(() => {
      const out = [];
      for (const face of document.querySelectorAll('.stage .face')) {
        for (let el = face.parentElement; el && !el.classList.contains('stage'); el = el.parentElement) {
          const cs = getComputedStyle(el);
          const why = [];
          if (cs.transformStyle !== 'preserve-3d') why.push('flat');
          if (cs.filter !== 'none') why.push('filter');
          if ((cs.backdropFilter || cs.webkitBackdropFilter || 'none') !== 'none') why.push('backdrop-filter');
          if (Number(cs.opacity) < 1) why.push('opacity');
          if (cs.overflow !== 'visible') why.push('overflow');
          if ((cs.maskImage || cs.webkitMaskImage || 'none') !== 'none') why.push('mask');
          if (why.length) out.push(el.className + ': ' + why.join(','));
        }
      }
      return [...new Set(out)];
    });
    assert.deepEqual(bad, []);
  });
});

test('dragging turns the model, the tilt stops at 25 and -35, a double click opens the skin dialog', async (t) => {
  await b.run(t, { url: site.url }, async (page) => {
    await mountStage(page);
    const stage = await page.evaluate(() => {
      const r = document.querySelector('.stage').getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    });
    const transform = () => page.evaluate(() => window.__stage().els.model.style.transform);
    await page.mouse.move(stage.x, stage.y);
    await page.mouse.down();
    await page.mouse.move(stage.x + 100, stage.y, { steps: 4 });
    assert.equal(await transform(), 'rotateX(-6deg) rotateY(60deg)');
    await page.mouse.move(stage.x + 100, stage.y - 400, { steps: 4 });
    assert.equal(await transform(), 'rotateX(25deg) rotateY(60deg)');
    await page.mouse.move(stage.x + 100, stage.y + 400, { steps: 4 });
    assert.equal(await transform(), 'rotateX(-35deg) rotateY(60deg)');
    await page.mouse.up();
    await page.mouse.move(stage.x - 300, stage.y);
    assert.equal(await transform(), 'rotateX(-35deg) rotateY(60deg)', 'no drag after the button is up');
    assert.equal(await page.evaluate(() => document.querySelector('.stage').getAttribute('aria-label')), '3D-модель игрока');
    await page.mouse.dblclick(stage.x, stage.y);
    assert.deepEqual(await page.evaluate(() => window.__ops), ['openSkinDialog']);
  });
});

test('the head follows the pointer, then the loop sleeps', async (t) => {
  await b.run(t, { url: site.url }, async (page) => {
    await mountStage(page);
    const head = () => page.evaluate(() => window.__stage().els.head.style.transform);
    const frames = () => page.evaluate(() => window.__frames);
    await page.mouse.move(1200, 60);
    await page.waitForFunction(() => window.__stage().loop.asleep, null, { timeout: 60000 });
    const turned = await head();
    assert.match(turned, /^rotateY\((\d+(\.\d+)?)deg\) rotateX\((\d+(\.\d+)?)deg\)$/);
    assert.notEqual(turned, 'rotateY(0deg) rotateX(0deg)');
    const before = await frames();
    await page.waitForTimeout(400);
    assert.equal(await frames(), before, 'no frames while nothing moves');
    await page.mouse.move(640, 300);
    await page.waitForFunction(() => window.__stage().loop.asleep, null, { timeout: 60000 });
    assert.ok((await frames()) > before);
  });
});

test('a Slim skin draws 3 px arms', async (t) => {
  await b.run(t, { url: site.url }, async (page) => {
    await mountStage(page, { slim: true });
    const w = await page.evaluate(() => document.querySelector('[data-part="rarm"] > .f-front').style.width);
    assert.equal(w, '33px');
  });
});

test('the stage draws only the outer faces the skin fills, once a skin of its own is read', async (t) => {
  await b.run(t, { url: site.url }, async (page) => {
    await mountStage(page);
    const outer = () => page.evaluate(() => [...document.querySelectorAll('.stage [data-part] > .p3 > .face')].map((f) => f.closest('[data-part]').dataset.part + ':' + [...f.classList].find((c) => c.startsWith('f-'))));
    // The default skin is built in: no outer face at all.
    assert.deepEqual(await outer(), []);
    await page.evaluate(async () => {
      const cv = document.createElement('canvas');
      cv.width = cv.height = 64;
      const ctx = cv.getContext('2d');
      ctx.fillStyle = '#808080';
      ctx.fillRect(0, 0, 32, 16);
      ctx.fillRect(41, 9, 1, 1); // one pixel of a hat's front
      window.__logic().setState({ skinUrl: cv.toDataURL('image/png'), skinKey: 'custom' });
      // The page's update hook, which this stage alone does not have.
      await new Promise((r) => setTimeout(r, 0));
      window.__logic().syncSkinFaces();
    });
    await page.waitForFunction(() => document.querySelectorAll('.stage [data-part] > .p3 > .face').length === 1);
    assert.deepEqual(await outer(), ['head:f-front']);
    // A picture that does not read keeps every outer face, and nothing fails.
    await page.evaluate(async () => {
      window.__logic().setState({ skinUrl: 'data:image/png;base64,AAAA', skinKey: 'custom' });
      await new Promise((r) => setTimeout(r, 0));
      window.__logic().syncSkinFaces();
      await new Promise((r) => setTimeout(r, 200));
    });
    assert.equal((await outer()).length, 36);
  });
});
