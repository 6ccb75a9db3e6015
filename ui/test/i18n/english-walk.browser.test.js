// An English player's first minutes against the real back end on the loopback server:
// every section of the page and its tabs, a launch that downloads the game's assets and
// ends in a crash, the skin dialog, the AI dialog while its service fails, the update
// dialog of a newer release, the screenshots of the shared folder. Every text that ever
// appears on the page (the play button's and the toasts' passing labels included) and
// every label of a control is written down as it comes; none may hold a Cyrillic letter
// except the data the services gave in Russian (the release's notes), which must reach
// the screen byte for byte, and the language list's "Русский". The fixture's own names
// are all Latin.
// Skipped, with the reason, while this build has no `ostrel serve-ui`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { browser, loopback, paths, serveUiAvailable } from '../harness/index.js';
import { instancesRead } from '../harness/screen-pages.js';

const missing = serveUiAvailable();
const opts = missing ? { skip: `loopback back end unavailable: ${missing}` } : {};
const json = (v, status = 200) => ({ status, type: 'application/json', body: JSON.stringify(v) });
const sha1 = (b) => crypto.createHash('sha1').update(b).digest('hex');

// The release's notes as the feed gives them: data, never translated.
const NOTES = '• Новый экран модов\n• Исправлен запуск Forge';
// What stays Russian in English: that data, and the language list's own name of Russian.
const KEPT = [NOTES, ...NOTES.split('\n'), 'Русский'];
// Assets the launch has to fetch, each answered a little late so the button shows its count.
const OBJECTS = Array.from({ length: 24 }, (_, i) => Buffer.from(`fixture asset ${i}\n`));
// The stand-in Forge installer built with the tests: it prints library and processor
// lines as the real one does and writes a profile inheriting 1.20.1.
const FORGE_JAR = path.join(paths.repo, 'build', 'tests', 'fixtures', 'forge-installer.jar');
const FORGE_PATH = '/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar';

let b;
let lb;
before(async () => {
  if (missing) return;
  b = await browser();
  const byHash = new Map(OBJECTS.map((o) => [sha1(o), o]));
  const jar = fs.readFileSync(FORGE_JAR);
  lb = await loopback({
    version: '1.20.1',
    env: { OPENROUTER_API_KEY: 'test-key', OSTREL_UPDATE_PUBKEY: 'RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3' },
    services: {
      OPENROUTER: { '/api/v1/chat/completions': json({ error: { message: 'Rate limit exceeded' } }, 429) },
      FORGE_FILES: { '/net/minecraftforge/forge/promotions_slim.json': json({ promos: { '1.20.1-recommended': '47.2.0' } }) },
      FORGE_MAVEN: {
        [FORGE_PATH]: { status: 200, type: 'application/java-archive', body: jar },
        [FORGE_PATH + '.sha1']: { status: 200, type: 'text/plain', body: sha1(jar) },
      },
      RESOURCES: {
        '*': async (req) => {
          const body = byHash.get(req.path.split('/').pop());
          await new Promise((r) => setTimeout(r, 40));
          return body ? { status: 200, type: 'application/octet-stream', body } : null;
        },
      },
    },
  });
  lb.services.route('UPDATE', '/latest.json', json({
    version: '99.0.0', notes: NOTES, pub_date: '2026-11-03T10:00:00Z', url: 'https://127.0.0.1:9/pkg.deb', signature: 'x',
  }));
  // The game's assets: an index naming objects that are not on disk yet.
  const index = JSON.stringify({ objects: Object.fromEntries(OBJECTS.map((o, i) => [`fixture/asset-${i}.txt`, { hash: sha1(o), size: o.length }])) });
  fs.writeFileSync(path.join(lb.gameDir, 'assets', 'indexes', 'fixture.json'), index);
  const vjson = path.join(lb.gameDir, 'versions', '1.20.1', '1.20.1.json');
  const v = JSON.parse(fs.readFileSync(vjson, 'utf8'));
  v.assetIndex = { ...v.assetIndex, sha1: sha1(index), size: Buffer.byteLength(index) };
  fs.writeFileSync(vjson, JSON.stringify(v, null, 2));
  // An install on Forge, whose loader the first launch installs.
  fs.mkdirSync(path.join(lb.gameDir, 'instances', 'gamma'), { recursive: true });
  fs.writeFileSync(path.join(lb.gameDir, 'instances', 'gamma', 'instance.json'), JSON.stringify({ name: 'Gamma', version: 'Forge 1.20.1', created: 1780000000000 }));
  // A screenshot of the shared folder beside the instance's.
  const shot = path.join(lb.gameDir, 'instances', 'alpha', 'screenshots', '2026-06-01_12.00.00.png');
  fs.mkdirSync(path.join(lb.gameDir, 'screenshots'), { recursive: true });
  fs.copyFileSync(shot, path.join(lb.gameDir, 'screenshots', '2026-06-02_09.30.00.png'));
});
after(async () => {
  await lb?.close?.();
  await b?.close();
});

// Writes down, from the first paint, every text node and control label that ever holds a
// Cyrillic letter, with the element it stood in.
const recorder = () => {
  const CYR = /[\u0400-\u04FF]/;
  const ATTRS = ['aria-label', 'title', 'placeholder', 'alt', 'aria-valuetext'];
  window.__russian = [];
  const note = (text, where) => {
    if (text && CYR.test(text) && window.__russian.length < 500) window.__russian.push({ text, where });
  };
  const tagOf = (el) => (el ? el.tagName.toLowerCase() + (el.className && typeof el.className === 'string' ? '.' + el.className.split(' ')[0] : '') : '');
  const visit = (node) => {
    if (node.nodeType === 3) return note(node.data, tagOf(node.parentElement));
    if (node.nodeType !== 1) return;
    if (node.tagName === 'SCRIPT' || node.tagName === 'STYLE') return;
    for (const a of ATTRS) note(node.getAttribute(a), tagOf(node) + '@' + a);
    for (const c of node.childNodes) visit(c);
  };
  const start = () => {
    visit(document.body);
    new MutationObserver((list) => {
      for (const m of list) {
        if (m.type === 'characterData') visit(m.target);
        else if (m.type === 'attributes') note(m.target.getAttribute(m.attributeName), tagOf(m.target) + '@' + m.attributeName);
        else m.addedNodes.forEach(visit);
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ATTRS });
  };
  if (document.body) start();
  else document.addEventListener('DOMContentLoaded', start);
};

const seed = (javaPath) => {
  const rec = { versionId: 'beta', javaPath, jvm: '-Dostrel.fixture=crash-report', opts: { hide: false, offlineSkin: true, backup: false, sound: false, console: false } };
  return `if (!sessionStorage.getItem('seeded')) { sessionStorage.setItem('seeded', '1'); localStorage.setItem('ostrel.vizovide.v1', ${JSON.stringify(JSON.stringify(rec))}); }`;
};

// The page reaches a state where nothing is left to load: the back end's answers come in
// a few frames after a click.
const settle = (page) => page.waitForTimeout(700);

test('an English page shows no Russian but the services\' data, in every section and the states a new player meets', { ...opts, timeout: 600000 }, async (t) => {
  await b.run(t, { url: lb.url, lang: 'en', init: [seed(lb.javaPath), `(${recorder})()`] }, async (page) => {
    await instancesRead(page, 'beta');
    await page.locator('.verbtn', { hasText: 'Release 1.20.1' }).waitFor({ timeout: 60000 });

    // A launch that fetches the assets and then crashes.
    await page.locator('.play').click();
    await page.locator('.toast-error .toast-action', { hasText: 'Show the reason' }).click({ timeout: 120000 });
    await page.locator('.gc-crash').waitFor({ state: 'visible' });
    await settle(page);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.querySelector('.gc').hidden);
    const objects = fs.readdirSync(path.join(lb.gameDir, 'assets', 'objects')).length;
    assert.ok(objects > 0, 'the launch fetched no asset');

    // The Forge install: its installer runs, with its processors, before the game starts.
    await page.locator('.verbtn').click();
    await page.getByRole('option', { name: /Forge 1\.20\.1/ }).click();
    await page.locator('.play').click();
    await page.locator('.toast-error .toast-action', { hasText: 'Show the reason' }).first().click({ timeout: 180000 });
    await page.locator('.gc-crash').waitFor({ state: 'visible' });
    assert.ok(fs.existsSync(path.join(lb.gameDir, 'versions', '1.20.1-forge-47.2.0', '1.20.1-forge-47.2.0.json')), 'no Forge profile');
    await settle(page);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.querySelector('.gc').hidden);

    // Every section and every tab of each.
    const nav = page.getByRole('navigation', { name: 'Launcher sections' }).getByRole('button');
    const sections = await nav.count();
    assert.ok(sections >= 8, 'sections: ' + sections);
    const settings = page.locator('.side .nav', { hasText: 'Settings' });
    for (let i = 0; i <= sections; i++) {
      await (i < sections ? nav.nth(i) : settings).click();
      await settle(page);
      const tabs = page.locator('main [role="tab"]:visible, .content [role="tab"]:visible');
      for (let k = 0; k < (await tabs.count()); k++) {
        await tabs.nth(k).click();
        await settle(page);
      }
    }

    // The skin dialog.
    await nav.filter({ hasText: 'Skins' }).click();
    await page.locator('.skin-upload').click();
    const skinDialog = page.getByRole('dialog').filter({ visible: true }).first();
    await skinDialog.waitFor();
    await settle(page);
    await page.keyboard.press('Escape');

    // The AI dialog while its service refuses: the preset.
    await nav.filter({ hasText: 'Mods' }).click();
    await page.getByRole('button', { name: 'Build with AI' }).first().click();
    const ai = page.getByRole('dialog', { name: 'Build with AI' });
    await ai.getByRole('button', { name: 'Build', exact: true }).click();
    await ai.locator('.ai-sum b').waitFor({ timeout: 60000 });
    const presetTitle = await ai.locator('.ai-sum b').textContent();
    await settle(page);
    await page.keyboard.press('Escape');

    // The screenshots, the shared folder's among them.
    await nav.filter({ hasText: 'Screenshots' }).click();
    const shared = page.locator('figure.shot', { hasText: '2026-06-02_09.30.00.png' });
    await shared.waitFor({ timeout: 60000 });
    const sharedCard = await shared.textContent();

    // The update dialog of a newer release, its notes as the feed wrote them.
    await settings.click();
    await page.getByRole('tab', { name: 'System & Launcher' }).click();
    // No Discord application id in this build: the switch says so, shows off and takes no click.
    const discord = page.getByRole('switch', { name: /Discord Rich Presence/ });
    const discordRow = [await discord.textContent(), await discord.getAttribute('aria-checked'), await discord.isDisabled()];
    await discord.click({ force: true });
    discordRow.push(await discord.getAttribute('aria-checked'));
    await page.getByRole('button', { name: 'Check for launcher updates' }).click();
    const upd = page.getByRole('dialog').filter({ hasText: 'v99.0.0' });
    await upd.waitFor({ timeout: 60000 });
    const notes = await upd.locator('.upd-notes').textContent();
    await settle(page);

    const seen = await page.evaluate(() => window.__russian);
    const left = seen.filter((r) => !KEPT.includes(r.text.trim()));
    assert.deepEqual([...new Set(left.map((r) => `${r.where}: ${JSON.stringify(r.text)}`))], []);
    assert.equal(notes, NOTES);
    assert.equal(presetTitle, 'Cozy Valley');
    assert.match(sharedCard, /Shared \.minecraft folder/);
    assert.match(discordRow[0], /Unavailable: this build of the launcher has no Discord application/);
    assert.deepEqual(discordRow.slice(1), ['false', true, 'false']);
  });
});
