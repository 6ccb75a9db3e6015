// Builds ui/dist when it is missing or older than its sources, one builder at a
// time (test files run in parallel).
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { uiDir } from '../../tools/sources.mjs';

export const distDir = path.join(uiDir, 'dist');

function newest(p) {
  let st;
  try {
    st = fs.statSync(p);
  } catch {
    return 0;
  }
  if (!st.isDirectory()) return st.mtimeMs;
  let t = st.mtimeMs;
  for (const n of fs.readdirSync(p)) t = Math.max(t, newest(path.join(p, n)));
  return t;
}

const inputs = ['src', 'public', 'index.html', 'vite.config.js', 'tools/sources.mjs', 'tools/check-build.mjs', 'package-lock.json'];

export function isStale() {
  const page = path.join(distDir, 'index.html');
  if (!fs.existsSync(page)) return true;
  // Inside `npm test` the pretest step has just built; never rebuild under running tests.
  if (process.env.npm_lifecycle_event === 'test') return false;
  const built = fs.statSync(page).mtimeMs;
  return inputs.some((p) => newest(path.join(uiDir, p)) > built);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function ensureBuild() {
  if (!isStale()) return distDir;
  const lock = path.join(uiDir, 'node_modules', '.ostrel-build-lock');
  for (let i = 0; ; i++) {
    try {
      fs.mkdirSync(lock);
      break;
    } catch {
      const age = Date.now() - (fs.statSync(lock, { throwIfNoEntry: false })?.mtimeMs ?? Date.now());
      if (age > 120000) fs.rmSync(lock, { recursive: true, force: true });
      await sleep(200);
    }
  }
  try {
    if (isStale()) {
      const r = spawnSync(process.execPath, [path.join(uiDir, 'node_modules', 'vite', 'bin', 'vite.js'), 'build', '--logLevel', 'warn'], {
        cwd: uiDir,
        encoding: 'utf8',
      });
      if (r.status !== 0) throw new Error(`interface build failed:\n${r.stdout}\n${r.stderr}`);
    }
  } finally {
    fs.rmSync(lock, { recursive: true, force: true });
  }
  return distDir;
}
