// Every logic part names, in its `uses` list, the methods of other parts it reaches:
// through `this`, through the component its values are built from, or looked up by
// name (`op(self, 'name')`). A call missing from the list, a listed method the part
// no longer reaches and a list naming something its part does not define all fail.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { logicFiles } from '../../tools/sources.mjs';
import { mergeLogic } from '../../src/logic/index.js';

// Comments and the text of template literals' and strings' bodies are no code;
// the quoted names of by-name lookups are read before strings are blanked.
function codeOf(source) {
  return source
    .replace(/\/\*[\s\S]*?\*\//g, ' ')
    .replace(/(^|[^:\\'"`])\/\/.*$/gm, '$1');
}

// The member names a part reaches on the component, from its source text.
function reached(source) {
  const code = codeOf(source);
  const names = new Set();
  for (const m of code.matchAll(/\bop\(\s*\w+\s*,\s*'(\w+)'/g)) names.add(m[1]);
  const holders = new Set(['this', 'self']);
  for (const m of code.matchAll(/\bvals\s*\(\s*(\w+)/g)) holders.add(m[1]);
  const re = new RegExp(`\\b(?:${[...holders].join('|')})\\s*\\.\\s*(\\w+)`, 'g');
  for (const m of code.matchAll(re)) names.add(m[1]);
  return names;
}

const parts = await Promise.all(logicFiles().map(async ([name, file]) => [name, (await import(file)).default, file]));
const merged = mergeLogic(parts.map(([name, mod]) => [name, mod]));

// What a part reaches of other parts' methods: { part: [method, ...] }, sorted.
function foreignUses(name, file) {
  const out = {};
  for (const m of reached(fs.readFileSync(file, 'utf8'))) {
    const owner = merged.methodOwner[m];
    if (owner && owner !== name) (out[owner] ||= []).push(m);
  }
  for (const k of Object.keys(out)) out[k].sort();
  return out;
}

const sortedList = (uses = {}) =>
  Object.fromEntries(Object.entries(uses).filter(([, l]) => l.length).map(([k, l]) => [k, [...l].sort()]));

test('each part lists exactly the other parts\' methods it reaches', () => {
  const wrong = [];
  for (const [name, mod, file] of parts) {
    const want = foreignUses(name, file);
    const got = sortedList(mod.uses);
    const ordered = (o) => JSON.stringify(Object.fromEntries(Object.entries(o).sort(([a], [b]) => (a < b ? -1 : 1))));
    if (ordered(want) !== ordered(got)) wrong.push(`${name}: reaches ${ordered(want)}, lists ${ordered(got)}`);
  }
  assert.deepEqual(wrong, []);
});

test('the reading finds calls, by-name lookups and the values\' component, not comments', () => {
  const cases = [
    ['this.launch();', ['launch']],
    ['this.setTab?.("installs");', ['setTab']],
    ['vals(c) { return { go: () => c.openAi() }; }', ['openAi']],
    ["op(self, 'loadNews')?.(false);", ['loadNews']],
    ['// this.launch() in a note\n/* self.pickVersion() */ x();', []],
    ['const a = "http://x"; this.later(f);', ['later']],
  ];
  for (const [source, names] of cases) assert.deepEqual([...reached(source)].sort(), names, source);
});

test('a list naming a method its part does not define fails at load; an absent part passes', () => {
  const a = ['a', { methods: { hi() {} } }];
  const c = ['c', { methods: { bye() {} } }];
  assert.throws(() => mergeLogic([a, c, ['b', { uses: { a: ['bye'] } }]]), /b uses a\.bye, which a does not define/);
  assert.throws(() => mergeLogic([a, ['b', { uses: { a: ['hi', 'nope'] } }]]), /b uses a\.nope, which a does not define/);
  assert.doesNotThrow(() => mergeLogic([['b', { uses: { a: ['hi'] } }], a]));
  assert.doesNotThrow(() => mergeLogic([['b', { uses: { a: ['hi'], c: ['gone'] } }], a]));
});

// What a part keeps on the component outside the state, from its source text: the
// fields it sets (assigned, or named as a text for a helper to set) and those it reads.
function fieldsOf(source) {
  const code = codeOf(source);
  const holders = new Set(['this', 'self']);
  for (const m of code.matchAll(/\bvals\s*\(\s*(\w+)/g)) holders.add(m[1]);
  const on = `\\b(?:${[...holders].join('|')})\\s*\\.\\s*(__\\w+)`;
  const set = new Set();
  for (const m of code.matchAll(new RegExp(`${on}\\s*(?:=(?!=)|\\|\\|=|\\?\\?=)`, 'g'))) set.add(m[1]);
  for (const m of code.matchAll(/'(__\w+)'/g)) set.add(m[1]);
  const read = new Set(set);
  for (const m of code.matchAll(new RegExp(on, 'g'))) read.add(m[1]);
  return { set, read };
}

test('each part declares the fields it keeps, and reads only declared ones', () => {
  const wrong = [];
  for (const [name, mod, file] of parts) {
    const declared = new Set(mod.fields || []);
    const { set, read } = fieldsOf(fs.readFileSync(file, 'utf8'));
    for (const f of set) if (!declared.has(f)) wrong.push(`${name} keeps ${f} without declaring it`);
    for (const f of declared) if (!read.has(f)) wrong.push(`${name} declares ${f} and never reaches it`);
    for (const f of read) if (!merged.fieldOwner[f]) wrong.push(`${name} reads ${f}, which no part declares`);
  }
  assert.deepEqual(wrong, []);
});

test('the reading of fields finds assignments, lazy ones and names handed to helpers, not comments', () => {
  const cases = [
    ['this.__a = 1; if (this.__b == 2) x();', ['__a'], ['__a', '__b']],
    ['const c = self.__c || (self.__c = new Map()); self.__d ||= 0;', ['__c', '__d'], ['__c', '__d']],
    ["settle(this, '__key', k);", ['__key'], ['__key']],
    ['vals(c) { c.__e = 1; }', ['__e'], ['__e']],
    ['// this.__f = 1\n/* self.__g = 2 */', [], []],
  ];
  for (const [source, set, read] of cases) {
    const got = fieldsOf(source);
    assert.deepEqual([[...got.set].sort(), [...got.read].sort()], [set, read], source);
  }
});
