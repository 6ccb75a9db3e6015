// The window's engine at its smallest size: after a catalogue search the first result
// and its install button show without scrolling, as in Chromium. Skipped, with the
// reason, without WebKitGTK's driver.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { webkitSuite } from '../harness/webdriver.js';

const ctx = webkitSuite();

// The page's own size, whatever the browser's frame around it takes. A resize
// lands a little later on a loaded display, so the size is read once it settled
// and the window is asked again until the page has it.
async function viewport(web, width, height) {
  let [w, h] = [width, height];
  let inner;
  for (let i = 0; i < 6; i++) {
    await web.resize(w, h);
    await new Promise((r) => setTimeout(r, 250));
    inner = await web.sync('return [innerWidth, innerHeight]');
    if (inner[0] === width && inner[1] === height) break;
    [w, h] = [w + (width - inner[0]), h + (height - inner[1])];
  }
  return inner;
}

async function element(web, xpath) {
  await web.until(`return !!document.evaluate(${JSON.stringify(xpath)}, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue`);
  const el = await web.wd('POST', '/element', { using: 'xpath', value: xpath });
  return Object.values(el)[0];
}

test('in WebKitGTK at 1024×640 a search leaves the first result and its install button in view', ctx.opts, async () => {
  const { site, web } = ctx;
  await web.open(site.url);
  assert.deepEqual(await viewport(web, 1024, 640), [1024, 640]);
  await web.until('return !!window.OstrelBridge && !!document.querySelector(".of-frame")');
  await web.wd('POST', `/element/${await element(web, '//nav//button[.//span[normalize-space()="Моды и Сборки"]]')}/click`, {});
  const search = await element(web, '//input[@aria-label="Поиск по каталогу"]');
  await web.wd('POST', `/element/${search}/click`, {});
  await web.wd('POST', `/element/${search}/value`, { text: 'light' });
  // The list is drawn again as the search narrows: the button is looked up each time.
  const free = await web
    .until(`const el = [...document.querySelectorAll('article')].find((a) => a.textContent.includes('Lanternlight'))?.querySelector('.modbtn');
      if (!el) return false;
      const r = el.getBoundingClientRect();
      const bar = document.querySelector('.of-main > footer').getBoundingClientRect();
      return r.bottom <= bar.top && r.bottom <= innerHeight && document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('.modbtn') === el;`, 60000)
    .then(() => true, () => false);
  assert.ok(free, 'the install button is in view and uncovered');
  assert.equal(await web.sync('return document.querySelector(".of-content").scrollTop'), 0);
  // The filters fold behind one button that brings them back.
  assert.equal(await web.sync('const s = document.querySelector("[aria-label=\\"Сортировка\\"]"); return !!s && !!s.offsetParent'), false);
  await web.wd('POST', `/element/${await element(web, '//button[normalize-space()="Фильтры"]')}/click`, {});
  await web.until('const s = document.querySelector("[aria-label=\\"Сортировка\\"]"); return !!s && !!s.offsetParent');
});
