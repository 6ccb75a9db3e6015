import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  catalogQuery, searchTimer, searchCounter, mergePage, fmtCount, cardTags, pageUrl, hitKey, installedKey, renameInstalled,
  hitButton, modInstallOutcome, cfFailure, resultNote, moreCount, SEARCH_DELAY,
} from '../../src/pure/catalog.js';
import { verbatim as v } from '../../src/i18n/verbatim.js';
import { readRealJson } from '../harness/fixtures.js';

const fabric = { loader: 'fabric', version: '1.21.1' };
const base = { modType: 'mod', modSrc: 'mr', modQuery: '  sodium ', modLoader: 'inst', modVer: 'inst', modSort: 'relevance' };

test('the query sent to the catalogue', () => {
  const cases = [
    [{}, fabric, { source: 'mr', query: 'sodium', projectType: 'mod', loader: 'fabric', gameVersion: '1.21.1' }],
    [{ modType: 'modpack' }, fabric, { projectType: 'modpack', loader: 'fabric', gameVersion: '' }],
    [{ modType: 'resourcepack', modLoader: 'forge' }, fabric, { loader: '', gameVersion: '1.21.1' }],
    [{ modType: 'shader' }, fabric, { loader: '', gameVersion: '1.21.1' }],
    [{ modLoader: 'any', modVer: 'any', modSrc: 'cf' }, fabric, { source: 'cf', loader: '', gameVersion: '' }],
    [{ modLoader: 'quilt' }, fabric, { loader: 'quilt' }],
    [{}, { loader: '', version: '1.21.9' }, { loader: '', gameVersion: '1.21.9' }],
  ];
  for (const [over, target, want] of cases) {
    const q = catalogQuery({ ...base, ...over }, target);
    for (const [k, v] of Object.entries(want)) assert.equal(q[k], v, JSON.stringify(over) + ' ' + k);
    assert.equal(q.offset, 0);
  }
});

function fakeTimers() {
  let now = 0;
  let seq = 0;
  const pending = new Map();
  return {
    setTimeout: (fn, ms) => (pending.set(++seq, { fn, at: now + ms }), seq),
    clearTimeout: (h) => pending.delete(h),
    advance(ms) {
      now += ms;
      for (const [h, t] of [...pending].sort((a, b) => a[1].at - b[1].at)) if (t.at <= now) pending.delete(h), t.fn();
    },
    get now() {
      return now;
    },
  };
}

test('search timing: typing waits for the pause, filters search at once, the same query never', () => {
  const timers = fakeTimers();
  const runs = [];
  const t = searchTimer((q) => runs.push([timers.now, q.query, q.sort]), timers);
  t.check(catalogQuery({ ...base, modQuery: '' }, fabric));
  assert.equal(runs.length, 1, 'the first rendering searches at once');
  for (let i = 1; i <= 10; i++) {
    t.check(catalogQuery({ ...base, modQuery: 'sodium extr'.slice(0, i) }, fabric));
    t.check(catalogQuery({ ...base, modQuery: 'sodium extr'.slice(0, i) }, fabric));
    timers.advance(100);
  }
  assert.equal(runs.length, 1);
  timers.advance(SEARCH_DELAY - 100 - 1);
  assert.equal(runs.length, 1);
  timers.advance(1);
  assert.deepEqual(runs[1], [1250, 'sodium ext', 'relevance']);
  t.check(catalogQuery({ ...base, modQuery: 'sodium ext' }, fabric));
  timers.advance(1000);
  assert.equal(runs.length, 2, 'the same query does not search again');
  t.check(catalogQuery({ ...base, modQuery: 'sodium ext', modSort: 'downloads' }, fabric));
  assert.equal(runs.length, 3);
  assert.equal(runs[2][0], timers.now);
  t.forget();
  t.check(catalogQuery({ ...base, modQuery: 'sodium ext', modSort: 'downloads' }, fabric));
  assert.equal(runs.length, 4, 'a retry searches the same query again');
});

test('text typed and removed again before the pause ends cancels the wait', () => {
  const timers = fakeTimers();
  const runs = [];
  const t = searchTimer((q) => runs.push(q.query), timers);
  t.check(catalogQuery({ ...base, modQuery: '' }, fabric));
  t.check(catalogQuery({ ...base, modQuery: 'a' }, fabric));
  t.check(catalogQuery({ ...base, modQuery: '' }, fabric));
  timers.advance(1000);
  assert.deepEqual(runs, ['']);
});

test('only the newest search counts', () => {
  const c = searchCounter();
  const a = c.next();
  const b = c.next();
  assert.equal(c.current(a), false);
  assert.equal(c.current(b), true);
});

test('pages: the first replaces, further ones add unseen projects only', () => {
  const page = readRealJson('content/modrinth-search.json');
  const hits = page.hits.map((h) => ({ projectId: h.project_id, title: h.title }));
  const extra = [{ projectId: 'inv-1', title: 'Invented' }];
  const first = mergePage({ hits: [] }, { hits: hits.slice(0, 1), total: page.total_hits }, false);
  assert.equal(first.hits.length, 1);
  assert.ok(first.hits.every((h) => h.source === 'mr'));
  const more = mergePage(first, { hits: [...hits, ...extra], total: 16 }, true);
  assert.deepEqual(more.hits.map((h) => h.projectId), ['1bokaNcj', 'V7BPfphg', 'inv-1']);
  assert.equal(more.total, 16);
  assert.equal(mergePage(more, { hits: hits, total: 16 }, false).hits.length, 2, 'a first page replaces the list');
  assert.equal(mergePage(first, { hits: [{ projectId: 'x', source: 'cf' }], total: 1 }, false).hits[0].source, 'cf');
  assert.equal(moreCount(20, 27), 7);
  assert.equal(moreCount(20, 100), 20);
});

test('counts, tags and project pages', () => {
  for (const [n, s] of [[999, '999'], [1500, '2 тыс'], [2.5e6, '2,5 млн'], [1.2e9, '1,2 млрд'], [0, '0']]) assert.equal(fmtCount(n), s);
  assert.deepEqual(cardTags(['fabric', 'optimization', 'quilt', 'gui', 'weird-new', 'magic', 'Forge']), { cats: ['Оптимизация', 'Интерфейс', 'weird-new'], loaders: ['Fabric', 'Quilt', 'Forge'] });
  assert.equal(pageUrl({ source: 'mr', projectType: 'shader', slug: 'bsl', projectId: 'abc' }), 'https://modrinth.com/shader/bsl');
  assert.equal(pageUrl({ source: 'mr', projectId: 'abc' }), 'https://modrinth.com/mod/abc');
  assert.equal(pageUrl({ source: 'cf', projectId: '1', pageUrl: 'https://www.curseforge.com/minecraft/mc-mods/jei' }), 'https://www.curseforge.com/minecraft/mc-mods/jei');
});

test('installed keys, renames and the card button', () => {
  const mr = { source: 'mr', projectId: 'AANobbMI', slug: 'sodium', projectType: 'mod' };
  const cf = { source: 'cf', projectId: '238222', projectType: 'mod', allowDistribution: false };
  assert.equal(hitKey(cf), 'cf:238222');
  assert.equal(installedKey({ 'mr-sodium': 'a.jar' }, mr), 'mr-sodium');
  assert.equal(installedKey({ AANobbMI: 'a.jar', 'mr-sodium': 'b.jar' }, mr), 'AANobbMI');
  assert.equal(installedKey({ 'mr-238222': 'x' }, cf), '');
  assert.deepEqual(renameInstalled({ a: 'x.jar', b: 'y.jar' }, 'x.jar', 'x.jar.disabled'), { a: 'x.jar.disabled', b: 'y.jar' });
  assert.deepEqual(renameInstalled({ a: 'x.jar', b: 'y.jar' }, 'x.jar', ''), { b: 'y.jar' });
  const cases = [
    [mr, {}, 'Установить', 'install'],
    [mr, { installed: true }, 'Установлен ✓', 'remove'],
    [mr, { installed: true, busy: true }, 'Установка…', 'busy'],
    [mr, { busy: '42%' }, '42%', 'busy'],
    [cf, {}, 'Открыть на CurseForge', 'site'],
    [cf, { installed: true }, 'Установлен ✓', 'remove'],
    [{ ...mr, projectType: 'modpack' }, { installed: true }, 'Создать установку', 'install'],
  ];
  for (const [hit, st, label, act] of cases) assert.deepEqual(hitButton(hit, st), { label, act });
});

test('install outcomes and the CurseForge refusal', () => {
  const ok = modInstallOutcome({ installed: [{ name: 'fabric-api', file: 'fabric-api.jar', dependency: true }, { name: 'Sodium', file: 'sodium.jar', dependency: false }], skipped: [] }, 'Sodium', 'Fabric 1.21.1');
  assert.equal(ok.file, 'sodium.jar');
  assert.deepEqual(ok.toast, { kind: 'success', title: `${v('Sodium')} → «Fabric 1.21.1»`, message: `${v('sodium.jar')} + зависимости: ${v('fabric-api.jar')}` });
  const part = modInstallOutcome({ installed: [{ file: 'a.jar' }], skipped: [{ name: 'b', reason: 'нет версии' }, { name: 'c', reason: 'x' }] }, 'A', 'I');
  assert.equal(part.toast.kind, 'info');
  assert.equal(part.toast.message, `${v('a.jar')}. Не установлено: ${v('b')} — нет версии; ${v('c')} — x`);
  assert.equal(modInstallOutcome({ installed: [], skipped: [{ name: 'q', reason: 'нет под 1.21' }] }, 'Q', 'I').error.message, `${v('Q')}: нет под 1.21.`);
  assert.equal(modInstallOutcome({ installed: [{ file: 'd.jar', dependency: true }] }, 'Q', 'I').error.message, `${v('Q')}: не найден.`);
  const blocked = cfFailure({ message: 'автор разрешил скачивание только с сайта', kind: 'blocked' }, 'JEI');
  assert.deepEqual([blocked.kind, blocked.title, blocked.message, blocked.duration], ['info', `${v('JEI')}: только с сайта CurseForge`, 'автор разрешил скачивание только с сайта. Скачайте файл на сайте и положите его в папку установки.', 9000]);
  assert.deepEqual(cfFailure('сеть', 'JEI'), { kind: 'error', title: `${v('JEI')} не установлен`, message: 'сеть' });
  // Only the kind tells a blocked file: a text that names the old marker is a plain failure.
  assert.deepEqual(cfFailure('CF_BLOCKED: x', 'JEI'), { kind: 'error', title: `${v('JEI')} не установлен`, message: 'CF_BLOCKED: x' });
  assert.equal(resultNote('mod', { loader: '' }, 'Release 1.21.9', 'Release 1.21.9').warn, true);
  assert.equal(resultNote('shader', { loader: '' }, 'R', 'Release 1.21.9').text, 'Ставится в «R» · Release 1.21.9');
});
