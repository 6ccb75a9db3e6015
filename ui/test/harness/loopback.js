// The real back end behind the page: `ostrel serve-ui` in a sandbox (its own
// HOME, XDG folders and APPDATA), a game folder filled by ostrel_ui_fixture,
// and every outside service pointed at one local HTTPS server whose authority
// is made for the run. Processes started here are ended by their PID.
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { uiDir } from '../../tools/sources.mjs';
import { ensureBuild, distDir } from './build.js';
import { realFixture } from './fixtures.js';

const repoDir = path.resolve(uiDir, '..');

export const SERVICE_KEYS = [
  'MOJANG_META', 'MOJANG_DATA', 'MOJANG_LAUNCHER', 'MOJANG_LAUNCHERMETA', 'LIBRARIES', 'RESOURCES',
  'FABRIC_META', 'FABRIC_MAVEN', 'FORGE_FILES', 'FORGE_MAVEN', 'NEOFORGE_MAVEN', 'MICROSOFT_LOGIN',
  'MICROSOFT_ONLINE', 'MICROSOFT_WEB', 'MICROSOFT_WEB_BARE', 'XBOX_USER_AUTH', 'XSTS', 'MINECRAFT_SERVICES',
  'MOJANG_API', 'MOJANG_SESSION', 'MOJANG_TEXTURES', 'ELYBY', 'ELYBY_SKINSYSTEM', 'MODRINTH_API',
  'MODRINTH_CDN', 'CURSEFORGE_API', 'FORGECDN_EDGE', 'FORGECDN_MEDIAFILEZ', 'FORGECDN_MEDIA', 'GITHUB',
  'GITHUB_RAW', 'GITLAB', 'LAUNCHER_CONTENT', 'DNS_OVER_HTTPS', 'OPENROUTER', 'MINECRAFT_WEB',
  'MINECRAFT_WEB_BARE', 'MINECRAFT_FEEDBACK', 'MINECRAFT_HELP', 'MODRINTH_WEB', 'CURSEFORGE_WEB',
  'CURSEFORGE_WEB_BARE', 'CURSEFORGE_CONSOLE',
];

export function ostrelBin() {
  return process.env.OSTREL_BIN || path.join(repoDir, 'build', 'ostrel');
}

export function fixtureBin() {
  return process.env.OSTREL_UI_FIXTURE || path.join(repoDir, 'build', 'tests', 'ostrel_ui_fixture');
}

// Why the loopback tests cannot run here, or null when they can.
export function serveUiAvailable() {
  const bin = ostrelBin();
  if (!fs.existsSync(bin)) return `no ostrel binary at ${bin} (build it or set OSTREL_BIN)`;
  const r = spawnSync(bin, ['serve-ui', '--help'], { encoding: 'utf8', timeout: 15000, stdio: ['ignore', 'pipe', 'pipe'] });
  if (r.status !== 0) return `${bin} has no "serve-ui" command yet (ostrel serve-ui --help failed)`;
  if (!fs.existsSync(fixtureBin())) return `no ostrel_ui_fixture at ${fixtureBin()} (build it or set OSTREL_UI_FIXTURE)`;
  return null;
}

// The machine's JDK, the `javaPath` of a launch of the fixture game.
export function machineJava() {
  for (const p of [process.env.OSTREL_JAVA, '/usr/lib/jvm/java-17-openjdk-amd64/bin/java']) if (p && fs.existsSync(p)) return p;
  try {
    return fs.realpathSync(execFileSync('sh', ['-c', 'command -v java'], { encoding: 'utf8' }).trim());
  } catch {
    return null;
  }
}

function makeAuthority(dir) {
  const run = (args) => execFileSync('openssl', args, { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
  run(['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=Ostrel test authority', '-keyout', 'ca.key', '-out', 'ca.pem']);
  run(['req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=127.0.0.1', '-keyout', 'server.key', '-out', 'server.csr']);
  fs.writeFileSync(path.join(dir, 'ext.cnf'), 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n');
  run(['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-days', '2', '-extfile', 'ext.cnf', '-out', 'server.pem']);
  return { ca: path.join(dir, 'ca.pem'), key: fs.readFileSync(path.join(dir, 'server.key')), cert: fs.readFileSync(path.join(dir, 'server.pem')) };
}

const readReal = (rel) => {
  try {
    return fs.readFileSync(realFixture(rel));
  } catch {
    return null;
  }
};

// Answers every service gives unless a test replaces them: real recorded
// answers where the project has them, small invented ones otherwise.
function defaultRoutes() {
  const json = (body) => ({ status: 200, type: 'application/json', body });
  const manifest = readReal('versions/version_manifest_v2.json');
  const search = readReal('content/modrinth-search.json');
  return {
    MOJANG_META: { '/mc/game/version_manifest_v2.json': manifest && json(manifest) },
    MODRINTH_API: { '/v2/search': search && json(search) },
    LAUNCHER_CONTENT: {
      '/v2/javaPatchNotes.json': json(JSON.stringify({ version: 1, entries: [] })),
      '/v2/news.json': json(JSON.stringify({ version: 1, entries: [] })),
    },
  };
}

// A service's answer: a record {status, type, body}, a function (req, body) ->
// record, or null for "not found".
async function answer(route, req, body) {
  const r = typeof route === 'function' ? await route(req, body) : route;
  return r || { status: 404, type: 'application/json', body: JSON.stringify({ error: 'not_found' }) };
}

export async function startServices(dir, extra = {}) {
  const auth = makeAuthority(dir);
  const routes = defaultRoutes();
  for (const [key, map] of Object.entries(extra)) routes[key] = { ...(routes[key] || {}), ...map };
  const log = [];
  const server = https.createServer({ key: auth.key, cert: auth.cert }, (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const body = Buffer.concat(chunks);
      const url = new URL(req.url, 'https://127.0.0.1');
      const [, prefix, ...rest] = url.pathname.split('/');
      const key = (prefix || '').toUpperCase();
      const sub = '/' + rest.join('/');
      log.push({ service: key, method: req.method, path: sub, query: url.search, headers: req.headers, body: body.toString('utf8') });
      try {
        const r = await answer(routes[key]?.[sub] ?? routes[key]?.['*'], { method: req.method, path: sub, query: url.searchParams, headers: req.headers }, body);
        res.writeHead(r.status || 200, { 'Content-Type': r.type || 'application/octet-stream' });
        res.end(r.body ?? '');
      } catch (e) {
        res.writeHead(500).end(String(e));
      }
    });
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const base = `https://127.0.0.1:${server.address().port}`;
  const env = { OSTREL_CA_FILE: auth.ca };
  for (const k of SERVICE_KEYS) env[`OSTREL_${k}_URL`] = `${base}/${k.toLowerCase()}`;
  // The launcher's own feed is a full address (OSTREL_UPDATE_URL), answered under UPDATE /latest.json.
  env.OSTREL_UPDATE_URL = `${base}/update/latest.json`;
  return {
    base,
    env,
    log,
    route: (key, sub, r) => {
      (routes[key] ||= {})[sub] = r;
    },
    close: () => new Promise((r) => {
      server.closeAllConnections?.();
      server.close(() => r());
    }),
  };
}

function firstLine(child, ms) {
  return new Promise((ok, fail) => {
    const rl = readline.createInterface({ input: child.stdout });
    const timer = setTimeout(() => fail(new Error(`serve-ui printed nothing within ${ms} ms`)), ms);
    rl.once('line', (line) => {
      clearTimeout(timer);
      rl.close();
      ok(line);
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      fail(new Error(`serve-ui ended with ${code} before it answered`));
    });
  });
}

async function endProcess(child, ms = 5000) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const done = new Promise((r) => child.once('exit', r));
  try {
    process.kill(child.pid, 'SIGTERM');
  } catch {
    return;
  }
  const timer = setTimeout(() => {
    try {
      process.kill(child.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }, ms);
  await done;
  clearTimeout(timer);
}

// opts: {version: install a synthetic version of that name, services: {KEY:
// {path: answer}}, env: extra variables, lang}.
export async function loopback(opts = {}) {
  const reason = serveUiAvailable();
  if (reason) throw new Error(reason);
  await ensureBuild();
  const sandbox = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-ui-'));
  const started = [];
  try {
    const gameDir = path.join(sandbox, '.minecraft');
    const args = [gameDir];
    if (opts.version) args.push('--version', opts.version);
    const fx = spawnSync(fixtureBin(), args, { encoding: 'utf8', timeout: 30000 });
    if (fx.status !== 0) throw new Error(`ostrel_ui_fixture failed: ${fx.stderr}`);
    const fixture = JSON.parse(fx.stdout.trim());

    const services = await startServices(fs.mkdtempSync(path.join(sandbox, 'ca-')), opts.services);
    started.push(() => services.close());
    for (const d of ['cfg', 'data', 'cache', 'run']) fs.mkdirSync(path.join(sandbox, d), { mode: 0o700 });
    const messageLog = path.join(sandbox, 'messages.log');
    const env = {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      HOME: sandbox,
      APPDATA: sandbox,
      XDG_CONFIG_HOME: path.join(sandbox, 'cfg'),
      XDG_DATA_HOME: path.join(sandbox, 'data'),
      XDG_CACHE_HOME: path.join(sandbox, 'cache'),
      XDG_RUNTIME_DIR: path.join(sandbox, 'run'),
      OSTREL_MESSAGE_LOG: messageLog,
      ...services.env,
      ...(opts.env || {}),
    };
    const child = spawn(ostrelBin(), ['serve-ui', '--ui-dir', distDir], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    started.push(() => endProcess(child));
    let stderr = '';
    child.stderr.on('data', (d) => {
      stderr = (stderr + d).slice(-20000);
    });
    const { url, token } = JSON.parse(await firstLine(child, 20000));

    const call = async (method, p, body) => {
      const r = await fetch(new URL(p, url), {
        method,
        headers: { 'X-Ostrel-Token': token, 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const type = r.headers.get('content-type') || '';
      const data = type.includes('json') ? await r.json() : type.includes('octet-stream') ? new Uint8Array(await r.arrayBuffer()) : await r.text();
      if (!r.ok) {
        const e = new Error(typeof data === 'string' ? data : JSON.stringify(data));
        e.status = r.status;
        throw e;
      }
      return data;
    };

    const messages = () => {
      try {
        return [...new Set(fs.readFileSync(messageLog, 'utf8').split('\n').filter(Boolean))];
      } catch {
        return [];
      }
    };

    return {
      url,
      token,
      sandbox,
      gameDir,
      fixture,
      services,
      javaPath: machineJava(),
      pid: child.pid,
      // The environment of the back end, for another launcher process on the same folders.
      env,
      stderr: () => stderr,
      // A command as the page would send it.
      invoke: (name, args = {}) => call('POST', `/__ipc/${name}`, args),
      // The next dialog answers (paths or null), in order.
      queueDialog: (...answers) => call('POST', '/__test/dialog', { answers }),
      dialogs: () => call('GET', '/__test/dialogs'),
      drop: (phase, paths) => call('POST', '/__test/drop', { phase, paths }),
      windowOps: () => call('GET', '/__test/window'),
      // Every error text and progress label the back end sent so far.
      messages,
      close: async () => {
        for (const stop of started.reverse()) await stop();
        started.length = 0;
        fs.rmSync(sandbox, { recursive: true, force: true });
      },
    };
  } catch (e) {
    for (const stop of started.reverse()) await stop().catch(() => {});
    fs.rmSync(sandbox, { recursive: true, force: true });
    throw e;
  }
}
