import { test } from 'node:test';
import assert from 'node:assert/strict';
import { accentVals } from '../../src/screens/frame/accent.js';

test('accent shades and the fallback', () => {
  const cases = [
    ['#2A8040', { accent: '#2A8040', accentHi: '#509762', accentLo: '#1E5C2E', accentGlow: 'rgba(42, 128, 64, 0.55)' }],
    ['#2a8040', { accent: '#2a8040', accentHi: '#509762', accentLo: '#1E5C2E', accentGlow: 'rgba(42, 128, 64, 0.55)' }],
    // 230 + 25 · 0.18 = 234.5 rounds up; 255 stays; 0 moves to 46 and stays 0 going down
    ['#E6FF00', { accent: '#E6FF00', accentHi: '#EBFF2E', accentLo: '#A6B800', accentGlow: 'rgba(230, 255, 0, 0.55)' }],
  ];
  for (const [input, want] of cases) assert.deepEqual(accentVals(input), want, input);
  for (const bad of ['#abc', 'green', '2A8040', '#2A80401', '#GG8040', '', null, undefined, 0x2a8040]) {
    assert.equal(accentVals(bad).accent, '#2A8040', String(bad));
    assert.equal(accentVals(bad).accentLo, '#1E5C2E');
  }
});
