// The fake outside services of the loopback harness, on their own: a fresh
// authority that a client trusting only its file accepts, one prefix a service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { startServices, SERVICE_KEYS } from './loopback.js';

function get(url, ca) {
  return new Promise((ok, fail) => {
    https.get(url, { ca }, (res) => {
      let body = '';
      res.on('data', (d) => (body += d));
      res.on('end', () => ok({ status: res.statusCode, type: res.headers['content-type'], body }));
    }).on('error', fail);
  });
}

test('services answer under their own prefix over a trusted local authority', { timeout: 60000 }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-svc-'));
  const s = await startServices(dir, { MODRINTH_API: { '/v2/project/abc': { status: 200, type: 'application/json', body: '{"id":"abc"}' } } });
  try {
    const ca = fs.readFileSync(s.env.OSTREL_CA_FILE);
    for (const k of SERVICE_KEYS) assert.match(s.env[`OSTREL_${k}_URL`], /^https:\/\/127\.0\.0\.1:\d+\/[a-z_]+$/);
    const hit = await get(`${s.env.OSTREL_MODRINTH_API_URL}/v2/project/abc`, ca);
    assert.deepEqual(hit, { status: 200, type: 'application/json', body: '{"id":"abc"}' });
    const miss = await get(`${s.env.OSTREL_CURSEFORGE_API_URL}/v1/mods/1`, ca);
    assert.equal(miss.status, 404);
    s.route('CURSEFORGE_API', '/v1/mods/1', (req) => ({ status: 200, type: 'text/plain', body: req.method }));
    assert.equal((await get(`${s.env.OSTREL_CURSEFORGE_API_URL}/v1/mods/1`, ca)).body, 'GET');
    assert.deepEqual(s.log.map((r) => `${r.service} ${r.path}`), ['MODRINTH_API /v2/project/abc', 'CURSEFORGE_API /v1/mods/1', 'CURSEFORGE_API /v1/mods/1']);
    await assert.rejects(get(`${s.env.OSTREL_MODRINTH_API_URL}/v2/project/abc`, undefined), /self-signed|unable to verify|certificate/i);
  } finally {
    await s.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
