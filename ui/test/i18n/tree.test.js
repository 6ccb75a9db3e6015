import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dom } from '../harness/dom.js';
import { createTranslator } from '../../src/i18n/index.js';

const rows = [{ exact: { Закрыть: 'Close', Копировать: 'Copy', Поиск: 'Search', 'Журнал игры': 'Game log' } }];

test('translateTree turns texts and the four attributes to English, and nothing in Russian', () => {
  const d = dom();
  const html = '<div title="Закрыть"><p>Журнал игры</p><input placeholder="Поиск"><button aria-label="Копировать" class="Закрыть">Закрыть</button><img alt="Поиск"><code>ERROR Ошибка в логе</code></div>';
  const root = d.document.getElementById('app');
  root.innerHTML = html;
  createTranslator({ lang: 'ru', rows }).translateTree(root);
  assert.equal(root.innerHTML, html);
  createTranslator({ lang: 'en', rows }).translateTree(root.firstChild);
  assert.equal(
    root.innerHTML,
    '<div title="Close"><p>Game log</p><input placeholder="Search"><button aria-label="Copy" class="Закрыть">Close</button><img alt="Search"><code>ERROR Ошибка в логе</code></div>',
  );
  d.close();
});
