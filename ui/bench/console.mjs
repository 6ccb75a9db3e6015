// Console append rate in Chromium: 50,000 game lines in game-log sized batches of
// 256 pushed into the open, following panel, beside the same lines appended as
// plain divs with the same 5,000 cap. Prints rates and ratios; run by hand:
//   node bench/console.mjs
import { browser, modules } from '../test/harness/index.js';

const TOTAL = 50000;
const BATCH = 256;
const ROUNDS = Number(process.env.ROUNDS) || 3;

const page = `
const TOTAL = ${TOTAL}, BATCH = ${BATCH}, LIMIT = 5000;
const LEVELS = ['info', 'info', 'info', 'debug', 'warn', 'info', 'error', 'trace', 'trace', 'info'];
const WORDS = ['Loading', 'chunk', 'render', 'thread', 'minecraft:stone', 'texture', 'atlas', 'sound', 'engine', 'Lanternlight', 'light', 'map', 'ready', 'Reloading', 'ResourceManager'];
function makeLines() {
  const out = [];
  for (let n = 1; n <= TOTAL; n++) {
    let text = '[' + String(10 + (n % 50)).padStart(2, '0') + ':14:0' + (n % 10) + '] [Render thread/INFO]: ';
    for (let w = 0; w < 9; w++) text += WORDS[(n * 7 + w * 3) % WORDS.length] + ' ';
    out.push({ n, level: LEVELS[n % LEVELS.length], text: text + n, err: n % 10 > 5 });
  }
  return out;
}
// Each batch in its own task, as events arrive.
const tick = () => new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0); });
async function feed(lines, push, settle) {
  const t0 = performance.now();
  for (let i = 0; i < lines.length; i += BATCH) {
    push(lines.slice(i, i + BATCH));
    await tick();
  }
  settle();
  await new Promise((r) => requestAnimationFrame(() => r()));
  return performance.now() - t0;
}
window.runConsole = async (search) => {
  const { createConsole } = await import('/src/screens/console/console.js');
  document.querySelectorAll('.gc, .plain').forEach((e) => e.remove());
  const c = createConsole({ plural: (n, one, few, many) => many });
  c.push({ instanceId: 'bench', lines: [], skipped: 0 });
  c.open('bench');
  if (search) {
    const f = document.querySelector('.gc-search');
    f.value = search;
    f.dispatchEvent(new Event('input'));
    await new Promise((r) => setTimeout(r, 200));
  }
  const lines = makeLines();
  const body = document.querySelector('.gc-body');
  const ms = await feed(lines, (b) => c.push({ instanceId: 'bench', lines: b, skipped: 0 }), () => body.scrollHeight);
  return { ms, shown: document.querySelectorAll('.gc-l').length };
};
window.runPlain = async () => {
  document.querySelectorAll('.gc, .plain').forEach((e) => e.remove());
  const box = document.createElement('div');
  box.className = 'plain gc';
  box.innerHTML = '<div class="gc-body" style="overflow:auto;flex:1"></div>';
  document.body.appendChild(box);
  box.classList.add('is-open');
  const body = box.firstChild;
  let count = 0;
  const lines = makeLines();
  const ms = await feed(lines, (b) => {
    const frag = document.createDocumentFragment();
    for (const l of b) {
      const d = document.createElement('div');
      d.textContent = l.n + ' ' + l.text;
      frag.appendChild(d);
    }
    body.appendChild(frag);
    count += b.length;
    if (count > LIMIT) {
      const r = document.createRange();
      r.setStartBefore(body.firstChild);
      r.setEndAfter(body.children[count - LIMIT - 1]);
      r.deleteContents();
      count = LIMIT;
    }
    body.scrollTop = body.scrollHeight;
  }, () => body.scrollHeight);
  return { ms, shown: body.children.length };
};
`;

const site = await modules();
const b = await browser();
try {
  const p = await b.page({ url: site.url });
  await p.addStyleTag({ url: '/src/styles/file/parts/tokens.css' });
  await p.addStyleTag({ url: '/src/styles/file/parts/base.css' });
  await p.addStyleTag({ url: '/src/screens/console/console.css' });
  await p.addScriptTag({ content: page });
  const best = async (fn, arg) => {
    let out = null;
    for (let i = 0; i < ROUNDS; i++) {
      const r = await p.evaluate(([f, a]) => window[f](a), [fn, arg]);
      if (!out || r.ms < out.ms) out = r;
    }
    return out;
  };
  const plain = await best('runPlain');
  const panel = await best('runConsole', '');
  const searched = await best('runConsole', 'lanternlight');
  const rate = (r) => Math.round(TOTAL / (r.ms / 1000));
  const row = (name, r, goal) => console.log(
    `${name.padEnd(22)} ${String(Math.round(r.ms)).padStart(6)} ms  ${String(rate(r)).padStart(7)} lines/s  ${r.shown} shown` +
    (goal ? `  ${(rate(r) / rate(plain)).toFixed(2)}x plain (goal ${goal})` : ''));
  console.log(`${TOTAL} lines in batches of ${BATCH}, best of ${ROUNDS}`);
  row('plain divs', plain);
  row('console, following', panel, '>= 0.6x and >= 20000 lines/s');
  row('console, with search', searched, '>= 0.4x');
} finally {
  await b.close();
  await site.close();
}
