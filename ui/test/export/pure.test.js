import { test } from 'node:test';
import assert from 'node:assert/strict';
import { exportFileName } from '../../src/screens/export/export-name.js';
import { groupState, toggleGroup, entryName, exportSummary } from '../../src/screens/export/tree.js';

test('suggested file name', () => {
  assert.equal(exportFileName('My/Pack', '1.0 beta'), 'My_Pack-1.0_beta.mrpack');
  assert.equal(exportFileName('a:*?"<>|b', '1'), 'a_b-1.mrpack');
  assert.equal(exportFileName('Bad\u0007Name\n', '2'), 'BadName-2.mrpack');
});

test('three-state groups', () => {
  const entries = ['mods/a.jar', 'mods/b.jar', 'mods/c.jar', 'options.txt'].map((p) => ({ path: p, group: p.startsWith('mods') ? 'mods' : 'other', size: 10, modrinth: p === 'mods/a.jar' }));
  let sel = { 'mods/a.jar': true };
  assert.deepEqual(groupState(entries, sel, 'mods'), { total: 3, chosen: 1, state: 'some' });
  sel = toggleGroup(entries, sel, 'mods');
  assert.equal(groupState(entries, sel, 'mods').state, 'all');
  sel = toggleGroup(entries, sel, 'mods');
  assert.equal(groupState(entries, sel, 'mods').state, 'none');
  assert.equal(entryName(entries[0]), 'a.jar');
  assert.equal(entryName(entries[3]), 'options.txt');
  sel = { 'mods/a.jar': true, 'mods/b.jar': true, 'options.txt': false };
  assert.equal(exportSummary(entries, sel, (n) => n + ' B'), 'Ссылками на Modrinth: 1 · внутрь архива (overrides): 1 · 10 B');
  assert.equal(exportSummary(entries, { 'mods/a.jar': true }, String), 'Ссылками на Modrinth: 1 · внутрь архива (overrides): 0');
});
