// The window's engine draws the model in 3D: the built page in WebKitGTK (MiniBrowser
// driven by WebKitWebDriver on a virtual display), the model turned, and two faces at
// different depths read back from a snapshot. Skipped, with the reason, where the
// driver or the display server is missing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { webkitSuite } from '../harness/webdriver.js';
import { PAINT_SKIN, SKIN_COLOURS } from './stage.js';

const ctx = webkitSuite({ snapshots: true });

const close = (got, want, light) => got.every((c, i) => Math.abs(c - Math.round(want[i] * light)) <= 8);
const near = (got, want, light, msg) =>
  assert.ok(close(got, want, light), `${msg}: ${got} ≠ ${want.map((c) => Math.round(c * light))}`);

test('WebKitGTK draws the turned model with its front and side at different depths', ctx.opts, async () => {
  const { site, web } = ctx;
  await web.resize(1280, 768);
  // The skin goes in the way the interface keeps it: the stored record, read at start.
  // It is written from a document of the site that runs no interface: a mounted page
  // answers its late demo requests with renders, and each render stores its own record
  // over the test's (on a busy machine after the write, so the reload saw no skin).
  await web.open(new URL('/licenses/preact-LICENSE.txt', site.url).href);
  await web.sync(
    `const colours = arguments[0];
     const url = (() => { ${PAINT_SKIN} })();
     localStorage.setItem('ostrel.vizovide.v1', JSON.stringify({ skinUrl: url, skinKey: 'custom', opts: { animations: false } }));`,
    [SKIN_COLOURS],
  );
  await web.open(site.url);
  await web.until('return !!document.querySelector(".stage")');
  await web.until('return document.documentElement.style.getPropertyValue("--skin").startsWith("url(\\"data:image/png")');
  // The compositor may lag behind on a busy machine: read snapshots until it has caught up.
  let faces;
  let front;
  let left;
  for (let i = 0; i < 20; i++) {
    faces = await web.sync(
      `const model = document.querySelector('.stage > .p3 > .p3 > .p3');
       model.style.transform = 'rotateX(0deg) rotateY(-40deg)';
       const box = (f) => { const r = document.querySelector('[data-part=head] > .f-' + f).getBoundingClientRect();
         return { x: r.left + r.width / 2, y: r.top + r.height / 2, w: r.width }; };
       return { front: box('front'), left: box('left'), dpr: devicePixelRatio };`,
    );
    const scale = faces.dpr || 1;
    const at = (p) => ({ x: p.x * scale, y: p.y * scale });
    await new Promise((r) => setTimeout(r, 500));
    [front, left] = web.pixels(await web.screenshot(), [at(faces.front), at(faces.left)]);
    if (close(front, SKIN_COLOURS.headFront, 1) && close(left, SKIN_COLOURS.headLeft, 0.82)) break;
  }
  near(front, SKIN_COLOURS.headFront, 1, 'front');
  near(left, SKIN_COLOURS.headLeft, 0.82, 'left side');
  assert.ok(faces.left.w > 20 && faces.front.w < 88, JSON.stringify(faces));
});
