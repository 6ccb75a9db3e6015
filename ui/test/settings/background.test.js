import { test } from 'node:test';
import assert from 'node:assert/strict';
import { backgroundOf, bgCaption, paintableColour, pictureUrl } from '../../src/screens/settings/settings.js';

const base = { bgMode: 'image', bgColor: '#14202B', bgPreset: 'obsidian', bgBlur: 8, bgDim: 55, bgFileUrl: '', bgFileType: '' };

test('the layer for each mode and the overlay', () => {
  const cases = [
    [{}, { backgroundImage: 'url("/assets/img/bg-shader-sunset.webp")' }],
    [{ bgMode: 'file' }, { backgroundImage: 'url("/assets/img/bg-shader-sunset.webp")' }],
    [{ bgMode: 'file', bgFileUrl: 'blob:http://127.0.0.1/abc', bgFileType: 'image' }, { backgroundImage: 'url("blob:http://127.0.0.1/abc")' }],
    [{ bgMode: 'file', bgFileUrl: 'blob:http://127.0.0.1/v', bgFileType: 'video' }, { backgroundImage: 'none', backgroundColor: 'transparent' }],
    [{ bgMode: 'color', bgColor: '#102030' }, { backgroundImage: 'none', backgroundColor: '#102030' }],
    [{ bgMode: 'preset', bgPreset: 'deep' }, { backgroundImage: 'none', backgroundColor: '#0B1830' }],
    [{ bgMode: 'preset', bgPreset: 'nope' }, { backgroundImage: 'none', backgroundColor: '#110C1A' }],
  ];
  for (const [patch, layer] of cases) assert.deepEqual(backgroundOf({ ...base, ...patch }).layer, layer, JSON.stringify(patch));
  assert.deepEqual(backgroundOf({ ...base, bgDim: 40, bgBlur: 3 }).dim, { background: 'rgba(10,15,20,0.40)', backdropFilter: 'blur(3px)', WebkitBackdropFilter: 'blur(3px)' });
});

test('a typed colour paints only as a colour', () => {
  for (const t of ['red; background-image: url(x)', '#12', 'expression(1)', '']) assert.equal(paintableColour(t), null, t);
  assert.equal(backgroundOf({ ...base, bgMode: 'color', bgColor: 'red;x:y' }).layer.backgroundColor, undefined);
  const saved = globalThis.CSS;
  globalThis.CSS = { supports: (p, v) => p === 'color' && v === 'rebeccapurple' };
  try {
    assert.equal(paintableColour('rebeccapurple'), 'rebeccapurple');
    assert.equal(paintableColour('notacolour'), null);
  } finally {
    globalThis.CSS = saved;
  }
  assert.equal(pictureUrl('javascript:alert(1)'), null);
  assert.equal(pictureUrl('data:image/jpeg;base64,AAAA'), 'url("data:image/jpeg;base64,AAAA")');
});

test('the stock picture has a neutral caption', () => {
  assert.deepEqual(bgCaption(base), ['Закат', 'Встроенный фон лаунчера']);
  assert.deepEqual(bgCaption({ ...base, bgMode: 'preset', bgPreset: 'x' }), ['Обсидиан', '#110C1A']);
  assert.deepEqual(bgCaption({ ...base, bgMode: 'file', bgFileName: '' }), ['Ваш фон', 'Файл с компьютера']);
});
