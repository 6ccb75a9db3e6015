// Review shots of the catalogue, installed content, AI dialog, servers, news with its
// reader, screenshots, the console panel, toasts and the notification panel, each in its
// states, in demo mode. Not a test: writes PNGs for a person to look at, and prints what a
// page scan finds (Russian text in English mode, clipped text, elements past the window).
//
//   node tools/shots/review-b.mjs [out-dir] [sizes 1280x768,1024x640] [langs ru,en] [scene-filter]
//
// States the demo never reaches (errors, pending answers, online servers) come from
// replacing methods of window.OstrelBridge in the page for that one scene.
import path from 'node:path';
import fs from 'node:fs';
import { spawnSync } from 'node:child_process';
import { browser } from '../../test/harness/index.js';
import { serveStatic, policy, scriptHashes } from '../../test/harness/static.js';
import { uiDir } from '../sources.mjs';

const out = process.argv[2] || '/tmp/review-b';
const sizes = (process.argv[3] || '1280x768,1024x640').split(',').map((s) => s.split('x').map(Number));
const langs = (process.argv[4] || 'ru,en').split(',');
const filter = process.argv[5] ? new RegExp(process.argv[5]) : null;
fs.mkdirSync(out, { recursive: true });

// Extra demo installations: one on Forge (Oculus notice) and one on Quilt (no loader button).
const EXTRA = [
  { id: 'demo-forge', name: 'Forge pack with a long name for clipping', version: 'Forge 1.20.1', pack: '', loaderVersion: '47.3.0', mods: 2, playTime: 600, lastPlayed: Date.UTC(2024, 10, 1), lastBackup: null, lastExitCode: 0, icon: null, created: Date.UTC(2024, 9, 1) },
  { id: 'demo-quilt', name: 'Quilt test', version: 'Quilt 1.21.1', pack: '', loaderVersion: '0.26.0', mods: 1, playTime: 0, lastPlayed: Date.UTC(2024, 9, 1), lastBackup: null, lastExitCode: 0, icon: null, created: Date.UTC(2024, 8, 1) },
];

const hang = () => new Promise(() => {});

// Each scene starts from a fresh page on the play screen.
const scenes = {
  async 'cat-mod'(p) { await p.tab('mods'); await p.settle(); },
  async 'cat-modpack'(p) { await p.tab('mods'); await p.pickType(1); },
  async 'cat-resourcepack'(p) { await p.tab('mods'); await p.pickType(2); },
  async 'cat-shader'(p) { await p.tab('mods'); await p.pickType(3); },
  async 'cat-cf'(p) {
    await p.tab('mods');
    await p.click('[role=radiogroup] button:nth-child(2)');
    await p.settle(900);
    await p.evaluate(() => [...document.querySelectorAll('article .modbtn')].find((x) => x.classList.contains('is-site'))?.scrollIntoView({ block: 'center' }));
    await p.settle(200);
  },
  async 'cat-filters-open'(p) {
    await p.tab('mods');
    await p.settle();
    // A native drop-down does not draw in a screenshot: lay the options out as list boxes.
    await p.evaluate(() => document.querySelectorAll('.mr-filter select').forEach((s) => (s.size = s.options.length)));
  },
  async 'cat-skeleton'(p) {
    await p.tab('mods');
    await p.settle();
    await p.bridge('searchModrinth', 'hang');
    await p.app((a) => a.setState({ modSort: 'downloads' }));
    await p.settle(300);
  },
  async 'cat-error-mr'(p) {
    await p.bridge('searchModrinth', 'reject', 'Modrinth недоступен: operation timed out after 20000 ms');
    await p.tab('mods');
    await p.settle(900);
    await p.reveal('.snote.warn');
  },
  async 'cat-error-cf'(p) {
    await p.bridge('searchCurseforge', 'reject', 'CurseForge: HTTP 403');
    await p.tab('mods');
    await p.click('[role=radiogroup] button:nth-child(2)');
    await p.settle(900);
    await p.reveal('.snote.warn');
  },
  async 'cat-empty'(p) {
    await p.bridge('searchModrinth', 'value', { hits: [], total: 0 });
    await p.tab('mods');
    await p.settle(900);
    await p.reveal('.cat-empty, .glass:last-of-type');
  },
  async 'cat-buttons'(p) {
    // One card installed, one busy (its install never answers); the CurseForge blocked card in cat-cf.
    await p.app((a) => a.pickVersion('demo-survival'));
    await p.tab('mods');
    await p.settle();
    await p.click('article .modbtn >> nth=0');
    await p.settle(1500);
    await p.bridge('installMods', 'hang');
    await p.click('article .modbtn >> nth=1');
    await p.settle(300);
  },
  async 'cat-vanilla'(p) {
    await p.app((a) => a.pickVersion('demo-classic'));
    await p.tab('mods');
    await p.settle();
    await p.click('article .modbtn >> nth=0');
    await p.settle(500);
  },
  async 'cat-more'(p) {
    await p.tab('mods');
    await p.settle();
    await p.evaluate(() => document.querySelector('.content, main')?.scrollTo?.(0, 1e6));
    await p.evaluate(() => document.scrollingElement.scrollTo(0, 1e6));
    await p.evaluate(() => { const el = [...document.querySelectorAll('*')].find((e) => e.scrollHeight > e.clientHeight + 20 && /auto|scroll/.test(getComputedStyle(e).overflowY)); el && (el.scrollTop = 1e6); });
    await p.settle(300);
  },

  async 'im-mods'(p) { await p.installed(); },
  async 'im-updates'(p) {
    await p.installed();
    await p.clickText('button', /Проверить обновления|Check for updates/);
    await p.settle(1200);
  },
  async 'im-delete-confirm'(p) {
    await p.installed();
    await p.click('.im-del >> nth=1');
    await p.settle(200);
  },
  async 'im-resourcepack'(p) { await p.installed(); await p.imKind(1); },
  async 'im-shader'(p) {
    await p.bridge('listPacks', 'fn', "(r) => ({ ...r, iris: false, entries: [...r.entries, { name: 'BSL_v8.2.09 with a long folder name', isDir: true, size: 0, enabled: true }] })");
    await p.app((a) => a.pickVersion('demo-survival'));
    await p.installed();
    await p.imKind(2);
  },
  async 'im-shader-forge'(p) {
    await p.bridge('listPacks', 'fn', '(r) => ({ ...r, iris: false })');
    await p.app((a) => a.pickVersion('demo-forge'));
    await p.installed();
    await p.imKind(2);
  },
  async 'im-shader-quilt'(p) {
    await p.bridge('listPacks', 'fn', '(r) => ({ ...r, iris: false })');
    await p.app((a) => a.pickVersion('demo-quilt'));
    await p.installed();
    await p.imKind(2);
  },
  async 'im-shader-vanilla'(p) {
    await p.bridge('listPacks', 'fn', '(r) => ({ ...r, iris: false })');
    await p.app((a) => a.pickVersion('demo-classic'));
    await p.installed();
    await p.imKind(2);
  },
  async 'im-empty'(p) {
    await p.bridge('listMods', 'value', []);
    await p.installed();
  },
  async 'im-empty-packs'(p) {
    await p.bridge('listPacks', 'value', { entries: [], iris: true });
    await p.installed();
    await p.imKind(1);
  },
  async 'im-waiting'(p) {
    await p.bridge('listMods', 'hang');
    await p.app((a) => a.setState({ instMods: {} }));
    await p.installed();
  },

  async 'ai-idle'(p) { await p.ai(); },
  async 'ai-loading'(p) {
    await p.bridge('generateModpack', 'hang');
    await p.ai();
    await p.click('.ai-modal .chip >> nth=0');
    await p.settle(300);
  },
  async 'ai-preset'(p) {
    await p.ai();
    await p.click('.ai-modal .chip >> nth=2');
    await p.waitFor('.ai-sum');
    await p.settle(400);
  },
  async 'ai-model'(p) {
    const reply = 'Вот сборка:\n```json\n' + JSON.stringify({
      title: 'Horror nights with a very long title that should be cut somewhere', description: 'Fog, sounds and creatures that come out at night; a long description to see how the summary wraps on narrow windows.',
      loader: 'forge', version: '1.20.1',
      mods: [
        { name: 'Embeddium', category: 'Optimization', why: 'Fast rendering.' },
        { name: 'The Man From The Fog', category: 'Mobs', why: 'Something walks in the fog.' },
        { name: 'Sound Physics Remastered', category: 'Sound', why: 'Echo in caves.' },
        { name: 'Xaeros Minimap With An Extremely Long Mod Name Here', category: 'Map and navigation category', description: 'A minimap.' },
        { name: 'Farmers Delight', category: 'Food', why: 'Cooking.' },
      ],
    }) + '\n```\nУдачи!';
    await p.bridge('generateModpack', 'value', reply);
    await p.ai();
    await p.fill('#ai-idea', 'horror');
    await p.click('.ai-modal .ai-prompt .btn-emerald');
    await p.waitFor('.ai-sum');
    await p.click('.ai-modal .aimod >> nth=1');
    await p.settle(300);
  },
  async 'ai-installing'(p) {
    await p.evaluate(() => {
      window.OstrelBridge.installMods = ({ onProgress }) => {
        setTimeout(() => onProgress({ stage: 'download', label: 'Скачиваю Sodium Extra (7 из 11)…', percent: 58 }), 100);
        return new Promise(() => {});
      };
    });
    await p.ai();
    await p.click('.ai-modal .chip >> nth=5');
    await p.waitFor('.ai-sum');
    await p.click('.ai-foot .btn-emerald');
    await p.settle(600);
  },
  async 'ai-installed'(p) {
    await p.ai();
    await p.click('.ai-modal .chip >> nth=3');
    await p.waitFor('.ai-sum');
    await p.click('.ai-foot .btn-emerald');
    await p.waitFor('.ai-foot .btn-emerald >> text=/Установки|Installs/', 20000);
    await p.settle(500);
  },

  async 'srv-list'(p) { await p.tab('servers'); await p.settle(900); },
  async 'srv-pending'(p) { await p.bridge('pingServer', 'hang'); await p.tab('servers'); await p.settle(300); },
  async 'srv-online'(p) {
    await p.servers();
    await p.tab('servers');
    await p.settle(1200);
  },
  async 'srv-delete-confirm'(p) {
    await p.servers();
    await p.tab('servers');
    await p.settle(1000);
    await p.click('article button[title="Убрать из списка"], article button[title="Remove from the list"]');
    await p.settle(200);
  },
  async 'srv-empty'(p) { await p.app((a) => a.setState({ myServers: [] })); await p.tab('servers'); await p.settle(600); },
  async 'srv-add'(p) {
    await p.tab('servers');
    await p.click('.btn-emerald >> nth=0');
    await p.settle(400);
  },
  async 'srv-add-error'(p) {
    await p.tab('servers');
    await p.click('.btn-emerald >> nth=0');
    await p.fill('.ni-modal input >> nth=1', 'bad host:123456');
    await p.click('.ni-modal .btn-emerald');
    await p.settle(300);
  },
  async 'srv-add-duplicate'(p) {
    await p.tab('servers');
    await p.click('.btn-emerald >> nth=0');
    await p.fill('.ni-modal input >> nth=0', 'Same again');
    await p.fill('.ni-modal input >> nth=1', 'MC.Hypixel.NET');
    await p.click('.ni-modal .btn-emerald');
    await p.settle(300);
  },
  async 'srv-direct'(p) {
    await p.tab('servers');
    await p.clickText('button.ghost', /Прямое|Direct/);
    await p.settle(400);
  },
  async 'srv-connect'(p) {
    await p.servers();
    await p.tab('servers');
    await p.settle(1200);
    await p.click('article .btn-emerald:not([disabled]) >> nth=0');
    await p.settle(700);
  },

  async 'news'(p) { await p.app((a) => a.setState({ newsSeen: '2024-12-01' })); await p.tab('news'); await p.settle(900); },
  async 'news-badge'(p) { await p.app((a) => a.setState({ newsSeen: '2024-10-15' })); await p.settle(600); },
  async 'news-scrolled'(p) {
    await p.tab('news');
    await p.settle(900);
    await p.evaluate(() => { const el = [...document.querySelectorAll('*')].find((e) => e.scrollHeight > e.clientHeight + 20 && /auto|scroll/.test(getComputedStyle(e).overflowY)); el && (el.scrollTop = 1e6); });
    await p.settle(300);
  },
  async 'news-reader'(p) {
    await p.tab('news');
    await p.settle(900);
    await p.clickText('button.news', /1\.21\.4/);
    await p.waitFor('.nr-body h3, .nr-body p:not(.nr-wait)', 8000);
    await p.settle(400);
  },
  async 'news-reader-fail'(p) {
    await p.bridge('newsArticle', 'reject', 'Mojang: HTTP 404');
    await p.tab('news');
    await p.settle(900);
    await p.clickText('button.news', /1\.21\.3/);
    await p.settle(900);
  },
  async 'news-loading'(p) { await p.bridge('newsFeed', 'hang'); await p.app((a) => a.setState({ news: null, newsLoading: false })); await p.tab('news'); await p.settle(300); },
  async 'news-failed'(p) { await p.bridge('newsFeed', 'reject', 'Новости недоступны: сеть'); await p.app((a) => a.setState({ news: null, newsLoading: false })); await p.tab('news'); await p.settle(600); },
  async 'news-offline'(p) {
    await p.bridge('newsFeed', 'fn', '(f) => ({ ...f, offline: true })');
    await p.app((a) => a.setState({ news: null, newsLoading: false }));
    await p.tab('news');
    await p.settle(900);
  },

  async 'shots-example'(p) { await p.tab('shots'); await p.settle(700); },
  async 'shots-real'(p) {
    await p.bridge('listScreenshots', 'value', [
      { path: '/assets/img/shot-taiga.webp', name: '2026-09-28_18.42.11.png', size: 2516582, instanceId: 'demo-survival', instanceName: 'Survival with friends', modified: Date.UTC(2026, 8, 28) },
      { path: '/assets/img/shot-mountains.webp', name: '2026-09-30_21.07.55.png', size: 1992294, instanceId: 'demo-classic', instanceName: 'Classic 1.20.1', modified: Date.UTC(2026, 8, 30) },
      { path: '/assets/img/shot-jungle.webp', name: 'a-very-long-screenshot-file-name-2026-10-02_16.15.03.png', size: 3250585, instanceId: '', instanceName: '', modified: Date.UTC(2026, 9, 2) },
      { path: '/assets/img/news-castle.webp', name: '2026-10-03_10.00.00.png', size: 812000, instanceId: 'demo-survival', instanceName: 'Survival with friends', modified: Date.UTC(2026, 9, 3) },
    ]);
    // The demo always shows the examples: this scene poses as the window for the list.
    await p.evaluate(() => { window.OstrelBridge.mode = 'http'; window.OstrelBridge.fileSrc = (x) => x; });
    await p.tab('shots');
    await p.settle(900);
    await p.hover('figure.shot >> nth=0');
    await p.settle(400);
  },
  async 'shots-empty'(p) {
    await p.bridge('listScreenshots', 'value', []);
    await p.evaluate(() => { window.OstrelBridge.mode = 'http'; });
    await p.tab('shots');
    await p.settle(900);
  },

  async 'console-empty'(p) { await p.evaluate(() => window.OstrelBridge.console.open()); await p.settle(600); },
  async 'console-lines'(p) { await p.launch(); },
  async 'console-warn'(p) { await p.launch(); await p.click('.gc-chip >> nth=1'); await p.settle(300); },
  async 'console-error'(p) { await p.launch(); await p.click('.gc-chip >> nth=2'); await p.settle(300); },
  async 'console-search'(p) { await p.launch(); await p.fill('.gc-search', 'LWJGL'); await p.settle(400); },
  async 'console-nomatch'(p) { await p.launch(); await p.fill('.gc-search', 'zzzz'); await p.settle(400); },
  async 'console-crash'(p) {
    await p.launch();
    await p.evaluate(() => window.OstrelBridge.simulateGameExit({ crashed: true }));
    await p.settle(900);
  },
  async 'console-follow'(p) {
    // A short body so the demo's lines overflow it; scrolled up while lines keep coming.
    await p.app((a) => a.setState({ opts: { ...a.state.opts, devConsole: true } }));
    await p.evaluate(() => window.OstrelBridge.launchMinecraft({ instanceId: 'demo-survival', instanceName: 'Survival with friends', version: 'Fabric 1.21.4', openConsole: true }).catch(() => {}));
    await p.evaluate(() => window.OstrelBridge.console.open('demo-survival'));
    await p.evaluate(() => { const st = document.createElement('style'); st.textContent = '.gc-body { max-height: 90px !important; }'; document.head.append(st); });
    await p.settle(1200);
    await p.evaluate(() => { const b = document.querySelector('.gc-body'); b.scrollTop = 0; b.dispatchEvent(new Event('scroll')); });
    await p.settle(1800);
  },
  async 'console-two'(p) {
    await p.app((a) => a.setState({ opts: { ...a.state.opts, devConsole: true } }));
    await p.evaluate(async () => {
      const B = window.OstrelBridge;
      await B.launchMinecraft({ instanceId: 'demo-classic', instanceName: 'Classic 1.20.1', version: 'Release 1.20.1', openConsole: true }).catch(() => {});
      await B.launchMinecraft({ instanceId: 'demo-survival', instanceName: 'Survival with friends', version: 'Fabric 1.21.4', openConsole: true }).catch(() => {});
      B.console.open('demo-survival');
    });
    await p.settle(2600);
  },

  async 'toasts'(p) {
    await p.evaluate(() => {
      const t = window.OstrelBridge.toast;
      t('Sodium-fabric-0.5.8+mc1.20.1.jar + зависимости: fabric-api-0.92.jar.', { kind: 'success', title: 'Sodium → «Survival with friends»' });
      t('Файл не найден на Modrinth.', { kind: 'error', title: 'Мод не установлен' });
      t('Скачайте файл на сайте и положите его в папку установки.', { kind: 'info', title: 'Forgeblocked: только с сайта CurseForge', timeout: 0, actions: [{ label: 'Открыть на CurseForge', onClick() {} }] });
      t('1 из 3', { kind: 'loading', title: 'Обновление модов', timeout: 0 });
    });
    await p.settle(600);
  },
  async 'toasts-plain'(p) {
    await p.evaluate(() => {
      const t = window.OstrelBridge.toast;
      t('Лента обновлена.', { kind: 'success', title: 'Новости', timeout: 0 });
      t('Без заголовка: сообщение, которое занимает несколько строк, чтобы проверить перенос текста в уведомлении.', { timeout: 0 });
    });
    await p.settle(600);
  },
  async 'notif-panel'(p) {
    await p.evaluate(() => {
      const t = window.OstrelBridge.toast;
      t('Файл не найден на Modrinth.', { kind: 'error', title: 'Мод не установлен', timeout: 1 });
      t('Скачано модов: 12, из них зависимостей: 3. Сборка выбрана в панели запуска.', { kind: 'success', title: 'Сборка «Уютная долина» установлена', timeout: 1, target: { tab: 'installs' } });
      t('Доступно 2 обновления.', { kind: 'info', title: '«Survival with friends»: проверка обновлений', notify: true, timeout: 1 });
    });
    await p.settle(600);
    await p.click('[aria-label^="Уведомления"], [aria-label^="Notifications"]');
    await p.settle(500);
  },
  async 'notif-empty'(p) {
    await p.evaluate(() => window.OstrelBridge.notifications.clear());
    await p.click('[aria-label^="Уведомления"], [aria-label^="Notifications"]');
    await p.settle(500);
  },
};

// What the page scan reports, per scene.
function scan(lang) {
  const vis = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) return false;
    const cs = getComputedStyle(el);
    return cs.visibility !== 'hidden' && cs.display !== 'none' && Number(cs.opacity) > 0.05;
  };
  const found = [];
  const cyr = /[А-Яа-яЁё]/;
  if (lang === 'en') {
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      if (!el || !cyr.test(n.nodeValue) || el.closest('svg, script, style, .gc-t')) continue;
      if (vis(el)) found.push('ru text: ' + n.nodeValue.trim().slice(0, 90));
    }
    for (const el of document.querySelectorAll('[aria-label], [title], [placeholder]')) {
      if (!vis(el)) continue;
      for (const a of ['aria-label', 'title', 'placeholder']) {
        const v = el.getAttribute(a);
        if (v && cyr.test(v)) found.push(`ru ${a}: ${v.slice(0, 90)}`);
      }
    }
  }
  const W = innerWidth;
  for (const el of document.querySelectorAll('body *')) {
    if (!vis(el) || el.closest('svg')) continue;
    const cs = getComputedStyle(el);
    const r = el.getBoundingClientRect();
    const text = (el.textContent || '').trim().replace(/\s+/g, ' ').slice(0, 60);
    if (r.right > W + 1 && cs.position !== 'fixed' && !el.closest('.gc, .toasts')) found.push(`past the window (${Math.round(r.right)} > ${W}): <${el.tagName.toLowerCase()} class="${el.className}"> ${text}`);
    const clips = cs.overflowX !== 'visible';
    if (clips && el.scrollWidth > el.clientWidth + 1 && cs.textOverflow !== 'ellipsis' && !/auto|scroll/.test(cs.overflowX) && el.children.length === 0 && text)
      found.push(`cut off without ellipsis: <${el.tagName.toLowerCase()} class="${el.className}"> ${text}`);
  }
  if (document.scrollingElement.scrollWidth > W + 1) found.push('page scrolls sideways');
  return [...new Set(found)];
}

// A build of its own: the shared ui/dist is rebuilt under a long run whenever a source changes.
const dist = path.join(out, 'dist');
const built = spawnSync(process.execPath, [path.join(uiDir, 'node_modules', 'vite', 'bin', 'vite.js'), 'build', '--outDir', dist, '--emptyOutDir', '--logLevel', 'warn'], { cwd: uiDir, encoding: 'utf8' });
if (built.status !== 0) throw new Error('build failed:\n' + built.stdout + built.stderr);
const [b, site] = await Promise.all([browser(), serveStatic(dist, { csp: policy(scriptHashes(dist)) })]);
const report = [];
try {
  for (const [w, h] of sizes) {
    for (const lang of langs) {
      for (const [name, fn] of Object.entries(scenes)) {
        if (filter && !filter.test(name)) continue;
        const page = await b.page({ url: 'about:blank', viewport: { width: w, height: h } });
        page.setDefaultTimeout(60000);
        page.on('response', (r) => r.status() >= 400 && console.log(`  ${r.status()} ${r.url()}`));
        await page.addInitScript((l) => {
          if (sessionStorage.getItem('rb.seeded')) return;
          sessionStorage.setItem('rb.seeded', '1');
          localStorage.setItem('ostrel.lang', l);
        }, lang);
        try {
          await page.goto(site.url, { timeout: 60000 });
          await page.waitForFunction(() => window.__OSTREL_DC__?.handle?.instance && document.querySelector('.of-frame'), null, { timeout: 60000 });
        } catch (e) {
          console.log(`${name}-${w}-${lang}: page did not load: ${e.message.split('\n')[0]}`);
          await b.closePage(page);
          continue;
        }
        // The demo's own installations plus the two extra ones.
        await page.evaluate(async (extra) => {
          const a = window.__OSTREL_DC__.handle.instance;
          const list = await window.OstrelBridge.listInstances();
          for (const x of extra) if (!list.some((y) => y.id === x.id)) await window.OstrelBridge.createInstance({ id: x.id, name: x.name, version: x.version });
          if (a.loadInstances) await a.loadInstances(false);
        }, EXTRA);
        await page.waitForTimeout(500);
        const p = helpers(page, w, h);
        try {
          await fn(p);
          await page.mouse.move(w - 5, h - 5);
          if (!/shots-real/.test(name)) await page.waitForTimeout(250);
          else await page.hover('figure.shot >> nth=0');
          await page.waitForTimeout(450);
          const file = path.join(out, `${name}-${w}-${lang}.png`);
          await page.screenshot({ path: file });
          const found = await page.evaluate(scan, lang);
          const probs = await b.problems(page);
          report.push({ name, w, lang, found, probs });
          console.log(`${name}-${w}-${lang}` + (found.length || probs.length ? ':\n  ' + [...found, ...probs].join('\n  ') : ''));
        } catch (e) {
          console.log(`${name}-${w}-${lang}: FAILED ${e.message.split('\n')[0]}`);
          await page.screenshot({ path: path.join(out, `${name}-${w}-${lang}-FAILED.png`) }).catch(() => {});
        }
        await b.closePage(page);
      }
    }
  }
} finally {
  fs.writeFileSync(path.join(out, 'report.json'), JSON.stringify(report, null, 1));
  await b.close();
  await site.close();
}

function helpers(page, w, h) {
  const NAV = ['play', 'news', 'installs', 'skins', 'cosmetics', 'servers', 'mods', 'shots', 'worlds'];
  const p = {
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    settle: (ms = 700) => page.waitForTimeout(ms),
    click: (sel) => page.locator(sel).first().click(),
    hover: (sel) => page.locator(sel).first().hover(),
    fill: (sel, v) => page.locator(sel).first().fill(v),
    clickText: (sel, re) => page.locator(sel, { hasText: re }).first().click(),
    reveal: (sel) => page.evaluate((q) => document.querySelector(q)?.scrollIntoView({ block: 'end' }), sel),
    waitFor: (sel, timeout = 15000) => page.locator(sel).first().waitFor({ timeout }),
    tab: async (t) => {
      await page.locator('nav .nav').nth(NAV.indexOf(t)).click();
      await page.waitForTimeout(300);
    },
    app: (fn) => page.evaluate(`(${fn})(window.__OSTREL_DC__.handle.instance)`),
    // kind: 'hang' (never answers), 'reject' (fails with arg), 'value' (answers arg),
    // 'fn' (the demo's answer passed through the function text arg).
    bridge: (method, kind, arg) =>
      page.evaluate(
        ([m, k, a]) => {
          const B = window.OstrelBridge;
          const orig = B[m].bind(B);
          if (k === 'hang') B[m] = () => new Promise(() => {});
          else if (k === 'reject') B[m] = () => new Promise((_, no) => setTimeout(() => no(new Error(a)), 250));
          else if (k === 'value') B[m] = () => new Promise((ok) => setTimeout(() => ok(JSON.parse(JSON.stringify(a))), 250));
          else if (k === 'fn') {
            const f = (0, eval)(a);
            B[m] = async (...x) => f(await orig(...x));
          }
        },
        [method, kind, arg],
      ),
    pickType: async (i) => {
      await page.locator('[aria-label="Тип"] button, [aria-label="Type"] button').nth(i).click();
      await page.waitForTimeout(900);
    },
    installed: async () => {
      await p.tab('mods');
      await page.locator('[role=tab]').nth(1).click();
      await page.waitForTimeout(900);
    },
    imKind: async (i) => {
      await page.locator('.seg', { hasText: /^(Шейдеры|Shaders|Ресурс-паки|Resource packs|Моды|Mods)$/ }).nth(i).click().catch(async () => {
        await page.evaluate((k) => window.__OSTREL_DC__.handle.instance.setImKind(k), ['mod', 'resourcepack', 'shader'][i]);
      });
      await page.waitForTimeout(900);
    },
    ai: async () => {
      await p.tab('mods');
      await page.locator('.btn-emerald', { hasText: /ИИ|AI/ }).first().click();
      await page.waitForTimeout(500);
    },
    servers: async () => {
      const own = [
        { id: 's-hypixel', name: 'Hypixel', addr: 'mc.hypixel.net' },
        { id: 's1', name: 'Друзья', addr: 'friends.example.org:25566' },
        { id: 's2', name: 'A server with a really long name that must be cut', addr: '[2001:db8::1]:25565' },
        { id: 's3', name: 'Slow', addr: 'slow.example.org' },
      ];
      await p.app(`(a) => a.setState({ myServers: ${JSON.stringify(own)} })`);
      await page.evaluate(() => {
        const B = window.OstrelBridge;
        B.savedServers = async () => [
          { name: 'Local LAN', address: '192.168.1.20', icon: '', source: 'Survival with friends' },
          { name: 'Hypixel (game)', address: 'MC.HYPIXEL.NET', icon: '', source: 'Classic 1.20.1' },
        ];
        const px = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR4AWPg+M/wn4GBgYGJgYEBABQ3AgPZsaCzAAAAAElFTkSuQmCC';
        const answers = {
          'mc.hypixel.net': { online: true, latencyMs: 38, version: '1.8.x–1.21.4', playersOnline: 31234, playersMax: 200000, motd: '§aHypixel Network §c[1.8-1.21]\n§6SKYBLOCK §7| §bBED WARS', favicon: 'data:image/png;base64,' + px },
          'friends.example.org:25566': { online: true, latencyMs: 120, version: 'Paper 1.21.1', playersOnline: 2, playersMax: 10, motd: '' },
          '[2001:db8::1]:25565': { online: true, latencyMs: 180, version: '1.20.1', playersOnline: null, playersMax: null, motd: 'A long description line of the server that goes on and on so it must be cut at two lines at most, even at wide sizes of the window' },
          'slow.example.org': { online: false, error: 'Нет ответа за 5 секунд' },
          '192.168.1.20': { online: true, latencyMs: 3, version: '1.21.4', playersOnline: 0, playersMax: 8, motd: 'LAN world' },
        };
        B.pingServer = (a) => new Promise((ok) => setTimeout(() => ok({ address: a, ...(answers[a.toLowerCase()] || { online: false, error: 'Unknown host' }) }), 200));
      });
    },
    launch: async () => {
      await p.app((a) => a.setState({ opts: { ...a.state.opts, devConsole: true } }));
      await page.evaluate(() => window.OstrelBridge.launchMinecraft({ instanceId: 'demo-survival', instanceName: 'Survival with friends', version: 'Fabric 1.21.4', openConsole: true }).catch(() => {}));
      await page.evaluate(() => window.OstrelBridge.console.open('demo-survival'));
      await page.waitForTimeout(2600);
    },
  };
  return p;
}
