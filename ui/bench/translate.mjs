// Translation cost per text in English: every source of the table (patterns
// filled with sample values) and, when given, the back end's logged messages
// (a file of one text a line: node bench/translate.mjs [messages.log]).
// Cold: the cache is empty (the lookup tables are built beforehand); cached:
// the same texts again. Goals: 50 µs a text cold, 1 µs cached.
import fs from 'node:fs';
import { performance } from 'node:perf_hooks';
import areas from '../src/i18n/rows/index.js';
import { createTranslator, buildTables } from '../src/i18n/index.js';

const samples = ['Fixture World', '12', '1.20.1', 'Alpha', '3,5', 'sodium-fabric-0.5.3.jar'];
const texts = [];
for (const a of areas) {
  texts.push(...Object.keys(a.exact || {}));
  for (const [ru] of a.patterns || []) texts.push(ru.replace(/\{(\d+)\}/g, (_, n) => samples[(Number(n) - 1) % samples.length]));
}
const logFile = process.argv[2] || process.env.OSTREL_MESSAGE_LOG;
if (logFile && fs.existsSync(logFile)) texts.push(...fs.readFileSync(logFile, 'utf8').split('\n').filter(Boolean));
// Messages the way they come: a few sentences joined, as errors chain causes.
for (let i = 0; i + 2 < texts.length; i += 7) texts.push(`${texts[i]}. ${texts[i + 1]}: ${texts[i + 2]}`);
const unique = [...new Set(texts)];

function pass(t) {
  const start = performance.now();
  for (const s of unique) t.translateText(s);
  return ((performance.now() - start) * 1000) / unique.length;
}

const buildStart = performance.now();
buildTables(areas);
const buildMs = performance.now() - buildStart;

const rounds = 5;
let cold = Infinity;
let cached = Infinity;
for (let r = 0; r < rounds; r++) {
  const t = createTranslator({ lang: 'en' });
  t.translateText('прогрев'); // builds the tables outside the timing
  cold = Math.min(cold, pass(t));
  cached = Math.min(cached, pass(t));
}
console.log(`texts: ${unique.length} (table build ${buildMs.toFixed(1)} ms)`);
console.log(`cold:   ${cold.toFixed(2)} µs a text  (goal 50 µs: ${(cold / 50).toFixed(2)}× the goal)`);
console.log(`cached: ${cached.toFixed(3)} µs a text  (goal 1 µs: ${(cached / 1).toFixed(2)}× the goal)`);
