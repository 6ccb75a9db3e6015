// Outside text reaches the screen as the characters it shows: marks that would turn the
// text around it or hide inside it are dropped, other controls become visible pictures,
// and right-to-left data stays isolated from the sentence around it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { verbatim, unmark, hideData, restoreData } from '../../src/i18n/verbatim.js';

const FSI = '\u2068';
const PDI = '\u2069';
const onScreen = (sentence) => unmark(sentence);
const translated = (sentence) => {
  const { words, spans } = hideData(sentence);
  return restoreData(words, spans);
};

test('direction and zero-width marks of outside text are dropped, controls shown, emoji kept', () => {
  const cases = [
    ['a right-to-left override', '\u202eexe.dlroW', 'exe.dlroW'],
    ['embeddings, isolates and direction marks', '\u202aA\u202c\u2066B\u2069\u200eC\u200f\u061c', 'ABC'],
    ['zero-width space, non-joiner, word joiner and byte-order mark', 'Ad\u200bmin\u200c\u2060\ufeff', 'Admin'],
    ['a joiner outside an emoji', 'Ad\u200dmin', 'Admin'],
    ['a joiner inside an emoji sequence', '\u{1F468}\u200d\u{1F469}', '\u{1F468}\u200d\u{1F469}'],
    ['C0 controls and DEL as pictures', 'a\u0000b\u001bc\u007f', 'a\u2400b\u241bc\u2421'],
    ['C1 controls', 'x\u0085y\u009bz', 'xyz'],
    ['tab and line breaks stay', 'one\ttwo\nthree', 'one\ttwo\nthree'],
    ['plain text is untouched', 'Тайга у озера', 'Тайга у озера'],
  ];
  for (const [name, raw, shown] of cases) {
    const sentence = `Мир «${verbatim(raw)}» готов`;
    assert.equal(onScreen(sentence), `Мир «${shown}» готов`, name + ' (Russian)');
    assert.equal(translated(sentence), `Мир «${shown}» готов`, name + ' (through the translator)');
  }
  assert.equal(verbatim('\u202e\u200b'), '', 'nothing visible is nothing');
});

test('right-to-left data stays isolated inside the sentence, in both languages', () => {
  const sentence = `Бэкап «${verbatim('قلعة 2')}» готов`;
  assert.equal(onScreen(sentence), `Бэкап «${FSI}قلعة 2${PDI}» готов`);
  assert.equal(translated(sentence), `Бэкап «${FSI}قلعة 2${PDI}» готов`);
  assert.equal(onScreen(verbatim('\u202bשרת\u202c')), `${FSI}שרת${PDI}`, 'its own embedding marks are dropped first');
});
