// An English page against the real back end on the loopback server, with Russian names
// where the player and the services put them: a world and an install on disk, a server
// and its status, a catalogue project, a news entry. Each is the kind of name the
// translator's rows would rewrite ("Новый мир" holds "мир", "Хардкор" is a game mode);
// every one must appear letter for letter while the page around it reads English.
// Skipped, with the reason, while this build has no `ostrel serve-ui`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { browser, loopback, serveUiAvailable } from '../harness/index.js';
import { statusServer } from '../harness/status-server.js';
import { instancesRead } from '../harness/screen-pages.js';

const missing = serveUiAvailable();
const opts = missing ? { skip: `loopback back end unavailable: ${missing}` } : {};
const json = (v) => ({ status: 200, type: 'application/json', body: JSON.stringify(v) });

const WORLD = 'Новый мир';
const INSTANCE = 'Хардкор';
const SERVER = 'Мой мир';
const MOTD = 'Сборка для своих';
const PROJECT = 'Сборка Тест';
const PROJECT_TEXT = 'Новый мир для друзей';
const AUTHOR = 'Мой мир и я';
const NEWS = 'Мой мир';
const NEWS_TEXT = 'Новый мир ждёт.';

// level.dat: a gzipped NBT compound whose Data holds the world's name, as the game writes it.
function levelDat(name, lastPlayed) {
  const str = (s) => {
    const b = Buffer.from(s, 'utf8');
    const len = Buffer.alloc(2);
    len.writeUInt16BE(b.length);
    return Buffer.concat([len, b]);
  };
  const tag = (type, name, payload) => Buffer.concat([Buffer.from([type]), str(name), payload]);
  const long = Buffer.alloc(8);
  long.writeBigInt64BE(BigInt(lastPlayed));
  const int = Buffer.alloc(4);
  const data = Buffer.concat([tag(8, 'LevelName', str(name)), tag(4, 'LastPlayed', long), tag(3, 'GameType', int), Buffer.from([0])]);
  return zlib.gzipSync(tag(10, '', Buffer.concat([tag(10, 'Data', data), Buffer.from([0])])));
}

const hit = {
  project_id: 'RuTest01', project_type: 'mod', slug: 'sborka-test', author: AUTHOR, title: PROJECT, description: PROJECT_TEXT,
  categories: ['adventure', 'fabric'], display_categories: ['adventure', 'fabric'], versions: ['1.20.1'], downloads: 1200, follows: 30,
  icon_url: '', date_created: '2026-01-01T00:00:00Z', date_modified: '2026-06-01T00:00:00Z', latest_version: 'v1', license: 'MIT', gallery: [],
};

let b;
let lb;
let mc;
before(async () => {
  if (missing) return;
  b = await browser();
  mc = await statusServer({ version: { name: '1.20.1', protocol: 763 }, players: { online: 1, max: 1 }, description: { text: MOTD } });
  lb = await loopback({
    services: {
      MODRINTH_API: { '/v2/search': json({ hits: [hit], offset: 0, limit: 20, total_hits: 1 }) },
      LAUNCHER_CONTENT: {
        '/v2/news.json': json({ version: 1, entries: [{ id: 'n-ru', title: NEWS, text: NEWS_TEXT, date: new Date().toISOString().slice(0, 10) + 'T09:00:00Z', newsType: ['Java'] }] }),
        '/v2/javaPatchNotes.json': json({ version: 1, entries: [] }),
      },
    },
  });
  // The player's own names, put where the game and the launcher keep them.
  const meta = path.join(lb.gameDir, 'instances', 'alpha', 'instance.json');
  fs.writeFileSync(meta, JSON.stringify({ ...JSON.parse(fs.readFileSync(meta, 'utf8')), name: INSTANCE }, null, 2));
  fs.mkdirSync(path.join(lb.gameDir, 'saves', WORLD), { recursive: true });
  fs.writeFileSync(path.join(lb.gameDir, 'saves', WORLD, 'level.dat'), levelDat(WORLD, Date.now() - 3600000));
});
after(async () => {
  await lb?.close?.();
  await mc?.close();
  await b?.close();
});

const nav = (page, name) => page.getByRole('navigation', { name: 'Launcher sections' }).getByRole('button', { name: new RegExp('^' + name) });
const exactly = (page, text) => page.getByText(text, { exact: true }).filter({ visible: true }).first();

test('an English page shows the names of worlds, installs, servers, the catalogue and the news as they are', opts, async (t) => {
  await b.run(t, { url: lb.url, lang: 'en' }, async (page) => {
    await instancesRead(page, 'alpha');
    await page.evaluate(([port, name]) => window.__OSTREL_DC__.handle.instance.setState({
      myServers: [{ id: 's1', name, addr: `127.0.0.1:${port}` }],
    }), [mc.port, SERVER]);

    await nav(page, 'Worlds').click();
    await exactly(page, WORLD).waitFor({ timeout: 60000 });
    await page.getByText(/^\d+ worlds found · /).waitFor();

    await nav(page, 'Installs').click();
    await exactly(page, INSTANCE).waitFor({ timeout: 60000 });
    await page.getByRole('button', { name: `Actions for “${INSTANCE}”` }).waitFor();

    await nav(page, 'Servers').click();
    await exactly(page, SERVER).waitFor({ timeout: 60000 });
    await exactly(page, MOTD).waitFor({ timeout: 60000 });
    await page.getByText(/^1\/1 player · \d+ ms$/).waitFor();
    await exactly(page, 'From the game · Shared .minecraft folder').waitFor();

    await nav(page, 'Mods').click();
    await exactly(page, PROJECT).waitFor({ timeout: 60000 });
    await exactly(page, PROJECT_TEXT).waitFor();
    await exactly(page, 'by ' + AUTHOR).waitFor();

    await nav(page, 'News').click();
    await exactly(page, NEWS).waitFor({ timeout: 60000 });
    await exactly(page, NEWS_TEXT).waitFor();

    assert.equal(await page.evaluate(() => /[\u2068\u2069]/.test(document.body.innerText)), false, 'no data mark on the screen');
  });
});
