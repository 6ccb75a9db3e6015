import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createReader, renderBody, linkTarget } from '../../src/screens/reader/reader.js';
import { dom } from '../harness/dom.js';

function setup(extra = {}) {
  const page = dom({ html: '<body><button id="card">card</button></body>' });
  const opened = [];
  const reader = createReader({ doc: page.document, win: page.window, openLink: (u) => opened.push(u), ...extra });
  const q = (s) => page.document.querySelector(s);
  return { page, reader, opened, q, close: page.close };
}

// Renders a body and answers its markup, for comparing shapes.
function rendered(html) {
  const { page, close } = setup();
  const box = page.document.createElement('div');
  box.appendChild(renderBody(html, page.document, (h) => new page.window.DOMParser().parseFromString(h, 'text/html')));
  const out = box.innerHTML;
  close();
  return out;
}

describe('the body is rebuilt through the allow-list', () => {
  const CASES = [
    ['a script and its text disappear', '<p>a</p><script>alert("x")</script><p>b</p>', '<p>a</p><p>b</p>'],
    ['an image disappears', '<p>see <img src="https://x/y.png" onerror="alert(1)">here</p>', '<p>see here</p>'],
    ['table cells are unwrapped into the flow', '<table><tr><td>one</td><td>two</td></tr></table>', 'onetwo'],
    ['H1 and H2 become h3, H3 h4, H4 to H6 h5', '<h1>A</h1><h2>B</h2><h3>C</h3><h6>D</h6>', '<h3>A</h3><h3>B</h3><h4>C</h4><h5>D</h5>'],
    ['no attribute survives', '<p class="x" style="color:red" onclick="alert(1)">t</p>', '<p>t</p>'],
    ['lists, code, quotes, strong and emphasis keep their kind', '<ul><li><b>x</b> <i>y</i></li></ul><pre><code>z</code></pre><blockquote>q</blockquote>',
      '<ul><li><strong>x</strong> <em>y</em></li></ul><pre><code>z</code></pre><blockquote>q</blockquote>'],
    ['a line break has no content; comments go', 'a<br>b<!-- hidden -->', 'a<br>b'],
    ['frames, forms, media and svg go with what is inside', '<iframe>f</iframe><form><input value="v">x</form><video>v</video><svg><text>s</text></svg>ok', 'ok'],
    ['escaped markup stays text', '<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>', '<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>'],
  ];
  for (const [what, html, expected] of CASES) {
    test(what, () => {
      assert.equal(rendered(html), expected);
    });
  }

  const LINKS = [
    ['https://www.minecraft.net/en-us/article/x', 'https://www.minecraft.net/en-us/article/x'],
    ['HTTPS://modrinth.com/mod/x', 'HTTPS://modrinth.com/mod/x'],
    ['http://www.minecraft.net/', ''],
    ['/en-us/article/relative', ''],
    ['javascript:alert(1)', ''],
    ['', ''],
  ];
  for (const [href, target] of LINKS) {
    test(`a link to "${href}" gets the target "${target}"`, () => {
      assert.equal(linkTarget(href), target);
      const html = rendered(`<a href="${href}" target="_blank">go</a>`);
      assert.equal(html, `<a class="nr-link" href="#" data-href="${target}">go</a>`);
    });
  }
});

describe('the overlay', () => {
  test('opens with the title untranslated, the meta translated, a wait line, and focus on the close button', async () => {
    const { reader, q, page, close } = setup({ translate: (s) => 'EN:' + s });
    let answer;
    const done = reader.open({ title: 'Снапшот 25w03a', meta: 'Снапшот', load: () => new Promise((r) => { answer = r; }) });
    assert.equal(q('.nr-veil').hidden, false);
    assert.equal(q('.nr-title').textContent, 'Снапшот 25w03a');
    assert.equal(q('.nr-meta').textContent, 'EN:Снапшот');
    assert.equal(q('.nr-body').textContent, 'EN:Загружаю патчноуты…');
    assert.equal(q('.nr-foot').textContent, 'EN:Текст — из официальной ленты Mojang (на английском).');
    assert.equal(q('.nr-x').getAttribute('aria-label'), 'EN:Закрыть');
    assert.equal(page.document.activeElement, q('.nr-x'));
    await new Promise((r) => setImmediate(r));
    answer('<p>Fixed bugs</p>');
    await done;
    assert.equal(q('.nr-body').innerHTML, '<p>Fixed bugs</p>');
    close();
  });

  test('a failing load shows "Не удалось загрузить: " and the error, translated as a whole', async () => {
    const ru = setup();
    await ru.reader.open({ title: 't', load: async () => { throw 'news_article: HTTP 404'; } });
    assert.equal(ru.q('.nr-body .nr-wait').textContent, 'Не удалось загрузить: news_article: HTTP 404');
    ru.close();
    const en = setup({ translate: (s) => s.replace('Не удалось загрузить: ', 'Could not load: ') });
    await en.reader.open({ title: 't', load: async () => { throw new Error('HTTP 500'); } });
    assert.equal(en.q('.nr-body').textContent, 'Could not load: HTTP 500');
    assert.equal(en.q('.nr-veil').hidden, false);
    en.close();
  });

  test('the answer of an older load that arrives late is dropped', async () => {
    const { reader, q, close } = setup();
    const answers = [];
    const load = () => new Promise((r) => answers.push(r));
    const first = reader.open({ title: 'one', load });
    const second = reader.open({ title: 'two', load });
    await new Promise((r) => setImmediate(r));
    answers[1]('<p>second</p>');
    await second;
    answers[0]('<p>first</p>');
    await first;
    assert.equal(q('.nr-title').textContent, 'two');
    assert.equal(q('.nr-body').textContent, 'second');
    close();
  });

  test('Escape, the close button and the veil close; focus goes back to the card', async () => {
    const { reader, q, page, close } = setup();
    const card = q('#card');
    for (const how of ['escape', 'button', 'veil']) {
      card.focus();
      await reader.open({ title: 't', load: async () => '<p>x</p>' });
      if (how === 'escape') q('.nr-body').dispatchEvent(new page.window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      if (how === 'button') q('.nr-x').click();
      if (how === 'veil') q('.nr-veil').dispatchEvent(new page.window.MouseEvent('click', { bubbles: true }));
      assert.equal(q('.nr-veil').hidden, true, how);
      assert.equal(page.document.activeElement, card, how);
    }
    // A click inside the article does not close it.
    await reader.open({ title: 't', load: async () => '<p>x</p>' });
    q('.nr-body p').click();
    assert.equal(q('.nr-veil').hidden, false);
    close();
  });

  test('a reader link opens its https target through the opener and never navigates; an inert one does nothing', async () => {
    const { reader, q, opened, page, close } = setup();
    await reader.open({ title: 't', load: async () => '<p><a href="https://www.minecraft.net/a"><b>full</b> list</a> <a href="http://x/">plain</a></p>' });
    const [good, inert] = page.document.querySelectorAll('.nr-link');
    const ev = new page.window.MouseEvent('click', { bubbles: true, cancelable: true });
    good.querySelector('strong').dispatchEvent(ev);
    assert.equal(ev.defaultPrevented, true);
    inert.click();
    assert.deepEqual(opened, ['https://www.minecraft.net/a']);
    reader.configure({ openLink: (u) => opened.push('again ' + u) });
    good.click();
    assert.equal(opened.at(-1), 'again https://www.minecraft.net/a');
    void q;
    close();
  });
});
