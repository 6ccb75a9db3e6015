// Placeholder until the loopback back end is written below.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { uiDir } from '../../tools/sources.mjs';

export function ostrelBin() {
  return process.env.OSTREL_BIN || path.resolve(uiDir, '..', 'build', 'ostrel');
}

// Why the loopback tests cannot run here, or null when they can.
export function serveUiAvailable() {
  const bin = ostrelBin();
  if (!fs.existsSync(bin)) return `no ostrel binary at ${bin} (build it or set OSTREL_BIN)`;
  const r = spawnSync(bin, ['serve-ui', '--help'], { encoding: 'utf8', timeout: 10000 });
  if (r.status !== 0) return `${bin} has no "serve-ui" command yet`;
  return null;
}

export async function loopback() {
  throw new Error('loopback is not available');
}
