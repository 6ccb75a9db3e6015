// A small stand-in for the Modrinth API and its file host behind loopback():
// project versions whose files the fake host serves (their digests are the served
// bytes'), the lookups by file digest the update check asks, and project titles.
//
//   const mr = fakeModrinth();
//   mr.version('AANobbMI', { id: 'v1', number: '0.5', filename: 'sodium-0.5.jar' });
//   mr.installed(bytesOnDisk, { id: 'old', projectId: 'AANobbMI', number: '0.4' }, 'v1');
//   loopback({ services: { ...mr.services } });
import { createHash } from 'node:crypto';
export { realFixture, readRealJson } from './fixtures.js';

export const digest = (algo, bytes) => createHash(algo).update(bytes).digest('hex');
const json = (v, status = 200) => ({ status, type: 'application/json', body: JSON.stringify(v) });

export function fakeModrinth({ search } = {}) {
  const files = new Map();
  const versions = new Map();
  const byProject = new Map();
  const titles = new Map();
  const current = new Map();
  const newer = new Map();

  // Addresses point at the fake host the request came to.
  const render = (v, req) => {
    const { files: fl, ...rest } = v;
    return { ...rest, files: fl.map(({ path, ...f }) => ({ ...f, url: `https://${req.headers.host}/modrinth_cdn${path}` })) };
  };

  const api = (req, body) => {
    const p = req.path;
    let m;
    if ((m = p.match(/^\/v2\/project\/([^/]+)\/version$/))) {
      const list = byProject.get(decodeURIComponent(m[1]));
      return list ? json(list.map((v) => render(v, req))) : json({ error: 'not_found' }, 404);
    }
    if ((m = p.match(/^\/v2\/version\/([^/]+)$/))) {
      const v = versions.get(decodeURIComponent(m[1]));
      return v ? json(render(v, req)) : json({ error: 'not_found' }, 404);
    }
    if (p === '/v2/version_files' || p === '/v2/version_files/update') {
      const asked = JSON.parse(body.toString('utf8')).hashes || [];
      const out = {};
      for (const h of asked) {
        if (p === '/v2/version_files' && current.has(h)) out[h] = current.get(h);
        if (p.endsWith('/update') && newer.has(h)) out[h] = render(versions.get(newer.get(h)), req);
      }
      return json(out);
    }
    if (p === '/v2/projects') {
      const ids = JSON.parse(req.query.get('ids') || '[]');
      return json(ids.filter((id) => titles.has(id)).map((id) => ({ id, title: titles.get(id) })));
    }
    return null;
  };

  const services = {
    MODRINTH_API: { '*': api, ...(search ? { '/v2/search': search } : {}) },
    MODRINTH_CDN: { '*': (req) => (files.has(req.path) ? { status: 200, type: 'application/java-archive', body: files.get(req.path) } : null) },
  };

  return {
    services,
    // A version of a project; `served: false` leaves its file missing on the host.
    version(projectId, { id, number, filename, date = '2026-06-01T10:00:00Z', deps = [], base = {}, served = true }) {
      const bytes = Buffer.from(`fake ${projectId} ${filename}\n`);
      const path = `/data/${projectId}/versions/${id}/${filename}`;
      if (served) files.set(path, bytes);
      const v = {
        ...base, id, project_id: projectId, version_number: number, version_type: 'release', date_published: date,
        game_versions: ['1.20.1'], loaders: ['fabric'], dependencies: deps,
        files: [{ filename, path, hashes: { sha1: digest('sha1', bytes), sha512: digest('sha512', bytes) }, size: bytes.length, primary: true }],
      };
      versions.set(id, v);
      byProject.set(projectId, [...(byProject.get(projectId) || []), v]);
      return v;
    },
    // A file already on disk that Modrinth knows as `cur`, with `newerId` as its update.
    installed(bytes, cur, newerId) {
      const h = digest('sha1', bytes);
      current.set(h, { id: cur.id, project_id: cur.projectId, version_number: cur.number, date_published: cur.date || '2026-01-01T10:00:00Z' });
      if (newerId) newer.set(h, newerId);
    },
    title(projectId, title) {
      titles.set(projectId, title);
    },
  };
}
