// The sheets in Chromium, on the gallery page: geometry of the toasts, the class
// contract, focus rings, reduced motion and the split between the file and the block.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { browser, outputDir } from '../harness/index.js';
import { serveStatic } from '../harness/static.js';
import { buildGallery } from '../../dev/build-gallery.mjs';

let b;
let site;
before(async () => {
  const dir = path.join(outputDir, 'gallery-styles');
  await buildGallery(dir);
  [b, site] = await Promise.all([browser(), serveStatic(dir)]);
});
after(async () => {
  await b?.close();
  await site?.close();
});

const open = (query = '') => ({ url: `${site.url}dev/gallery.html${query}` });
const ready = (page) => page.waitForSelector('html[data-ready]');

const CLASSES = `acc-del acc-row accent upload acct ai-body ai-foot ai-group ai-group-h ai-group-list ai-head ai-ico
ai-modal ai-prompt ai-status ai-sum aimod aura bk-btn bk-empty bk-ico bk-list bk-meta bk-modal bk-name bk-row bk-size
bk-whead bk-when bk-world breathe btn-emerald lg cape-sway card chip ck console-btn cos-item cos-prev dir-ico dir-mode
dir-path dir-radio dircard dl dlbar dr drop-card drop-veil dropzone face both field gc gc-body gc-btn gc-btn-hot gc-chip
gc-crash gc-crash-actions gc-crash-body gc-crash-detail gc-crash-hint gc-crash-ico gc-crash-title gc-debug gc-empty
gc-error gc-fatal gc-filters gc-follow gc-foot gc-grip gc-head gc-ico gc-l gc-n gc-name gc-search gc-session gc-status
gc-t gc-title gc-tools gc-trace gc-warn gc-x ghost glass glass-pop halo-bob has-update hide ico icon-btn idle-l idle-r
im-chip im-del im-f im-ico im-list im-main im-row im-sw im-t im-upd im-upd-btn inst-act inst-actions inst-icon is-active
is-bad is-busy is-confirm is-crash is-crashed is-danger is-get is-hit is-installed is-mr is-new is-off is-on is-open
is-over is-run is-site is-some is-warn item light list-grid local-badge membar memcard modbtn mr-action mr-action-ico
mr-filter mr-iris mr-note mr-skel mr-title ms-code ms-fail ms-note ms-spin ms-step ms-wait nav nbadge news news-btn
news-new news-text nf-clear nf-dot nf-empty nf-head nf-item nf-list nf-main nf-msg nf-panel nf-text nf-title nf-when nf-x
ni-modal nr nr-body nr-foot nr-head nr-link nr-meta nr-title nr-veil nr-wait nr-x off on option p3 ped3-glow ped3-logo
ped3-ring ped3-ring2 ped3-shadow ped3-side ped3-tick ped3-top pick pick-row ping play pop pt pt-flame pt-petal pt-snow
pt-sq ram-scale reduce rise scard scard-h scard-ico scard-t seg sel selwrap sfield sgrid shot-actions show side-act skel
skin-game-note skinface skinprev slabel snote warn spin-y sr srv srv-del srv-favicon srv-ico srv-main srv-motd srv-side
stage subrow sw tagchip tb-btn close tb-ctrls tb-title titlebar tlist toast toast-action toast-actions toast-body
toast-close toast-error toast-ico toast-loading toast-success toast-text toast-title toasts trow trow-ico trow-t upd-bar
upd-notes usage usage-bar usage-row usage-rows usage-size usage-sw veil verbtn wt-chip wt-ico wt-list wt-main wt-modal
wt-row wt-s wt-spin wt-t xp-box xp-caret xp-check xp-count xp-fields xp-ghead xp-group xp-item xp-items xp-modal xp-name
xp-size xp-spin xp-tag xp-tree xp-wide`.split(/\s+/);

const FRAMES = `spin xp-rot fadeIn glassIn pop rise shimmer mr-shimmer aiPulse breatheBody spinY armIdleR armIdleL capeSway
haloBob ptRise ptRiseL ptRiseR`.split(/\s+/);

// Class names and key frames of every sheet of the page, imported and nested rules included.
function sheetNames() {
  const classes = new Set();
  const frames = new Set();
  const walk = (rules) => {
    for (const r of rules) {
      if (r.selectorText) for (const m of r.selectorText.matchAll(/\.([A-Za-z][\w-]*)/g)) classes.add(m[1]);
      if (r.type === CSSRule.KEYFRAMES_RULE) frames.add(r.name);
      if (r.cssRules) walk(r.cssRules);
      if (r.styleSheet) walk(r.styleSheet.cssRules);
    }
  };
  for (const s of document.styleSheets) walk(s.cssRules);
  return { classes: [...classes], frames: [...frames] };
}

test('every class and key frame of the design is in the sheets; the arms idle on their own frames', async (t) => {
  await b.run(t, open(), async (page) => {
    await ready(page);
    const { classes, frames } = await page.evaluate(sheetNames);
    assert.deepEqual(CLASSES.filter((c) => !classes.includes(c)), []);
    assert.deepEqual(FRAMES.filter((f) => !frames.includes(f)), []);
    // The arm idle animation is the arms' own, not the missing "breathe" frames.
    const arm = await page.evaluate(() => {
      const e = document.createElement('div');
      e.className = 'idle-r';
      document.body.append(e);
      return getComputedStyle(e).animationName;
    });
    assert.equal(arm, 'armIdleR');
  });
});

test('the sheets keep -webkit-backdrop-filter beside every backdrop-filter', async () => {
  const fs = await import('node:fs');
  const dir = path.resolve(import.meta.dirname, '../../src');
  const files = fs.readdirSync(dir, { recursive: true }).filter((f) => f.endsWith('.css'));
  for (const f of files) {
    const text = fs.readFileSync(path.join(dir, f), 'utf8');
    const plain = (text.match(/(^|[^-])backdrop-filter:/g) || []).length;
    const prefixed = (text.match(/-webkit-backdrop-filter:/g) || []).length;
    assert.equal(prefixed, plain, f);
  }
});

test('five toasts stack 120 from the top and 16 from the right, 10 apart; the fifth drops the oldest at once', async (t) => {
  for (const viewport of [{ width: 1280, height: 768 }, { width: 1024, height: 640 }]) {
    await b.run(t, { ...open(), viewport }, async (page) => {
      await ready(page);
      await page.evaluate(() => {
        for (let i = 1; i <= 4; i++) window.__gallery.toast('Сообщение ' + i, { title: 'Тост ' + i, timeout: 0 });
      });
      await page.waitForFunction(() => [...document.querySelectorAll('#toasts .toast')].every((e) => getComputedStyle(e).opacity === '1'));
      const oldest = await page.evaluateHandle(() => document.querySelector('#toasts .toast'));
      await page.evaluate(() => window.__gallery.toast('Пятый', { timeout: 0 }));
      assert.equal(await oldest.evaluate((e) => e.isConnected), false, 'removed at once');
      await page.waitForFunction(() => [...document.querySelectorAll('#toasts .toast')].every((e) => getComputedStyle(e).opacity === '1'));
      const boxes = await page.$$eval('#toasts .toast', (els) => els.map((e) => e.getBoundingClientRect().toJSON()));
      assert.equal(boxes.length, 4);
      assert.equal(boxes[0].top, 120);
      for (const r of boxes) {
        assert.equal(viewport.width - r.right, 16);
        assert.equal(r.width, 380);
      }
      for (let i = 1; i < boxes.length; i++) assert.equal(Math.round((boxes[i].top - boxes[i - 1].bottom) * 100) / 100, 10);
      assert.equal(await page.locator('#toasts .toast-text').last().textContent(), 'Пятый');
    });
  }
});

test('keyboard focus shows the green ring on buttons, chips, rows and fields, in dialogs and toasts too', async (t) => {
  await b.run(t, open(), async (page) => {
    await ready(page);
    await page.evaluate(() => window.__gallery.toast('С кнопкой', { timeout: 0, actions: [{ label: 'Действие', onClick() {} }] }));
    const targets = ['#f-ghost', '#f-chip', '#f-trow', '#f-nav', '#f-item', '#f-field', '#f-dialog-btn', '#toasts .toast-action', '#toasts .toast-close'];
    await page.keyboard.press('Tab');
    for (const sel of targets) {
      await page.locator(sel).first().focus();
      const ring = await page.locator(sel).first().evaluate((e) => {
        const s = getComputedStyle(e);
        return [e.matches(':focus-visible'), s.outlineStyle, s.outlineWidth, s.outlineColor];
      });
      assert.deepEqual(ring, [true, 'solid', '2px', 'rgb(91, 208, 122)'], sel);
    }
    // Remove buttons that hide until hover show up when reached with the keyboard.
    for (const sel of ['.nf-x', '.acc-row .acc-del']) {
      const el = page.locator(sel).first();
      assert.equal(await el.evaluate((e) => getComputedStyle(e).opacity), '0', sel);
      await el.focus();
      await page.waitForFunction((s) => getComputedStyle(document.querySelector(s)).opacity === '1', sel);
    }
  });
});

// What moves on the page: the running animations and the transition lengths.
const motion = () => {
  const veil = document.querySelector('.veil');
  const clone = veil.cloneNode(true);
  document.getElementById('app').append(clone);
  const out = {
    veil: getComputedStyle(clone).animationName,
    box: getComputedStyle(clone.querySelector('.ni-modal')).animationName,
    boxOpacity: getComputedStyle(clone.querySelector('.ni-modal')).opacity,
    spinner: getComputedStyle(document.querySelector('.spinner')).animationName,
    running: document.getAnimations().length,
    toast: getComputedStyle(document.querySelector('.toast') || document.body).transitionDuration,
    loadingIcon: document.querySelector('.toast-loading svg') ? getComputedStyle(document.querySelector('.toast-loading svg')).animationName : 'none',
  };
  clone.remove();
  return out;
};

test('reduced motion by option and by the system stops every animation; a dialog shows at once', async (t) => {
  for (const [name, opts] of [
    ['.reduce', open('?reduce=1&toasts=1')],
    ['system', { ...open('?toasts=1'), reducedMotion: 'reduce' }],
  ]) {
    await b.run(t, opts, async (page) => {
      await ready(page);
      const m = await page.evaluate(motion);
      assert.deepEqual(
        { ...m },
        { veil: 'none', box: 'none', boxOpacity: '1', spinner: 'none', running: 0, toast: '0s', loadingIcon: 'none' },
        name,
      );
      // Hover colours stay: the close button still turns red.
      await page.locator('.tb-btn.close').hover();
      assert.equal(await page.locator('.tb-btn.close').evaluate((e) => getComputedStyle(e).backgroundColor), 'rgb(232, 17, 35)');
    });
  }
  await b.run(t, open('?toasts=1'), async (page) => {
    await ready(page);
    const m = await page.evaluate(motion);
    assert.equal(m.veil, 'fadeIn');
    assert.equal(m.loadingIcon, 'spin');
    assert.ok(m.running > 0);
  });
});

test('spinners of the file turn only once the template block is mounted', async (t) => {
  await b.run(t, open('?block=0'), async (page) => {
    await ready(page);
    const spinning = () => document.querySelector('.spinner').getAnimations().length + document.querySelector('.wt-spin').getAnimations().length;
    assert.equal(await page.evaluate(spinning), 0);
    await page.evaluate(() => window.__gallery.mountBlock());
    assert.equal(await page.evaluate(spinning), 2);
  });
});
