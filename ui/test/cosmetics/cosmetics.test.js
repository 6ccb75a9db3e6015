import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parkMiller, particles, wornSummary } from '../../src/screens/cosmetics/items.js';
import { accessoriesFor } from '../../src/screens/cosmetics/cosmetics.js';
import cosmetics from '../../src/screens/cosmetics/cosmetics.js';
import store from '../../src/logic/store.js';
import { component } from '../play/env.js';
import { memoryStorage } from '../logic/fakes.js';

test('seed 7 gives the same first three particles every time', () => {
  const next = parkMiller(7);
  assert.equal(next(), (7 * 16807 - 1) / 2147483646);
  const p = particles('emerald');
  assert.equal(p.length, 22);
  // Drawn per particle in the order x, y, size, duration, delay (worked out apart).
  assert.deepEqual(p.slice(0, 3).map(({ x, y, size, duration, delay }) => [x, y, size, duration, delay]), [
    [-160, 503, 6, 4.23, 4.38], [10, 372, 8, 5.87, 3.26], [59, 440, 8, 4.33, 2.25],
  ]);
  assert.deepEqual(p.slice(0, 3).map((q) => [q.cls, q.colour, q.front]), [
    ['pt pt-sq dl', '#5BD07A', true], ['pt pt-sq dr', '#9BE8AE', false], ['pt pt-sq dn', '#2A8040', true],
  ]);
  assert.deepEqual(particles('snow')[2].colour, '#FFFFFF');
  assert.deepEqual(particles('emerald'), p);
});

test('the halo adds halo-bob to the head group; taking it off removes it', () => {
  assert.equal(accessoriesFor({ cape: null, hat: 'halo', aura: null }, 'head').anim, 'halo-bob');
  assert.equal(accessoriesFor({ cape: null, hat: 'crown', aura: null }, 'head').anim, '');
  assert.equal(accessoriesFor({ cape: null, hat: 'crown', aura: null }, 'head').faces.length, 8);
  assert.equal(accessoriesFor({ cape: null, hat: null, aura: null }, 'head'), null);
  const body = accessoriesFor({ cape: 'obsidian', hat: null, aura: 'soul' }, 'body');
  assert.equal(body.anim, 'cape-sway');
  assert.equal(body.faces.length, 6 + 22);
  assert.equal(body.faces.find((f) => f.name === 'back').style.boxShadow, '0 0 30px rgba(157,107,255,0.8)');
});

test('"Снять всё" and a reload wear the saved look again', () => {
  const storage = memoryStorage();
  const original = Object.getOwnPropertyDescriptor(globalThis, 'localStorage');
  Object.defineProperty(globalThis, 'localStorage', { value: storage, configurable: true });
  try {
    const a = component({ files: [cosmetics] });
    a.self.restorePrefs();
    a.self.wearCos('cape', 'frost');
    a.self.wearCos('hat', 'halo');
    a.self.saveCos();
    assert.deepEqual(a.sounds, ['done']);
    assert.equal(a.self.state.cosSaved, true);
    a.timers.advance(1800);
    assert.equal(a.self.state.cosSaved, false);
    a.self.wearCos('cape', 'frost');
    assert.equal(a.self.state.cos.cape, null);
    a.self.takeOffAll();
    a.self.persist();
    assert.equal(wornSummary(a.self.state.cos), 'Ничего не надето — выберите плащ, аксессуар или ауру.');
    const b = component({ files: [cosmetics] });
    b.self.restorePrefs();
    assert.deepEqual(b.self.state.cos, { cape: 'frost', hat: 'halo', aura: null });
    assert.equal(wornSummary(b.self.state.cos), 'На игроке: Иней, Нимб. Покрутите модель, чтобы рассмотреть образ.');
  } finally {
    if (original) Object.defineProperty(globalThis, 'localStorage', original);
    else delete globalThis.localStorage;
  }
  assert.ok(store);
});
