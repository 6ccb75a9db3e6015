// The window's engine with the built page: the three font families resolve once used, an
// interface clip loads its metadata, the closed selects keep the dark look and the dialogs
// no sideways bar. Skipped, with the reason, without WebKitGTK's driver.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { webkitSuite } from '../harness/webdriver.js';
import { pngPixels } from '../harness/png.js';

const ctx = webkitSuite();

test('WebKitGTK resolves the three families and loads a clip', ctx.opts, async () => {
  const { site, web } = ctx;
  await web.open(site.url);
  const fonts = await web.async(`const done = arguments[arguments.length - 1];
    const faces = ['400 14px Onest', '600 17px Unbounded', '400 12px "JetBrains Mono"'];
    Promise.all(faces.map((f) => document.fonts.load(f, 'Играть Play')))
      .then((loaded) => done(faces.map((f, i) => [f, loaded[i].length > 0, document.fonts.check(f, 'Играть Play')])))
      .catch((e) => done(String(e)));`);
  assert.deepEqual(fonts, [
    ['400 14px Onest', true, true],
    ['600 17px Unbounded', true, true],
    ['400 12px "JetBrains Mono"', true, true],
  ]);
  const clip = await web.async(`const done = arguments[arguments.length - 1];
    const a = new Audio('/assets/sfx/toggle.webm');
    a.preload = 'auto';
    a.addEventListener('loadedmetadata', () => done(['loadedmetadata', Math.round(a.duration * 100) / 100]));
    a.addEventListener('error', () => done(['error', a.error && a.error.code]));
    a.load();`);
  assert.equal(clip[0], 'loadedmetadata', JSON.stringify(clip));
  assert.ok(Math.abs(clip[1] - 0.37) <= 0.03, String(clip[1]));
});

// A person's click through the driver on the first element the XPath finds.
// It waits until that element exists, as a person waits for it to show.
async function click(web, xpath) {
  const find = `return !!document.evaluate(${JSON.stringify(xpath)}, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue`;
  await web.until(find);
  const el = await web.wd('POST', '/element', { using: 'xpath', value: xpath });
  await web.wd('POST', `/element/${Object.values(el)[0]}/click`, {});
}

test('in WebKitGTK every closed select, the console\'s session choice among them, is a dark box with light text', ctx.opts, async () => {
  const { site, web } = ctx;
  await web.resize(1280, 860);
  await web.open(site.url);
  await web.until('return !!window.OstrelBridge && !!document.querySelector(".of-frame")');
  await click(web, '//nav//button[.//span[normalize-space()="Моды и Сборки"]]');
  await web.until('return document.querySelectorAll(".of-content select").length >= 3');
  // Two runs give the console its session choice.
  await web.async(`const done = arguments[arguments.length - 1];
    const run = (instanceId, instanceName) => window.OstrelBridge.launchMinecraft({ version: 'Fabric 1.21.4', instanceId, instanceName, openConsole: true, username: 'Steve', ramGb: 4, javaPath: '' });
    run('demo-survival', 'Survival with friends').then(() => run('demo-classic', 'Classic 1.20.1')).then(() => done(true), (e) => done(String(e)));`);
  await web.until('const s = document.querySelector(".gc-session"); return s && s.offsetParent && document.querySelector(".gc.is-open")');
  // The console slides in; the boxes are read where they rest.
  await web.until('return getComputedStyle(document.querySelector(".gc")).opacity === "1"');
  const boxes = await web.sync(`return [...document.querySelectorAll('select')].filter((e) => e.offsetParent).map((e) => {
    const r = e.getBoundingClientRect();
    return { name: e.getAttribute('aria-label') || e.className, x: r.left + 4, y: r.top + r.height / 2, color: getComputedStyle(e).color };
  });`);
  assert.ok(boxes.some((b) => b.name === 'Сессия') && boxes.length >= 4, JSON.stringify(boxes));
  const fill = pngPixels(await web.screenshot(), boxes);
  const light = (css) => css.match(/\d+/g).slice(0, 3).every((c) => Number(c) >= 200);
  const wrong = boxes.map((b, i) => ({ ...b, fill: fill[i] })).filter((b) => Math.max(...b.fill) >= 128 || !light(b.color)).map((b) => `${b.name}: fill ${b.fill}, text ${b.color}`);
  assert.deepEqual(wrong, []);
});

test('in WebKitGTK the new-install and export dialogs show no sideways scroll bar', ctx.opts, async () => {
  const { site, web } = ctx;
  await web.resize(1024, 640);
  await web.open(site.url);
  await web.until('return !!window.OstrelBridge && !!document.querySelector(".of-frame")');
  // The engine's bars lie over the content here, so a box that can scroll sideways is
  // one whose content is wider than it and whose overflow is not clipped that way.
  const wide = `return [...document.querySelectorAll('[role="dialog"][aria-modal="true"], [role="dialog"][aria-modal="true"] *')]
    .filter((e) => e.scrollWidth > e.clientWidth + 1 && !['hidden', 'clip'].includes(getComputedStyle(e).overflowX))
    .map((e) => e.className + ': ' + e.scrollWidth + ' > ' + e.clientWidth)`;
  const seen = {};
  await click(web, '//nav//button[.//span[normalize-space()="Установки"]]');
  await click(web, '//button[normalize-space()="Новая установка"]');
  await web.until('return !!document.querySelector(\'[role="dialog"][aria-modal="true"]\')');
  seen['new install'] = await web.sync(wide);
  await click(web, '//*[@role="dialog"]//button[normalize-space()="Отмена"]');
  await web.until('return !document.querySelector(\'[role="dialog"][aria-modal="true"]\')');
  await click(web, '//button[@aria-label="Действия с «Survival with friends»"]');
  await click(web, '//*[@role="menu"]//*[@role="menuitem"][contains(., "Экспорт в .mrpack")]');
  await web.until('return !!document.querySelector(".xp-modal .xp-check")');
  seen.export = await web.sync(wide);
  assert.deepEqual(seen, { 'new install': [], export: [] });
});
