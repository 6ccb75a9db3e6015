// A WebKitGTK page for tests: MiniBrowser under WebKitWebDriver, on a virtual display when
// there is none. `reason` says why it cannot run here (the test then skips).
import fs from 'node:fs';
import net from 'node:net';
import { spawn, spawnSync } from 'node:child_process';

export const DRIVER = '/usr/bin/WebKitWebDriver';
export const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const has = (cmd) => spawnSync('sh', ['-c', `command -v ${cmd}`]).status === 0;

export function whyNot() {
  if (!fs.existsSync(DRIVER)) return `no ${DRIVER} (Debian package webkit2gtk-driver)`;
  if (!fs.existsSync(MINIBROWSER)) return `no ${MINIBROWSER}`;
  if (!process.env.DISPLAY && !has('Xvfb')) return 'no display and no Xvfb';
  return null;
}

const freePort = () =>
  new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });

// Starts the display (when needed), the driver and one session; close() ends all three by PID.
export async function webkitSession() {
  const started = [];
  const env = { ...process.env };
  if (!env.DISPLAY) {
    const display = `:${500 + Math.floor(Math.random() * 300)}`;
    started.push(spawn('Xvfb', [display, '-screen', '0', '1400x900x24', '-nolisten', 'tcp'], { stdio: 'ignore' }));
    env.DISPLAY = display;
    await new Promise((r) => setTimeout(r, 800));
  }
  const port = await freePort();
  started.push(spawn(DRIVER, [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: 'ignore' }));
  const base = `http://127.0.0.1:${port}`;
  const wd = async (method, path, body) => {
    const res = await fetch(base + path, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  };
  for (let i = 0; i < 50; i++) {
    try {
      await wd('GET', '/status');
      break;
    } catch {
      await new Promise((r) => setTimeout(r, 200));
    }
  }
  const { sessionId } = await wd('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] } } },
  });
  const s = `/session/${sessionId}`;
  return {
    wd: (method, path, body) => wd(method, s + path, body),
    open: (url) => wd('POST', `${s}/url`, { url }),
    // Runs an async script: its last argument is the callback that answers.
    async: (script, args = []) => wd('POST', `${s}/execute/async`, { script, args }),
    async close() {
      await wd('DELETE', s).catch(() => {});
      for (const p of started.reverse()) if (p.exitCode === null) p.kill('SIGTERM');
    },
  };
}
