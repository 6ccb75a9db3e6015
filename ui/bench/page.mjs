// The interface under many rows and a console flood, in Chromium, run by hand:
//   node bench/page.mjs
// The installs screen with 10, 100 and 1,000 instances and the installed mods with 50,
// 500 and 5,000 (the demo build, its bridge answering at once): the render from the
// press that opens the list until the frame that shows it is drawn, one mod switched
// (the same, from its press), and a wheel scroll through the list,
// each with its long tasks (over 50 ms) and dropped frames at 60 Hz. Then the console
// panel fed 100,000 game lines in game-log batches, one task a batch. Medians of ROUNDS.
//   DIST=<a built ui/dist>  UI=<a ui/ folder with node_modules>  measure another commit;
//   ONLY=installs|mods|console runs one part; SIZES=1000 (or 100,1000) only those sizes.
//   PAINT=software draws the page as the window does where no GPU draws (no glass blur).
//   BACKEND=serve-ui runs the mods cases against the real back end as well (`ostrel serve-ui`
//   on a fixture game folder whose install holds the mod files): the list comes through
//   the loopback server, a switch renames a file. Each mods case then also reports the
//   page's JavaScript heap after a full scroll to the list's end (after a collection) and
//   how much it grew from the list's first showing, the demo bridge's figures beside them.
// This Chromium has no GPU: without PAINT=software it draws every glass blur live on the
// CPU, again in each frame that changes anything under or over them; PAINT=software shows
// what the page's own work costs. There each case starts once the blurred copy of the
// picture is shown (a player meets it within about a second of the window opening); the
// line "copies" says how long after the page's start it came.
// Goals: mods 5,000 render < 500 ms, switch < 50 ms; installs 1,000 render < 300 ms; no
// dropped frame while scrolling; the flood with no task over 50 ms.
import { browser, demo, modules } from '../test/harness/index.js';
import { serveStatic, policy, scriptHashes } from '../test/harness/static.js';
import { openDemo } from '../test/harness/suites.js';
import fs from 'node:fs';
import path from 'node:path';
import { manyInstances, manyMods, modFile } from '../test/harness/big-lists.js';
import { loopback, serveUiAvailable } from '../test/harness/loopback.js';

const ROUNDS = Number(process.env.ROUNDS) || 3;
const BACKEND = process.env.BACKEND || '';
const FLOOD = Number(process.env.FLOOD) || 100000;
const only = process.env.ONLY || '';
const sizes = (all) => (process.env.SIZES ? process.env.SIZES.split(',').map(Number).filter((n) => all.includes(n)) : all);
const init = process.env.PAINT === 'software' ? [`window.__OSTREL_PAINT__ = 'software';`] : [];
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Long tasks and frame gaps, recorded in the page between start() and stop().
const PROBE = `(() => {
  const p = { long: [], frames: [], on: false };
  new PerformanceObserver((l) => { if (p.on) for (const e of l.getEntries()) p.long.push(e.duration); }).observe({ type: 'longtask' });
  const loop = (t) => { if (p.on) p.frames.push(t); requestAnimationFrame(loop); };
  requestAnimationFrame(loop);
  window.__probe = {
    start() { p.long = []; p.frames = []; p.on = true; p.t0 = performance.now(); },
    // As start(), and again at the next press: the driver's own waits before it are not counted.
    press() {
      window.__probe.start();
      addEventListener('pointerdown', () => window.__probe.start(), { capture: true, once: true });
    },
    // The span ends once the frame that first shows what \`shown\` (the source of a test)
    // finds is drawn, at the start of the frame after it. The change is seen as the page
    // makes it: the driver's polling for it is not counted.
    until(shown) {
      const test = new Function('return (' + shown + ')');
      p.shown = null;
      const mo = new MutationObserver(() => {
        if (p.shown !== null || !test()) return;
        p.shown = 0;
        mo.disconnect();
        requestAnimationFrame(() => requestAnimationFrame((t) => { p.shown = t; }));
      });
      mo.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    },
    // Answers ms from start to that frame (without until(), the next one), the long tasks
    // and the dropped frames.
    stop() {
      return new Promise((r) => requestAnimationFrame(function end(t) {
        if (p.shown === 0) return requestAnimationFrame(end);
        if (p.shown) t = p.shown;
        p.shown = null;
        p.on = false;
        let dropped = 0;
        for (let i = 1; i < p.frames.length; i++) dropped += Math.max(0, Math.round((p.frames[i] - p.frames[i - 1]) / (1000 / 60)) - 1);
        r({ ms: t - p.t0, long: p.long.length, blocked: p.long.reduce((a, b) => a + b, 0), maxTask: Math.max(0, ...p.long), frames: p.frames.length, dropped });
      }));
    },
  };
})();`;

// The copy the window draws in place of the dim's live blur where the CPU alone draws;
// where a GPU would draw there is none. Answers ms from the page's start until it shows.
const copies = [];
async function copiesShown(page) {
  const ms = await page.waitForFunction((gpu) => {
    const s = window.__OSTREL_DC__.handle.instance.state;
    return (gpu || s.bgPainted) && performance.now();
  }, !init.length, { timeout: 20000 });
  copies.push(await ms.jsonValue());
}

const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

async function scroll(page, box) {
  await page.locator(box).hover();
  await page.evaluate(() => window.__probe.start());
  for (let i = 0; i < 60; i++) {
    await page.mouse.wheel(0, 240);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
  }
  return page.evaluate(() => window.__probe.stop());
}

async function installs(b, site, n) {
  const page = await b.page({ url: site.url, init });
  try {
    await openDemo(page, site);
    await copiesShown(page);
    await page.evaluate(PROBE);
    await manyInstances(page, n);
    await frames(page);
    await page.evaluate((k) => {
      window.__probe.press();
      window.__probe.until(`document.querySelectorAll('article.inst-card').length >= ${Math.min(k, 12)}`);
    }, n);
    await page.locator('.side .nav', { hasText: 'Установки' }).click();
    await page.waitForFunction((k) => document.querySelectorAll('article.inst-card').length >= Math.min(k, 12), n);
    const render = await page.evaluate(() => window.__probe.stop());
    const sc = await scroll(page, '.of-content');
    return { render, scroll: sc };
  } finally {
    await page.context().close();
  }
}

// The page's JavaScript heap that stays after a collection, in MiB.
async function heapNow(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  await cdp.detach();
  return usedSize / (1024 * 1024);
}

// To the end of the list, as a wheel goes, then the heap that stays.
async function heapAfterFullScroll(page, box) {
  await page.locator(box).hover();
  for (let i = 0; i < 5000; i++) {
    const end = await page.evaluate((sel) => {
      const el = document.querySelector(sel);
      return el.scrollTop + el.clientHeight >= el.scrollHeight - 2;
    }, box);
    if (end) break;
    await page.mouse.wheel(0, 2400);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
  }
  return heapNow(page);
}

// The demo bridge answers from the page: its list of `n` is made in the page.
const demoMods = (site) => ({
  url: site.url,
  instanceId: 'demo-survival',
  prepare: (page, n) => manyMods(page, 'demo-survival', n),
});

// The real back end: `n` files in the fixture install's mods folder, listed by it.
async function realMods(n) {
  const lb = await loopback();
  const dir = path.join(lb.gameDir, 'instances', 'alpha', 'mods');
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  // An empty zip archive: the list reads names and sizes only.
  const empty = Buffer.from([0x50, 0x4b, 0x05, 0x06, ...new Array(18).fill(0)]);
  for (let i = 0; i < n; i++) fs.writeFileSync(path.join(dir, modFile(i) + (i % 7 === 3 ? '.disabled' : '')), empty);
  return { url: lb.url, instanceId: 'alpha', prepare: async () => {}, close: () => lb.close() };
}

async function mods(b, backend, n) {
  const page = await b.page({ url: backend.url, init });
  try {
    await openDemo(page, backend);
    await copiesShown(page);
    await page.evaluate(PROBE);
    await backend.prepare(page, n);
    await page.evaluate((id) => {
      const a = window.__OSTREL_DC__.handle.instance;
      a.setState({ versionId: id });
      a.setTab('mods');
    }, backend.instanceId);
    await page.getByRole('tab', { name: /Установленные/ }).waitFor();
    await frames(page);
    await page.evaluate((k) => {
      window.__probe.press();
      window.__probe.until(`document.querySelector('.im-row') && document.querySelector('[role="tab"] .tagchip').textContent === '${k}'`);
    }, n);
    await page.getByRole('tab', { name: /Установленные/ }).click();
    await page.waitForFunction((k) => document.querySelector('.im-row') && document.querySelector('[role="tab"] .tagchip').textContent === String(k), n, { timeout: 120000 });
    const render = await page.evaluate(() => window.__probe.stop());
    const sw = page.locator('.im-row').nth(1).getByRole('switch');
    const was = await sw.getAttribute('aria-checked');
    await page.evaluate((w) => {
      window.__probe.press();
      window.__probe.until(`document.querySelectorAll('.im-row')[1].querySelector('[role="switch"]').getAttribute('aria-checked') !== '${w}'`);
    }, was);
    await sw.click();
    await page.waitForFunction((w) => document.querySelectorAll('.im-row')[1].querySelector('[role="switch"]').getAttribute('aria-checked') !== w, was);
    const toggle = await page.evaluate(() => window.__probe.stop());
    const shown = await heapNow(page);
    const sc = await scroll(page, '.of-content');
    const heap = await heapAfterFullScroll(page, '.of-content');
    return { render, toggle, scroll: sc, heap, grown: heap - shown };
  } finally {
    await page.context().close();
  }
}

const FLOOD_PAGE = (total) => `
window.runFlood = async () => {
  const { createConsole } = await import('/src/screens/console/console.js');
  const c = createConsole({ plural: (n, one, few, many) => many });
  c.begin('bench', 'bench', { open: true });
  const WORDS = ['Loading', 'chunk', 'render', 'thread', 'minecraft:stone', 'texture', 'atlas', 'sound', 'engine', 'light'];
  const LEVELS = ['info', 'info', 'info', 'debug', 'warn', 'info', 'error', 'trace', 'info', 'info'];
  const BATCH = 256;
  window.__probe.start();
  for (let n = 1; n <= ${total}; n += BATCH) {
    const lines = [];
    for (let k = n; k < n + BATCH && k <= ${total}; k++) {
      let text = '[12:14:0' + (k % 10) + '] [Render thread/INFO]: ';
      for (let w = 0; w < 9; w++) text += WORDS[(k * 7 + w * 3) % WORDS.length] + ' ';
      lines.push({ n: k, level: LEVELS[k % 10], text: text + k });
    }
    c.push({ instanceId: 'bench', lines, skipped: 0 });
    // The next batch arrives as the next event: its own task.
    await new Promise((r) => { const ch = new MessageChannel(); ch.port1.onmessage = () => r(); ch.port2.postMessage(0); });
  }
  const r = await window.__probe.stop();
  const foot = document.querySelector('.gc-foot').textContent;
  const shown = document.querySelectorAll('.gc-l').length;
  c.close();
  document.querySelectorAll('.gc').forEach((e) => e.remove());
  return { ...r, foot, shown };
};`;

async function flood(b, site) {
  const page = await b.page({ url: site.url });
  try {
    for (const sheet of ['styles/file/parts/tokens', 'styles/file/parts/base', 'screens/console/console']) await page.addStyleTag({ url: `/src/${sheet}.css` });
    await page.evaluate(PROBE);
    await page.addScriptTag({ content: FLOOD_PAGE(FLOOD) });
    return await page.evaluate(() => window.runFlood());
  } finally {
    await page.context().close();
  }
}

const fmt = (r) => `${String(Math.round(r.ms)).padStart(6)} ms  long tasks ${String(r.long).padStart(3)} (max ${Math.round(r.maxTask)} ms, ${Math.round(r.blocked)} ms blocked)  dropped ${r.dropped}/${r.frames}`;
const pick = (runs, key) => {
  const ms = median(runs.map((r) => r[key].ms));
  return runs.find((r) => r[key].ms === ms)[key];
};

const b = await browser();
const site = process.env.DIST ? await serveStatic(process.env.DIST, { csp: policy(scriptHashes(process.env.DIST)) }) : await demo();
const src = await modules(process.env.UI || undefined);
try {
  console.log(`medians of ${ROUNDS}; long task > 50 ms; frames at 60 Hz; ${init.length ? 'drawn as without a GPU' : 'glass blurred by the CPU'}`);
  for (const n of only && only !== 'installs' ? [] : sizes([10, 100, 1000])) {
    const runs = [];
    for (let i = 0; i < ROUNDS; i++) runs.push(await installs(b, site, n));
    console.log(`installs ${String(n).padStart(5)}  render ${fmt(pick(runs, 'render'))}`);
    console.log(`                scroll ${fmt(pick(runs, 'scroll'))}`);
  }
  const backends = [['demo', async () => demoMods(site)]];
  if (BACKEND === 'serve-ui') {
    const missing = serveUiAvailable();
    if (missing) throw new Error(`BACKEND=serve-ui: ${missing}`);
    backends.push(['serve-ui', realMods]);
  } else if (BACKEND) throw new Error(`BACKEND=${BACKEND}: only serve-ui is known`);
  for (const n of only && only !== 'mods' ? [] : sizes([50, 500, 5000])) {
    const heaps = {};
    const grown = {};
    for (const [name, make] of backends) {
      const backend = await make(n);
      try {
        const runs = [];
        for (let i = 0; i < ROUNDS; i++) runs.push(await mods(b, backend, n));
        const label = backends.length > 1 ? ` ${name.padEnd(8)}` : '';
        console.log(`mods     ${String(n).padStart(5)}${label}  render ${fmt(pick(runs, 'render'))}`);
        console.log(`                switch ${fmt(pick(runs, 'toggle'))}`);
        console.log(`                scroll ${fmt(pick(runs, 'scroll'))}`);
        heaps[name] = median(runs.map((r) => r.heap));
        grown[name] = median(runs.map((r) => r.grown));
      } finally {
        await backend.close?.();
      }
    }
    const mib = (name) => `${heaps[name].toFixed(1)} MiB (${grown[name] >= 0 ? '+' : ''}${grown[name].toFixed(1)} since the list was shown)`;
    const beside = heaps['serve-ui'] === undefined ? '' : `; serve-ui ${mib('serve-ui')}, ratio ${(heaps['serve-ui'] / heaps.demo).toFixed(2)}`;
    console.log(`                heap after a full scroll: demo bridge ${mib('demo')}${beside}`);
  }
  if (copies.length) console.log(`copies   shown ${Math.round(median(copies))} ms after the page's start (median of ${copies.length})`);
  if (!only || only === 'console') {
    const runs = [];
    for (let i = 0; i < ROUNDS; i++) runs.push(await flood(b, src));
    const f = runs.sort((x, y) => x.maxTask - y.maxTask)[Math.floor(runs.length / 2)];
    console.log(`console  ${FLOOD} lines  ${fmt(f)}  ${f.shown} rows; foot «${f.foot}»`);
  }
} finally {
  await b.close();
  await site.close();
  await src.close();
}
