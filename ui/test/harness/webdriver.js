// WebKitGTK for tests: MiniBrowser under WebKitWebDriver, on a virtual display when
// there is none. whyNot() says why it cannot run here (the test then skips).
//
//   const web = await webkitSession();
//   await web.open(url); await web.sync('return 1 + 1'); await web.async('arguments[0](2)');
//   await web.until('return !!document.querySelector(".stage")');
//   web.pixels(await web.screenshot(), [{x, y}]);   // [[r, g, b]] (needs ffmpeg)
//   await web.close();                               // session, driver and display, by PID
//
// A test file that wants the demo site in it: const ctx = webkitSuite(); test(name, ctx.opts, ...)
// with ctx.site and ctx.web set before its first test.
import { before, after } from 'node:test';
import fs from 'node:fs';
import net from 'node:net';
import { spawn, spawnSync } from 'node:child_process';
import { demo } from './suites.js';

export const DRIVER = '/usr/bin/WebKitWebDriver';
export const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const has = (cmd) => spawnSync('sh', ['-c', `command -v ${cmd}`]).status === 0;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function whyNot({ snapshots = false } = {}) {
  if (!fs.existsSync(DRIVER)) return `no ${DRIVER} (Debian package webkit2gtk-driver)`;
  if (!fs.existsSync(MINIBROWSER)) return `no ${MINIBROWSER}`;
  if (!process.env.DISPLAY && !has('Xvfb')) return 'no display and no Xvfb';
  if (snapshots && !has('ffmpeg')) return 'no ffmpeg to read the snapshot';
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

// The RGB of a PNG snapshot (Base64) at the given points.
export function snapshotPixels(b64, points) {
  const png = Buffer.from(b64, 'base64');
  const raw = spawnSync('ffmpeg', ['-loglevel', 'error', '-i', '-', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], {
    input: png,
    maxBuffer: 64 << 20,
  });
  const width = png.readUInt32BE(16);
  return points.map(({ x, y }) => {
    const i = (Math.round(y) * width + Math.round(x)) * 3;
    return [...raw.stdout.subarray(i, i + 3)];
  });
}

// Starts the display (when needed), the driver and one session.
export async function webkitSession() {
  const started = [];
  const stop = () => {
    for (const p of started.reverse()) if (p.exitCode === null) p.kill('SIGTERM');
  };
  const env = { ...process.env };
  if (!env.DISPLAY) {
    const display = `:${200 + Math.floor(Math.random() * 600)}`;
    started.push(spawn('Xvfb', [display, '-screen', '0', '1400x900x24', '-nolisten', 'tcp'], { stdio: 'ignore' }));
    env.DISPLAY = display;
    await sleep(800);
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
  let sessionId;
  try {
    for (let i = 0; i < 50; i++) {
      try {
        await wd('GET', '/status');
        break;
      } catch {
        await sleep(200);
      }
    }
    ({ sessionId } = await wd('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] } } },
    }));
  } catch (e) {
    stop();
    throw e;
  }
  const s = `/session/${sessionId}`;
  const sync = (script, args = []) => wd('POST', `${s}/execute/sync`, { script, args });
  return {
    wd: (method, path, body) => wd(method, s + path, body),
    open: (url) => wd('POST', `${s}/url`, { url }),
    resize: (width, height) => wd('POST', `${s}/window/rect`, { width, height }),
    sync,
    // Runs an async script: its last argument is the callback that answers.
    async: (script, args = []) => wd('POST', `${s}/execute/async`, { script, args }),
    // Polls a script until it answers truthy; generous, for a busy machine.
    async until(script, ms = 30000) {
      const end = Date.now() + ms;
      for (;;) {
        const v = await sync(script);
        if (v) return v;
        if (Date.now() > end) throw new Error('timed out: ' + script);
        await sleep(100);
      }
    },
    screenshot: () => wd('GET', `${s}/screenshot`),
    pixels: snapshotPixels,
    async close() {
      await wd('DELETE', s).catch(() => {});
      stop();
    },
  };
}

// The demo site and one session for a test file, closed after it; ctx.opts skips the
// file's tests, saying why, where WebKitGTK cannot run here.
export function webkitSuite(need) {
  const reason = whyNot(need);
  const ctx = { site: null, web: null, opts: reason ? { skip: reason } : {} };
  before(async () => {
    if (reason) return;
    [ctx.site, ctx.web] = await Promise.all([demo(), webkitSession()]);
  });
  after(async () => {
    await ctx.web?.close();
    await ctx.site?.close();
  });
  return ctx;
}
