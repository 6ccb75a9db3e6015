// The news cards over a recording bridge: what a card offers is what it opens.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { screen, toastPage, toastsOf } from '../harness/screen-fakes.js';
import { tick } from '../logic/fakes.js';
import news from '../../src/screens/news/news.js';

let page;
before(() => {
  page = toastPage();
});
after(() => page.close());

const item = (id, extra) => ({ id, kind: 'news', title: 'T ' + id, text: '', date: '2025-01-20', image: null, link: null, contentPath: null, ...extra });

test('a card names what it opens; one with neither a link nor an article is no button', () => {
  const items = [item('a', { link: 'https://www.minecraft.net/a' }), item('b', { contentPath: 'pn/b.json' }), item('c'), item('d')];
  const { self } = screen([news], { state: { tab: 'news', news: { items } } });
  const v = news.vals(self);
  const cards = [...v.newsFirst, ...v.newsRest];
  assert.deepEqual(cards.map((c) => [c.action, c.hasAction, c.inert]), [
    ['Читать на minecraft.net →', true, false],
    ['Читать патчноуты', true, false],
    ['', false, true],
    ['', false, true],
  ]);
  const first = news.vals({ ...self, state: { ...self.state, news: { items: [item('c')] } } }).newsFirst[0];
  assert.deepEqual([first.action, first.inert], ['', true], 'the first card gets no arrow either');
});

test('a link the system will not open says why', async () => {
  const { self, named } = screen([news], { answers: { openLink: new Error('Ссылка вне разрешённых сайтов') }, state: { tab: 'news' } });
  for (const t of toastsOf(page)) t.el.remove();
  self.openNewsItem(item('a', { link: 'https://www.minecraft.net/a' }), '');
  await tick();
  await tick();
  assert.deepEqual(named('openLink').map((c) => c[1]), ['https://www.minecraft.net/a']);
  assert.deepEqual(toastsOf(page).map((t) => [t.kind, t.title, t.text]), [['info', 'Ссылка не открылась', 'Ссылка вне разрешённых сайтов']]);
});
