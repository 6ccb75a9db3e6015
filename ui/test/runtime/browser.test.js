// The runtime in the real browser engine: what happy-dom cannot show (the HTML
// parser's table and select rules, SVG casing, native events).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { browser, modules } from '../harness/index.js';
import { decodePng } from '../harness/png.js';
import { uiDir } from '../../tools/sources.mjs';
import { EVENT_NAMES } from '../../src/dc-runtime/index.js';

let b;
let site;
before(async () => {
  [b, site] = await Promise.all([browser(), modules()]);
});
after(async () => {
  await b?.close();
  await site?.close();
});

// Mounts `body` in the page with values built by `valsSource` (a function text
// run in the page, given a `log` array), and answers the container's markup.
async function mountIn(page, body, valsSource) {
  return page.evaluate(
    async ({ body, valsSource }) => {
      const { mountTemplate } = await import('/src/dc-runtime/index.js');
      window.log = [];
      const vals = new Function('log', `return (${valsSource})`)(window.log);
      mountTemplate({
        template: `<!-- dc-runtime -->\n<x-dc><helmet></helmet>${body}</x-dc>`,
        defineLogic: (Base) => class extends Base {
          renderVals() {
            return vals;
          }
        },
        container: document.getElementById('app'),
      });
      return document.getElementById('app').innerHTML;
    },
    { body, valsSource },
  );
}

test('SVG keeps its casing and attributes are camel-cased for the library', { timeout: 60000 }, async (t) => {
  await b.run(t, { url: site.url }, async (page) => {
    await mountIn(page, '<svg viewBox="0 0 10 10"><defs><linearGradient id="g"><stop offset="0" stop-color="#fff"></stop></linearGradient></defs><path d="M0 0h10" stroke-width="2" fill-rule="evenodd" class="p"></path></svg>', '{}');
    const got = await page.evaluate(() => {
      const svg = document.querySelector('#app svg');
      const path = svg.querySelector('path');
      return {
        viewBox: svg.getAttribute('viewBox'),
        gradients: svg.getElementsByTagName('linearGradient').length,
        ns: svg.getElementsByTagName('linearGradient')[0]?.namespaceURI,
        stroke: path.getAttribute('stroke-width'),
        rule: path.getAttribute('fill-rule'),
        stop: svg.querySelector('stop').getAttribute('stop-color'),
        cls: path.getAttribute('class'),
      };
    });
    assert.deepEqual(got, { viewBox: '0 0 10 10', gradients: 1, ns: 'http://www.w3.org/2000/svg', stroke: '2', rule: 'evenodd', stop: '#fff', cls: 'p' });
  });
});

test('template-written loops and conditions inside select and table parts', { timeout: 60000 }, async (t) => {
  await b.run(t, { url: site.url }, async (page) => {
    await mountIn(
      page,
      '<select><template is="sc-for" list="{{opts}}" as="o"><option value="{{o.v}}">{{o.t}}</option></template>'
        + '<optgroup label="g"><template is="sc-if" value="{{yes}}"><option>extra</option></template></optgroup></select>'
        + '<table><thead><tr><template is="sc-for" list="{{cols}}" as="c"><th>{{c}}</th></template></tr></thead>'
        + '<tbody><template is="sc-for" list="{{rows}}" as="r"><tr><td>{{r}}</td><td>{{$index}}</td></tr></template></tbody></table>',
      "{ opts: [{ v: 'a', t: 'A' }, { v: 'b', t: 'B' }], yes: true, cols: ['x', 'y'], rows: ['one', 'two', 'three'] }",
    );
    const got = await page.evaluate(() => ({
      options: [...document.querySelectorAll('#app select option')].map((o) => o.value + ':' + o.textContent),
      heads: [...document.querySelectorAll('#app thead th')].map((c) => c.textContent),
      rows: [...document.querySelectorAll('#app tbody tr')].map((r) => r.textContent),
    }));
    assert.deepEqual(got, { options: ['a:A', 'b:B', 'extra:extra'], heads: ['x', 'y'], rows: ['one0', 'two1', 'three2'] });
  });
});

test('each of the 23 events reaches its handler, written in either case', { timeout: 60000 }, async (t) => {
  await b.run(t, { url: site.url }, async (page) => {
    const names = EVENT_NAMES.filter((n) => !n.endsWith('Capture'));
    // One element per event; the attribute is written lower case or as the property.
    const body = names
      .map((n, i) => {
        const attr = i % 2 ? n.toLowerCase() : n;
        const tag = n === 'onSubmit' ? 'form' : n === 'onChange' ? 'select' : 'input';
        const inner = tag === 'select' ? '<option value="1">1</option><option value="2">2</option>' : '';
        return `<${tag} id="e-${n}" ${attr}="{{h.${n}}}">${tag === 'input' ? '' : inner + `</${tag}>`}`;
      })
      .join('')
      + '<div id="cap" onmouseovercapture="{{capOver}}" onClickCapture="{{capClick}}"><button id="inner" onclick="{{innerClick}}">x</button></div>';
    await mountIn(
      page,
      body,
      `{ h: Object.fromEntries(${JSON.stringify(names)}.map((n) => [n, (e) => { if (n === 'onSubmit' || n === 'onContextMenu') e.preventDefault(); log.push(n); }])),
         capOver: () => log.push('overCapture'), capClick: () => log.push('clickCapture'), innerClick: () => log.push('innerClick') }`,
    );
    const fired = await page.evaluate((names) => {
      const native = {
        onClick: 'click', onDoubleClick: 'dblclick', onInput: 'input', onSubmit: 'submit', onKeyDown: 'keydown',
        onKeyUp: 'keyup', onFocus: 'focus', onBlur: 'blur', onMouseEnter: 'mouseenter', onMouseLeave: 'mouseleave',
        onMouseOver: 'mouseover', onPointerDown: 'pointerdown', onPointerMove: 'pointermove', onPointerUp: 'pointerup',
        onPointerCancel: 'pointercancel', onDragOver: 'dragover', onDragLeave: 'dragleave', onDrop: 'drop',
        onWheel: 'wheel', onContextMenu: 'contextmenu',
      };
      for (const n of names) {
        const el = document.getElementById('e-' + n);
        if (n === 'onChange') {
          el.value = '2';
          el.dispatchEvent(new Event('change', { bubbles: true }));
        } else if (n === 'onFocus') el.focus();
        else if (n === 'onBlur') {
          el.focus();
          el.blur();
        } else if (n === 'onSubmit') el.requestSubmit();
        else el.dispatchEvent(new Event(native[n], { bubbles: true, cancelable: true }));
      }
      document.getElementById('inner').dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
      document.getElementById('inner').click();
      return window.log;
    }, names);
    for (const n of names) assert.ok(fired.includes(n), `${n} did not fire: ${fired.join(' ')}`);
    // The capturing forms run before the target's own handler.
    assert.ok(fired.indexOf('clickCapture') < fired.indexOf('innerClick'));
    assert.ok(fired.includes('overCapture'));
  });
});

test('a text field\'s onChange follows typing, as the library maps it', { timeout: 60000 }, async (t) => {
  await b.run(t, { url: site.url }, async (page) => {
    await mountIn(page, '<input id="f" onchange="{{typed}}">', '{ typed: (e) => log.push(e.currentTarget.value) }');
    await page.type('#f', 'ab');
    assert.deepEqual(await page.evaluate(() => window.log), ['a', 'ab']);
  });
});

test('a Russian placeholder, title and label show in English', { timeout: 60000 }, async (t) => {
  await b.run(t, { url: site.url, lang: 'en' }, async (page) => {
    await mountIn(page, '<input placeholder="Закрыть" title="{{t}}" class="Закрыть" aria-label="Свернуть"><p>Закрыть</p>', "{ t: 'Развернуть' }");
    const got = await page.evaluate(() => {
      const i = document.querySelector('#app input');
      return [i.placeholder, i.title, i.className, i.getAttribute('aria-label'), document.querySelector('#app p').textContent];
    });
    assert.deepEqual(got, ['Close', 'Maximise', 'Закрыть', 'Minimise', 'Close']);
  });
});

// The interface's own sprite, each symbol drawn through a <use> as the page writes it
// and as the runtime draws it (its shapes in place of the <use>): the pixels match.
test('each icon of the sprite draws the same in place of its <use>', { timeout: 60000 }, async (t) => {
  const sprite = ['icons', 'icons-more'].map((f) => fs.readFileSync(path.join(uiDir, 'src/screens/frame', f + '.html'), 'utf8')).join('\n');
  const ids = [...sprite.matchAll(/<symbol id="([^"]+)" viewBox="0 0 (\d+) (\d+)"/g)].map((m) => [m[1], m[2]]);
  assert.equal(ids.length, sprite.match(/<symbol /g).length, 'every symbol is read');
  const icon = ([id, size]) => `<svg viewBox="0 0 ${size} ${size}" width="40" height="40" fill="none" stroke="currentColor" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round"><use href="#${id}"></use></svg>`;
  const block = (cls) => `<div class="${cls}" style="display: flex; flex-wrap: wrap; width: 440px; color: #d0e0f0; background: #10141a">${ids.map(icon).join('')}</div>`;
  await b.run(t, { url: site.url }, async (page) => {
    await mountIn(page, sprite + block('drawn'), '{}');
    await page.evaluate((html) => document.body.insertAdjacentHTML('beforeend', html), block('written'));
    assert.equal(await page.locator('.drawn use').count(), 0, 'the runtime drew every icon in place');
    assert.equal(await page.locator('.written use').count(), ids.length);
    const [drawn, written] = await Promise.all(['.drawn', '.written'].map(async (s) => decodePng(await page.locator(s).screenshot())));
    assert.deepEqual([drawn.width, drawn.height], [written.width, written.height]);
    // Per icon, the pixels that differ by more than a few levels in a channel: curves may
    // round a smoothed edge apart at a pixel or two; a moved or scaled shape differs
    // along all its edges.
    const off = new Map();
    for (let px = 0; px < drawn.width * drawn.height; px++) {
      const at = px * drawn.channels;
      let d = 0;
      for (let c = 0; c < drawn.channels; c++) d = Math.max(d, Math.abs(drawn.data[at + c] - written.data[at + c]));
      if (d <= 16) continue;
      const id = ids[Math.floor((px % drawn.width) / 40) + 11 * Math.floor(Math.floor(px / drawn.width) / 40)][0];
      off.set(id, (off.get(id) || 0) + 1);
    }
    const differ = [...off].filter(([, n]) => n > 4);
    assert.deepEqual(differ, []);
  });
});
