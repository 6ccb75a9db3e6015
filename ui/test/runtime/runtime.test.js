import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { dom, withGlobals } from '../harness/dom.js';
import { mountTemplate, compileTemplate, collapseText, styleRecord, checkPlaceholders, shapeHash } from '../../src/dc-runtime/index.js';
import { createTranslator } from '../../src/i18n/index.js';
import { mergeLogic, logicFrom } from '../../src/logic/index.js';
import { verbatim } from '../../src/i18n/verbatim.js';

const wrap = (body) => `<!-- dc-runtime -->\n<x-dc>\n<helmet><style>.z{}</style></helmet>\n${body}\n</x-dc>`;

// Mounts a template with fixed values and gives back the container's markup.
async function mount(body, vals, { lang = 'ru', rows } = {}) {
  const d = dom();
  const tr = createTranslator({ lang, rows });
  let handle;
  await withGlobals(d.window, () => {
    handle = mountTemplate({
      template: wrap(body),
      defineLogic: (Base) => class extends Base {
        renderVals() {
          return typeof vals === 'function' ? vals(this) : vals;
        }
      },
      container: d.document.getElementById('app'),
      translate: tr.translateText,
    });
  });
  return { ...d, handle, app: d.document.getElementById('app') };
}

describe('texts', () => {
  const cases = [
    ['undefined path alone renders nothing', '<p>{{a.b.c}}</p>', {}, '<p></p>'],
    ['undefined path inside literals keeps the literals', '<p>x {{a.b}} y</p>', {}, '<p>x  y</p>'],
    ['zero renders "0"', '<p>{{n}}</p>', { n: 0 }, '<p>0</p>'],
    ['false renders nothing', '<p>{{f}}</p>', { f: false }, '<p></p>'],
    ['null inside literals is empty', '<p>[{{z}}]</p>', { z: null }, '<p>[]</p>'],
    ['literal forms', '<p>{{true}}|{{"a b"}}|{{\'q\'}}|{{-2.5}}|{{null}}</p>', {}, '<p>true|a b|q|-2.5|</p>'],
    ['dotted path', '<p>{{u.name.first}}</p>', { u: { name: { first: 'Ann' } } }, '<p>Ann</p>'],
  ];
  for (const [name, body, vals, want] of cases) {
    test(name, async () => {
      const m = await mount(body, vals);
      assert.equal(m.app.innerHTML, want);
      await m.close();
    });
  }

  test('collapsing keeps one-line texts and joins broken ones', () => {
    assert.equal(collapseText('  a  b  '), '  a  b  ');
    assert.equal(collapseText('\n    Первая\tстрока   \r\n\n   вторая\n  '), 'Первая строка вторая');
    assert.equal(collapseText('\n   \n'), '');
  });
});

describe('loops and conditions', () => {
  test('a loop variable shadows a value and vals stay reachable', async () => {
    const body = '<ul><sc-for list="{{pts}}" as="pt"><li>{{pt.x}}-{{accent}}-{{$index}}</li></sc-for></ul><b>{{pt}}</b>';
    const m = await mount(body, { pts: [{ x: 1 }, { x: 2 }], accent: 'g', pt: 'outer' });
    assert.equal(m.app.innerHTML, '<ul><li>1-g-0</li><li>2-g-1</li></ul><b>outer</b>');
    await m.close();
  });

  test('nested loops give position keys that never collide', async () => {
    const body = '<i></i><i></i><i></i><sc-for list="{{rows}}" as="r"><b></b><sc-for list="{{r}}" as="c"><span>{{c}}</span></sc-for></sc-for>';
    const m = await mount(body, { rows: [['a', 'b', 'c'], ['d']] });
    const vnode = m.handle.instance.render();
    const keys = [];
    const walk = (v) => {
      if (!v || typeof v !== 'object') return;
      if (v.key != null) keys.push(v.key);
      [].concat(v.props.children || []).flat(Infinity).forEach(walk);
    };
    walk(vnode);
    assert.ok(keys.includes('r3:0.1:2'), keys.join(' '));
    assert.equal(new Set(keys).size, keys.length);
    await m.close();
  });

  // A windowed list shifts by whole rows: a keyed loop keeps each item's element, so
  // the focus stays on the row it was on; a loop without a key reuses by position.
  test('a loop with a key keeps each item\'s element when the list shifts', async () => {
    const body = '<ul><sc-for list="{{rows}}" as="r" key="id"><li>{{r.id}}</li></sc-for></ul><ol><sc-for list="{{rows}}" as="r"><li>{{r.id}}</li></sc-for></ol>';
    const m = await mount(body, (c) => ({ rows: (c.state?.ids ?? ['a', 'b', 'c']).map((id) => ({ id })) }));
    const before = [...m.app.querySelectorAll('ul li')];
    const plain = [...m.app.querySelectorAll('ol li')];
    await withGlobals(m.window, async () => {
      m.handle.instance.setState({ ids: ['b', 'c', 'd'] });
      await new Promise((r) => setTimeout(r, 20));
    });
    const after = [...m.app.querySelectorAll('ul li')];
    assert.deepEqual(after.map((e) => e.textContent), ['b', 'c', 'd']);
    assert.deepEqual([after[0] === before[1], after[1] === before[2]], [true, true]);
    assert.equal(m.app.querySelector('ol li') === plain[0], true);
    await m.close();
  });

  // A long list draws through a component of its own: the row maker is asked only for the
  // rows it draws (before its geometry is known, the first 60), and the app's next
  // render hands it the list anew.
  test('a windowed list makes the values of the rows it draws only, from the list the app last rendered', async () => {
    const body = '<sc-window list="{{items}}" row="{{make}}" as="w"><div ref="{{w.ref}}"><i style="{{w.before}}"></i>'
      + '<ul><sc-for list="{{w.rows}}" as="r" key="id"><li>{{r.label}}{{mark}}</li></sc-for></ul><i style="{{w.after}}"></i></div></sc-window>';
    const made = [];
    const make = (n, i) => {
      made.push(i);
      return { id: n, label: 'n' + n };
    };
    const m = await mount(body, (c) => ({ items: c.state?.items ?? [1, 2, 3], make, mark: c.state?.mark ?? '' }));
    const texts = () => [...m.app.querySelectorAll('li')].map((e) => e.textContent);
    const step = async (state) => {
      made.length = 0;
      await withGlobals(m.window, async () => {
        m.handle.instance.setState(state);
        await new Promise((r) => setTimeout(r, 20));
      });
    };
    assert.deepEqual(texts(), ['n1', 'n2', 'n3']);
    assert.deepEqual([...m.app.querySelectorAll('i')].map((e) => e.getAttribute('style')), ['height: 0px;', 'height: 0px;']);
    const long = Array.from({ length: 5000 }, (_, i) => i);
    await step({ items: long });
    assert.deepEqual([made.length, made[0], made.at(-1)], [60, 0, 59]);
    assert.equal(m.app.querySelectorAll('li').length, 60);
    await step({ mark: '!' });
    assert.equal(texts()[0], 'n0!');
    assert.deepEqual(checkPlaceholders(m.handle.nodes, { items: [], make, mark: '' }), []);
    await m.close();
  });

  test('sc-if shows its children only while truthy, a leading ! the other side; the item default name', async () => {
    const body = '<sc-if value="{{on}}"><em>yes</em></sc-if><sc-if value="{{!on}}"><i>no</i></sc-if>'
      + '<sc-for list="{{xs}}"><s>{{item.n}}</s><sc-if value="{{ !item.icon }}"><b>-</b></sc-if></sc-for><u hidden="{{!on}}"></u>';
    const m = await mount(body, { on: 0, xs: null });
    assert.equal(m.app.innerHTML, '<i>no</i><u hidden=""></u>');
    const m2 = await mount(body, { on: 'x', xs: [{ n: 'q' }, { n: 'r', icon: 'a.png' }] });
    assert.equal(m2.app.innerHTML, '<em>yes</em><s>q</s><b>-</b><s>r</s><u></u>');
    await m.close();
    await m2.close();
  });

  // Table parts are checked in Chromium: this parser does not place a template there.
  test('template-written controls compile their content', async () => {
    const body = '<select><template is="sc-for" list="{{opts}}" as="o"><option value="{{o}}">{{o}}</option></template>'
      + '<template is="sc-if" value="{{more}}"><option>more</option></template></select>';
    const m = await mount(body, { opts: ['a', 'b'], more: true });
    assert.deepEqual([...m.app.querySelectorAll('option')].map((o) => o.textContent), ['a', 'b', 'more']);
    await m.close();
  });
});

describe('icons', () => {
  const sprite = '<svg width="0" height="0" class="sprite">'
    + '<symbol id="a" viewBox="0 0 20 20"><path d="M1 1h2"></path><path d="M3 3h4"></path></symbol>'
    + '<symbol id="b" viewBox="0 0 24 24"><path d="M0 0h9"></path></symbol>'
    + '<symbol id="off" viewBox="2 2 20 20"><path d="M5 5h1"></path></symbol>'
    + '<symbol id="styled" viewBox="0 0 20 20" fill="red"><path d="M6 6h1"></path></symbol></svg>';
  const A = '<path d="M1 1h2"></path><path d="M3 3h4"></path>';
  const svg = (inner, box = '0 0 20 20') => `<svg class="t" viewBox="${box}">${inner}</svg>`;

  test('a <use> of a symbol of the same size is drawn as the symbol\'s shapes; any other keeps its <use>', async () => {
    const cases = [
      // what the test <svg> holds, what it renders
      ['a symbol of the same size', '<use href="#a"></use>', A],
      ['beside other shapes, in order', '<circle r="1"></circle><use href="#a"></use>', '<circle r="1"></circle>' + A],
      ['a symbol of another size', svg('<use href="#a"></use>', '0 0 24 24'), '<use href="#a"></use>'],
      ['the same size written with commas', svg('<use href="#b"></use>', '0,0,24,24'), '<path d="M0 0h9"></path>'],
      ['a symbol whose box does not start at 0 0', '<use href="#off"></use>', '<use href="#off"></use>'],
      ['a symbol with a presentation attribute', '<use href="#styled"></use>', '<use href="#styled"></use>'],
      ['an unknown symbol', '<use href="#none"></use>', '<use href="#none"></use>'],
      ['a <use> with more attributes', '<use href="#a" x="2"></use>', '<use href="#a" x="2"></use>'],
      ['inside a group', '<g><use href="#a"></use></g>', '<g><use href="#a"></use></g>'],
    ];
    for (const [name, inner, want] of cases) {
      const m = await mount(sprite + (inner.startsWith('<svg') ? inner : svg(inner)), {});
      assert.equal(m.app.querySelector('svg.t').innerHTML, want, name);
      assert.equal(m.app.querySelectorAll('svg.sprite symbol').length, 4, `${name}: the sprite stays for the uses left`);
      await m.close();
    }
  });

  test('a href with placeholders picks its symbol at each render', async () => {
    const m = await mount(sprite + svg('<use href="#{{k}}"></use>'), (c) => ({ k: c.state?.k ?? 'a' }));
    const shown = async (k) => {
      if (k) {
        await withGlobals(m.window, async () => {
          m.handle.instance.setState({ k });
          await new Promise((r) => setTimeout(r, 20));
        });
      }
      return m.app.querySelector('svg.t').innerHTML;
    };
    assert.equal(await shown(), A);
    assert.equal(await shown('b'), '<use href="#b"></use>', 'another size');
    assert.equal(await shown('none'), '<use href="#none"></use>');
    assert.equal(await shown('a'), A);
    assert.deepEqual(checkPlaceholders(m.handle.nodes, {}), ['k'], 'the href\'s name is checked');
    await m.close();
  });
});

describe('attributes', () => {
  test('style text becomes a record; a semicolon inside parentheses stays', () => {
    assert.deepEqual(styleRecord('background: url("data:a;b"); --x: 1px ;-webkit-backdrop-filter: blur(2px); backdrop-filter: none; bad; :nope'), {
      background: 'url("data:a;b")',
      '--x': '1px',
      WebkitBackdropFilter: 'blur(2px)',
      backdropFilter: 'none',
    });
  });

  test('placeholders inside style, null value, class untouched, hint and xmlns dropped', async () => {
    const body = '<div class="Привет" style="left: {{pt.x}}px; top: 2px" hint-placeholder-val="x"><input value="{{v}}" readonly tabindex="2"><button disabled>b</button></div>';
    const m = await mount(body, { pt: { x: 7 }, v: null }, { lang: 'en', rows: [{ exact: { Привет: 'Hello' } }] });
    const div = m.app.firstChild;
    assert.equal(div.getAttribute('class'), 'Привет');
    assert.equal(div.style.left, '7px');
    assert.equal(div.getAttribute('hint-placeholder-val'), null);
    const input = div.firstChild;
    assert.equal(input.value, '');
    assert.equal(input.readOnly, true);
    assert.equal(input.tabIndex, 2);
    assert.equal(div.querySelector('button').disabled, true);
    await m.close();
  });

  test('translated attributes and texts keep their placeholders', async () => {
    const rows = [{ exact: { 'Поиск модов': 'Search mods' }, patterns: [['{1} ГБ', '{1} GB']] }];
    const body = '<input placeholder="Поиск модов" title="{{t}}"><p>{{ram}} ГБ</p>';
    const m = await mount(body, { t: 'Поиск модов', ram: 6 }, { lang: 'en', rows });
    assert.equal(m.app.querySelector('input').getAttribute('placeholder'), 'Search mods');
    assert.equal(m.app.querySelector('input').getAttribute('title'), 'Search mods');
    assert.equal(m.app.querySelector('p').textContent, '6 GB');
    await m.close();
  });

  test('marked data keeps its letters in texts and attributes, the template\'s words around it translate, no mark reaches the page', async () => {
    const rows = [{ exact: { 'Мир': 'World', 'Новый': 'New' }, patterns: [['{1} мир', '{1} world'], ['Играть в «{1}»', 'Play “{1}”'], ['Удалить {1}', 'Delete {1}']] }];
    const body = '<p>{{name}}</p><button aria-label="Играть в «{{name}}»">Удалить {{name}}</button><input value="{{name}}"><a href="{{path}}" data-x="{{name}}">{{line}}</a>';
    const vals = { name: verbatim('Новый мир'), path: verbatim('/мир/Новый мир'), line: 'Мир · ' + verbatim('Мир') };
    for (const [lang, texts, label] of [
      ['en', ['Новый мир', 'Delete Новый мир', 'World · Мир'], 'Play “Новый мир”'],
      ['ru', ['Новый мир', 'Удалить Новый мир', 'Мир · Мир'], 'Играть в «Новый мир»'],
    ]) {
      const m = await mount(body, vals, { lang, rows });
      const [p, button, input, a] = m.app.childNodes;
      assert.deepEqual([p.textContent, button.textContent, a.textContent], texts, lang);
      assert.equal(button.getAttribute('aria-label'), label, lang);
      assert.equal(input.value, 'Новый мир', lang);
      assert.deepEqual([a.getAttribute('href'), a.getAttribute('data-x')], ['/мир/Новый мир', 'Новый мир'], lang);
      assert.doesNotMatch(m.app.innerHTML, /[\u2068\u2069]/, lang);
      await m.close();
    }
  });

  test('script addresses and unknown on… attributes never reach the page', async () => {
    const body = '<a href="{{u}}" onmouseup="{{f}}" onclick="{{f}}" data-x="1">x</a><img src=" JaVa&#9;script:alert(1)"><a href="{{ok}}">y</a>';
    let clicks = 0;
    const m = await mount(body, { u: 'javascript:alert(1)', ok: 'https://example.org/', f: () => clicks++ });
    const [a, img, b] = m.app.childNodes;
    assert.equal(a.getAttribute('href'), null);
    assert.equal(a.getAttribute('onmouseup'), null);
    assert.equal(img.getAttribute('src'), null);
    assert.equal(b.getAttribute('href'), 'https://example.org/');
    a.click();
    assert.equal(clicks, 1);
    await m.close();
  });

  test('handlers bind whether written onclick or onClick; a non-function binds nothing', async () => {
    const seen = [];
    const body = '<button onClick="{{a}}">1</button><button onclick="{{b}}">2</button><button onclick="{{c}}">3</button>';
    const m = await mount(body, { a: () => seen.push('a'), b: () => seen.push('b'), c: 'alert(1)' });
    for (const b of m.app.querySelectorAll('button')) b.click();
    assert.deepEqual(seen, ['a', 'b']);
    await m.close();
  });
});

describe('mounting', () => {
  test('helmet styles go to the head and the helmet renders nothing', async () => {
    const m = await mount('<p>a</p>', {});
    assert.ok([...m.document.head.querySelectorAll('style')].some((s) => s.textContent === '.z{}'));
    assert.equal(m.app.innerHTML, '<p>a</p>');
    await m.close();
  });

  test('a state update re-renders through renderVals', async () => {
    const m = await mount('<p>{{n}}</p>', (c) => ({ n: c.state?.n ?? 0 }));
    await withGlobals(m.window, async () => {
      m.handle.instance.setState({ n: 5 });
      await new Promise((r) => setTimeout(r, 20));
    });
    assert.equal(m.app.innerHTML, '<p>5</p>');
    await m.close();
  });

  test('placeholder check reports first segments nothing provides, loop names in scope', () => {
    const d = dom();
    const { nodes } = compileTemplate(wrap('<sc-for list="{{rows}}" as="r"><p title="{{r.t}}">{{r.x}} {{$index}} {{missing.y}}</p></sc-for><sc-if value="{{hidden}}">{{alsoMissing}}</sc-if><sc-if value="{{!notGiven}}"></sc-if>'), { DOMParser: d.window.DOMParser });
    assert.deepEqual(checkPlaceholders(nodes, { rows: [], hidden: false }), ['alsoMissing', 'missing', 'notGiven']);
    assert.match(shapeHash(nodes).hash, /^[0-9a-f]{8}$/);
    d.close();
  });
});

describe('logic merge', () => {
  const a = { state: { x: 1 }, methods: { hi() { return this.state.x; } }, fields: ['__t'], vals: (c) => ({ x: c.state.x, hi: c.hi }) };
  test('files merge into one class', () => {
    const Logic = logicFrom([['a.js', a], ['b.js', { state: () => ({ y: { z: 2 } }), vals: () => ({ y: 1 }) }]])(class { constructor(p) { this.props = p; } });
    const l = new Logic({});
    assert.deepEqual(l.state, { x: 1, y: { z: 2 } });
    assert.equal(l.hi(), 1);
    assert.deepEqual(Object.keys(l.renderVals()), ['x', 'hi', 'y']);
    assert.ok(Object.hasOwn(l, '__t') && l.__t === undefined, 'a declared field is on the component from the start');
  });
  for (const [what, other, re] of [
    ['state key', { state: { x: 2 } }, /state key "x" is defined by a.js and b.js/],
    ['method', { methods: { hi() {} } }, /method "hi" is defined by a.js and b.js/],
    ['field', { fields: ['__t'] }, /field "__t" is kept by a.js and b.js/],
    ['field named as a method', { fields: ['hi'] }, /field "hi" of b.js is the name of a method of a.js/],
  ]) {
    test(`a duplicate ${what} fails at load`, () => assert.throws(() => mergeLogic([['a.js', a], ['b.js', other]]), re));
  }
  test('a duplicate value name fails at render', () => {
    const Logic = logicFrom([['a.js', a], ['b.js', { vals: () => ({ x: 3 }) }]])(class {});
    assert.throws(() => new Logic({}).renderVals(), /value "x" is defined by a.js and b.js/);
  });
});
