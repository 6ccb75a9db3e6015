// A small file server on 127.0.0.1 that answers like the shell's page protocol:
// a path without a file gets the page, and every page carries the policy.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import crypto from 'node:crypto';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.ico': 'image/vnd.microsoft.icon',
  '.webp': 'image/webp',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.webm': 'video/webm',
  '.woff': 'application/font-woff',
  '.woff2': 'application/font-woff',
  '.txt': 'text/plain; charset=utf-8',
};

export const MODRINTH_CDN = 'https://cdn.modrinth.com';
export const FORGECDN_MEDIA = 'https://media.forgecdn.net';

// The window's policy, with the hashes of the page's scripts.
export function policy(scriptHashes = []) {
  const hashes = scriptHashes.map((h) => ` 'sha256-${h}'`).join('');
  return (
    `default-src 'self'; script-src 'self'${hashes}; style-src 'self' 'unsafe-inline'; ` +
    `img-src 'self' data: blob: ostrel://asset ${MODRINTH_CDN} ${FORGECDN_MEDIA}; media-src 'self' blob:; ` +
    `font-src 'self' data:; connect-src 'self'`
  );
}

export function scriptHashes(dir) {
  const assets = path.join(dir, 'assets');
  if (!fs.existsSync(assets)) return [];
  return fs
    .readdirSync(assets)
    .filter((n) => n.endsWith('.js'))
    .map((n) => crypto.createHash('sha256').update(fs.readFileSync(path.join(assets, n))).digest('base64'));
}

function resolve(root, urlPath) {
  let p = urlPath.split('?')[0];
  if (p.endsWith('/')) p = p.slice(0, -1);
  try {
    p = decodeURIComponent(p);
  } catch {
    // left as written
  }
  p = p === '' ? 'index.html' : p.replace(/^\//, '');
  const parts = p.split(/[\\/]/);
  const tryFile = (rel) => {
    if (rel.split('/').includes('..')) return null;
    const f = path.join(root, rel);
    return fs.existsSync(f) && fs.statSync(f).isFile() ? f : null;
  };
  const key = parts.join('/');
  return tryFile(key) || tryFile(key + '.html') || tryFile(key + '/index.html') || tryFile('index.html');
}

// Serves `root`; `csp` (text or null) goes on every HTML answer. `routes` may
// answer some paths itself: (req, res) => true when handled.
export function serveStatic(root, { csp = policy(scriptHashes(root)), routes, fallback = true } = {}) {
  const server = http.createServer(async (req, res) => {
    try {
      if (routes && (await routes(req, res))) return;
      const file = fallback ? resolve(root, req.url) : (() => {
        const rel = decodeURIComponent(req.url.split('?')[0]).replace(/^\//, '');
        const f = path.join(root, rel);
        return !rel.split('/').includes('..') && fs.existsSync(f) && fs.statSync(f).isFile() ? f : null;
      })();
      if (!file) {
        res.writeHead(404).end('not found');
        return;
      }
      const type = TYPES[path.extname(file)] || 'application/octet-stream';
      const headers = { 'Content-Type': type, 'Cache-Control': 'no-store' };
      if (type.startsWith('text/html') && csp) headers['Content-Security-Policy'] = csp;
      res.writeHead(200, headers);
      fs.createReadStream(file).pipe(res);
    } catch (e) {
      res.writeHead(500).end(String(e));
    }
  });
  return new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const url = `http://127.0.0.1:${server.address().port}/`;
      ok({
        url,
        server,
        close: () => new Promise((r) => {
          server.closeAllConnections?.();
          server.close(() => r());
        }),
      });
    });
  });
}
