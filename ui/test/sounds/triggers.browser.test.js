// Click and hover sounds on the gallery page with playback spied: the real clips load,
// nothing is played for silenced or disabled controls, hover plays once per entry.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { browser, outputDir } from '../harness/index.js';
import { serveStatic } from '../harness/static.js';
import { buildGallery } from '../../dev/build-gallery.mjs';

let b;
let site;
before(async () => {
  const dir = path.join(outputDir, 'gallery-sounds');
  await buildGallery(dir);
  [b, site] = await Promise.all([browser(), serveStatic(dir)]);
});
after(async () => {
  await b?.close();
  await site?.close();
});

// The clips reach one audio context as bytes read once and decoded once: each decoded
// buffer is named back after the file it was read from, and each started source after
// its buffer, with the volume of the gain it goes through. No media element plays.
const SPY = () => {
  window.__played = [];
  window.__contexts = 0;
  window.__elements = 0;
  const files = new Map();
  const bytes = Response.prototype.arrayBuffer;
  Response.prototype.arrayBuffer = async function () {
    const b = await bytes.call(this);
    files.set(b, this.url.replace(/^.*\/assets\/sfx\//, ''));
    return b;
  };
  const Context = window.AudioContext;
  window.AudioContext = class extends Context {
    constructor(...a) {
      super(...a);
      window.__contexts++;
    }
  };
  const decode = BaseAudioContext.prototype.decodeAudioData;
  BaseAudioContext.prototype.decodeAudioData = async function (b, ...rest) {
    const name = files.get(b);
    const buffer = await decode.call(this, b, ...rest);
    files.set(buffer, name);
    return buffer;
  };
  window.__clipsRead = () => [...files.keys()].filter((k) => k instanceof AudioBuffer).length;
  const gains = new Map();
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (to, ...rest) {
    gains.set(this, to);
    return connect.call(this, to, ...rest);
  };
  AudioBufferSourceNode.prototype.start = function start() {
    const g = gains.get(this);
    window.__played.push([files.get(this.buffer), g && Math.round(g.gain.value * 100) / 100]);
  };
  HTMLMediaElement.prototype.play = function play() {
    window.__elements++;
    return Promise.resolve();
  };
  // What the page's end did to its context, kept for the next document to read.
  const close = Context.prototype.close;
  Context.prototype.close = function () {
    sessionStorage.setItem('closedOnHide', String(Number(sessionStorage.getItem('closedOnHide') || 0) + 1));
    return close.call(this);
  };
};

test('sound triggers', async (t) => {
  await b.run(t, { url: `${site.url}dev/gallery.html`, init: [SPY] }, async (page) => {
    await page.waitForSelector('html[data-ready]');
    await page.evaluate(() => {
      window.__soundOn = true;
      window.__stop = window.__gallery.startSounds({ root: document.getElementById('app'), isOn: () => window.__soundOn });
      const extra = document.createElement('div');
      extra.innerHTML = '<button id="s-off" disabled>off</button><button id="s-open" data-sfx="open">open</button>';
      document.getElementById('root').prepend(extra);
    });
    await page.waitForFunction(() => window.__clipsRead() === 7);
    const played = () => page.evaluate(() => window.__played.splice(0));

    await page.locator('.tb-btn.close').click();
    await page.locator('#s-off').click({ force: true });
    assert.deepEqual(await played(), [], 'data-sfx none and disabled are silent');

    await page.locator('#s-open').click();
    await page.locator('#f-ghost').click();
    assert.deepEqual(await played(), [['open.webm', 0.5], ['click.webm', 0.5]]);

    const nav = page.locator('#f-nav');
    const box = await nav.boundingBox();
    await page.mouse.move(box.x - 40, box.y - 40);
    await page.mouse.move(box.x + 10, box.y + 10);
    await page.mouse.move(box.x + 30, box.y + box.height / 2);
    await page.mouse.move(box.x + box.width - 20, box.y + box.height / 2);
    assert.deepEqual(await played(), [['hover.webm', 0.3]], 'once per entry, children included');

    await page.evaluate(() => (window.__soundOn = false));
    await page.mouse.move(box.x - 40, box.y - 40);
    await page.mouse.move(box.x + 10, box.y + 10);
    await page.locator('#s-open').click();
    assert.deepEqual(await played(), [], 'nothing with the option off');

    // The clips are real WebM files the browser can read.
    const meta = await page.evaluate(
      () =>
        new Promise((ok) => {
          const a = new Audio('/assets/sfx/done.webm');
          a.addEventListener('loadedmetadata', () => ok([a.duration > 2.1 && a.duration < 2.3, a.readyState >= 1]));
          a.addEventListener('error', () => ok(['error', a.error && a.error.code]));
        }),
    );
    assert.deepEqual(meta, [true, true]);
    assert.deepEqual(await page.evaluate(() => [window.__contexts, window.__elements]), [1, 0], 'one context, no media element');

    // A reload ends the page: its context is closed on the way out.
    await page.evaluate(() => (window.__soundOn = true));
    await page.locator('#s-open').click();
    await page.reload();
    await page.waitForSelector('html[data-ready]');
    assert.equal(await page.evaluate(() => sessionStorage.getItem('closedOnHide')), '1');
  });
});
