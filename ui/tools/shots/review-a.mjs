// Review shots of the frame, play, accounts, skins, cosmetics, settings, installs,
// export and worlds screens with their dialogs, menus and states, in demo mode.
//   node tools/shots/review-a.mjs [out-dir] [name,name|prefix*] [width] [lang]
// Not a test: writes PNGs for a person to look at.
import path from 'node:path';
import fs from 'node:fs';
import { spawnSync } from 'node:child_process';
import { browser } from '../../test/harness/index.js';
import { serveStatic, policy, scriptHashes } from '../../test/harness/static.js';
import { uiDir } from '../sources.mjs';

const out = process.argv[2] || '/tmp/review-a';
const only = process.argv[3] && process.argv[3] !== '-' ? process.argv[3].split(',') : null;
const width = process.argv[4] && process.argv[4] !== '-' ? Number(process.argv[4]) : 0;
const langs = process.argv[5] ? [process.argv[5]] : ['ru', 'en'];
fs.mkdirSync(out, { recursive: true });

const TABS = ['play', 'news', 'installs', 'skins', 'cosmetics', 'servers', 'mods', 'shots', 'worlds'];
const wait = (ms) => async (page) => page.waitForTimeout(ms);
const nav = (tab) => async (page) => {
  if (tab === 'settings') await page.locator('.side button.nav').last().click();
  else await page.locator('nav .nav').nth(TABS.indexOf(tab)).click();
};
const click = (sel) => async (page) => page.locator(sel).first().click();
// Runs fn(component, arg) inside the page.
const app = (fn, arg) => async (page) =>
  page.evaluate(([src, a]) => new Function('c', 'a', `return (${src})(c, a)`)(window.__OSTREL_DC__.handle.instance, a), [String(fn), arg]);
const entry = (i) => `c.versionList().filter((v) => v.onDisk)[${i}]`;
const onEntry = (method, i = 0) => app(new Function('c', `return c.${method}(${entry(i)})`));
const type = (sel, text) => async (page) => page.locator(sel).first().fill(text);
const seq = (...steps) => async (page) => {
  for (const s of steps) {
    await s(page);
    await page.waitForTimeout(250);
  }
};
const settingsTab = (i) => seq(nav('settings'), click(`[role=tab] >> nth=${i}`));
const scrollEnd = async (p) => p.evaluate(() => document.querySelector('.of-content').scrollTo(0, 99999));
const scrollMid = async (p) => p.evaluate(() => { const e = document.querySelector('.of-content'); e.scrollTo(0, e.scrollHeight / 2 - e.clientHeight / 2); });
const scrollCos = async (p) => p.evaluate(() => { document.querySelector('.of-content').scrollTo(0, 99999); document.querySelector('.cos-card')?.scrollTo(0, 99999); });
const dialogScrollEnd = async (p) => p.evaluate(() => document.querySelectorAll('[role=dialog]').forEach((d) => d.scrollTo(0, 99999)));

const SHOTS = {
  // frame and play
  'play-idle': seq(),
  'frame-accmenu': seq(click('.acct')),
  'frame-vermenu': seq(click('.verbtn')),
  'frame-notif-empty': seq(click('.hdr-btn[aria-expanded]')),
  'frame-notif': seq(onEntry('repair', 0), wait(2500), click('.hdr-btn[aria-expanded]')),
  'frame-sound-off': seq(click('[aria-label="Звуки интерфейса"], [aria-label="Interface sounds"]'), async (p) => p.hover('[aria-pressed]')),
  'play-launching': seq(app((c) => c.setState({ launching: true, launched: false, progress: 46, launchStage: '' }))),
  'play-launching-stage': seq(app((c) => c.setState({ launching: true, launched: false, progress: 99, launchStage: 'Скачиваю ресурсы игры' }))),
  'play-launched': seq(app((c) => c.setState({ launching: true, launched: true, progress: 100 }))),
  'play-running': seq(app((c) => c.setState({ running: { [c.currentEntry().id]: true } }))),
  // accounts
  'acc-choose': seq(click('.acct'), click('.pop [role=menuitem]')),
  'acc-ms-starting': seq(click('.acct'), click('.pop [role=menuitem]'), app((c) => c.setState({ msPhase: 'starting' }))),
  'acc-ms-waiting': seq(click('.acct'), click('.pop [role=menuitem]'), click('.option >> nth=0'), wait(900)),
  'acc-ms-error': seq(click('.acct'), click('.pop [role=menuitem]'), app((c) => c.setState({ modal: 'ms', msPhase: 'error', msErr: 'Microsoft отклонил вход: аккаунт без Minecraft: Java Edition' }))),
  'acc-off-empty': seq(click('.acct'), click('.pop [role=menuitem]'), click('.option >> nth=1')),
  'acc-off-bad': seq(click('.acct'), click('.pop [role=menuitem]'), click('.option >> nth=1'), type('.ni-modal input', 'ник с пробелом')),
  'acc-off-taken': seq(click('.acct'), click('.pop [role=menuitem]'), click('.option >> nth=1'), type('.ni-modal input', 'player')),
  'acc-off-ok': seq(click('.acct'), click('.pop [role=menuitem]'), click('.option >> nth=1'), type('.ni-modal input', 'Builder_42'), wait(1200)),
  'acc-off-loading': seq(click('.acct'), click('.pop [role=menuitem]'), click('.option >> nth=1'), type('.ni-modal input', 'Builder_42'), wait(50)),
  'acc-menu-two': seq(click('.acct'), click('.pop [role=menuitem]'), click('.option >> nth=1'), type('.ni-modal input', 'A_very_long_nick'), wait(900), click('.ni-modal button.accent'), click('.acct'), app((c) => c.setState({ accDel: 'o1' }))),
  // skins
  skins: seq(nav('skins')),
  'skins-end': seq(nav('skins'), scrollEnd),
  'skin-dialog': seq(nav('skins'), click('.skin-upload'), wait(600)),
  'skin-dialog-err': seq(nav('skins'), click('.skin-upload'), app((c) => c.setState({ skinErr: 'Размер 128×128 не подходит — нужен 64×64 или 64×32.' }))),
  // cosmetics
  cosmetics: seq(nav('cosmetics')),
  'cos-capes': seq(nav('cosmetics'), scrollCos),
  'cos-hats': seq(nav('cosmetics'), scrollCos, click('[role=tab] >> nth=1'), app((c) => c.wearCos('hat', 'crown')), scrollCos),
  'cos-auras': seq(nav('cosmetics'), scrollCos, click('[role=tab] >> nth=2'), app((c) => { c.wearCos('aura', 'soul'); c.wearCos('cape', 'obsidian'); }), scrollCos),
  'cos-saved': seq(nav('cosmetics'), app((c) => c.wearCos('cape', 'ember')), scrollCos, click('.of-content button.accent')),
  // settings
  'set-bg': settingsTab(0),
  'set-bg-end': seq(settingsTab(0), scrollEnd),
  'set-bg-color': seq(settingsTab(0), click('.set-screen [role=radiogroup] >> nth=0 >> button >> nth=1')),
  'set-bg-preset': seq(settingsTab(0), click('.set-screen [role=radiogroup] >> nth=0 >> button >> nth=2'), scrollMid),
  'set-game': settingsTab(1),
  'set-game-end': seq(settingsTab(1), scrollEnd),
  'set-sys': settingsTab(2),
  'set-sys-mid': seq(settingsTab(2), scrollMid),
  'set-sys-end': seq(settingsTab(2), scrollEnd),
  'set-dir': seq(settingsTab(2), click('button:has-text("Сменить папку…"), button:has-text("Change folder…")'), wait(600)),
  'set-dir-busy': seq(settingsTab(2), click('button:has-text("Сменить папку…"), button:has-text("Change folder…")'), wait(600),
    app((c) => c.setState({ dirModal: { ...c.state.dirModal, busy: true, label: 'Копирую файлы', percent: 42 } }))),
  'set-upd': seq(settingsTab(2), app((c) => c.setState({ upd: { ...c.state.upd, info: { configured: true, available: true, current: '0.2.0', version: '0.3.0', date: '2026-12-01', notes: 'Новое:\n• Экспорт сборок с выбором файлов\n• Бэкапы миров перед запуском\n• Исправлены ошибки входа Microsoft' }, open: true } }))),
  'set-upd-busy': seq(settingsTab(2), app((c) => c.setState({ upd: { ...c.state.upd, info: { configured: true, available: true, current: '0.2.0', version: '0.3.0', date: '2026-12-01', notes: '' }, open: true, busy: true, downloaded: 12582912, total: 41943040 } }))),
  // installs
  installs: seq(nav('installs')),
  'inst-search-none': seq(nav('installs'), type('.of-content input[type=search]', 'zzz')),
  'inst-menu': seq(nav('installs'), async (p) => p.locator('[aria-haspopup=menu][title]').nth(1).click()),
  'inst-menu-v1': seq(nav('installs'), async (p) => p.locator('[aria-haspopup=menu][title]').nth(0).click()),
  // Confirmations expire in seconds; a loaded machine shoots later than that, so the armed state is set.
  'inst-del-confirm': seq(nav('installs'), app((c) => { const v = c.versionList().filter((e) => e.onDisk)[0]; c.setState({ instMenu: v.id, instDel: v.id }); })),
  'inst-rename': seq(nav('installs'), onEntry('openRename', 0)),
  'inst-rename-err': seq(nav('installs'), onEntry('openRename', 0), type('.ni-modal input', ' '), click('.ni-modal .btn-emerald')),
  'inst-new': seq(nav('installs'), click('.of-content .btn-emerald')),
  'inst-new-fabric': seq(nav('installs'), click('.of-content .btn-emerald'), click('.ni-modal [role=radio] >> nth=1'), click('.ni-modal .btn-emerald:last-child')),
  'inst-launch-off': seq(nav('installs'), onEntry('openLaunchSettings', 0)),
  'inst-launch-on': seq(nav('installs'), onEntry('openLaunchSettings', 0), click('.ni-modal [role=switch]'), app((c) => c.patchIl({ java: '/usr/lib/jvm/java-21-openjdk/bin/java' }))),
  'inst-check': seq(nav('installs'), onEntry('repair', 0), wait(2600)),
  'inst-dup': seq(nav('installs'), onEntry('duplicate', 0), wait(1200)),
  'exp-loading': seq(nav('installs'), onEntry('openExport', 0), wait(30)),
  'exp-form': seq(nav('installs'), onEntry('openExport', 0), wait(1200)),
  'exp-open': seq(nav('installs'), onEntry('openExport', 0), wait(1200), async (p) => { for (const b of await p.locator('.xp-caret').all()) await b.click(); }),
  'exp-open-end': seq(nav('installs'), onEntry('openExport', 0), wait(1200), async (p) => { for (const b of await p.locator('.xp-caret').all()) await b.click(); }, dialogScrollEnd),
  'exp-error': seq(nav('installs'), app((c) => c.setState({ exp: { v: { id: 'x', install: 'Выживание с друзьями', name: 'Fabric 1.21.1' }, phase: 'error', err: 'Установка не найдена: x' } }))),
  'exp-busy': seq(nav('installs'), onEntry('openExport', 0), wait(1200), app((c) => c.patchExp({ phase: 'busy', pct: 37, stage: 'Считаю контрольные суммы' })), dialogScrollEnd),
  'exp-done': seq(nav('installs'), onEntry('openExport', 0), wait(1200), click('.xp-modal .btn-emerald'), wait(2400)),
  // worlds
  worlds: seq(nav('worlds')),
  'worlds-end': seq(nav('worlds'), scrollEnd),
  'worlds-transfer': seq(nav('worlds'), click('.of-content .chip >> nth=0')),
  'worlds-transfer-busy': seq(nav('worlds'), click('.of-content .chip >> nth=0'), app((c) => c.setState({ wtBusy: c.versionList()[1].id }))),
  'worlds-backup-toast': seq(nav('worlds'), click('.of-content .chip:has-text("Бэкап"), .of-content .chip:has-text("Backup")'), wait(900)),
  'bk-loading': seq(nav('installs'), onEntry('openBackups', 0), wait(20)),
  'bk-list': seq(nav('installs'), onEntry('openBackups', 0), wait(1200)),
  'bk-confirm': seq(nav('installs'), onEntry('openBackups', 0), wait(1200), app((c) => { const d = c.state.bk.data.backups; c.patchBk({ confirm: 'restore:' + d[0].path }); })),
  'bk-confirm-gone': seq(nav('installs'), onEntry('openBackups', 0), wait(1200), app((c) => { const d = c.state.bk.data.backups; c.patchBk({ confirm: 'del:' + d[d.length - 1].path }); }), dialogScrollEnd),
  'bk-empty': seq(nav('installs'), onEntry('openBackups', 0), wait(1200), app((c) => c.patchBk({ data: { ...c.state.bk.data, worlds: [], backups: [] } }))),
};

// Shots whose steps store something the reset cannot take back start from a reload.
const FRESH = new Set(['acc-menu-two', 'cos-saved', 'inst-dup', 'exp-done']);
const want = (name) => !only || only.some((o) => (o.endsWith('*') ? name.startsWith(o.slice(0, -1)) : o === name));
// A build of its own: the shared ui/dist is rebuilt under a long run whenever a source changes.
const dist = path.join(out, 'dist');
const built = spawnSync(process.execPath, [path.join(uiDir, 'node_modules', 'vite', 'bin', 'vite.js'), 'build', '--outDir', dist, '--emptyOutDir', '--logLevel', 'warn'], { cwd: uiDir, encoding: 'utf8' });
if (built.status !== 0) throw new Error('build failed:\n' + built.stdout + built.stderr);
const [b, site] = await Promise.all([browser(), serveStatic(dist, { csp: policy(scriptHashes(dist)) })]);
try {
  for (const [w, h] of [[1280, 768], [1024, 640]].filter(([x]) => !width || x === width)) {
    for (const lang of langs) {
      const page = await b.page({ url: 'about:blank', viewport: { width: w, height: h } });
      page.setDefaultTimeout(30000);
      await page.goto(site.url, { timeout: 60000 });
      // Other helpers' tests may rebuild ui/dist meanwhile: a load that finds no page tries again.
      const load = async (tries = 3) => {
        try {
          await page.evaluate((l) => { localStorage.clear(); sessionStorage.clear(); localStorage.setItem('ostrel.lang', l); }, lang);
          await page.reload({ timeout: 60000 });
          await page.waitForFunction(() => document.querySelector('.of-frame') && window.__OSTREL_DC__, null, { timeout: 60000 });
        } catch (e) {
          if (tries <= 1) throw e;
          await page.waitForTimeout(5000);
          await page.goto(site.url, { timeout: 60000 }).catch(() => {});
          return load(tries - 1);
        }
        await page.waitForTimeout(1500);
        // The state after start-up: each shot begins from it instead of a reload.
        await page.evaluate(() => { window.__reviewStart = JSON.parse(JSON.stringify(window.__OSTREL_DC__.handle.instance.state)); });
      };
      await load();
      for (const [name, run] of Object.entries(SHOTS)) {
        if (!want(name)) continue;
        if (FRESH.has(name)) await load();
        else {
          await page.mouse.move(w - 5, h - 5);
          await page.evaluate(() => {
            const c = window.__OSTREL_DC__.handle.instance;
            c.cancelMsLogin?.();
            document.querySelectorAll('.toast-close').forEach((b) => b.click());
            c.setState(JSON.parse(JSON.stringify(window.__reviewStart)));
            document.querySelector('.of-content')?.scrollTo(0, 0);
          });
          await page.waitForTimeout(500);
        }
        try {
          await run(page);
        } catch (e) {
          console.log('FAIL', name, w, lang, String(e).split('\n')[0]);
        }
        if (!name.startsWith('frame-sound')) await page.mouse.move(w - 5, h - 5);
        await page.waitForTimeout(450);
        // Entrances end where they would; a shot is about the resting look.
        await page.evaluate(() => document.getAnimations().forEach((a) => a.effect && a.effect.getTiming().iterations !== Infinity && a.finish()));
        try {
          await page.screenshot({ path: path.join(out, `${name}-${w}-${lang}.png`), timeout: 60000 });
        } catch (e) {
          console.log('NOSHOT', name, w, lang, String(e).split('\n')[0]);
        }
        const probs = await b.problems(page);
        if (probs.length) console.log('PROBLEMS', name, w, lang, probs);
        page.problems.length = 0;
      }
      await page.close();
    }
  }
} finally {
  await b.close();
  await site.close();
}
