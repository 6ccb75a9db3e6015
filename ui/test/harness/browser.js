// Chromium for the interface tests: the machine's own browser (nothing is
// downloaded), requests outside 127.0.0.1 refused, and any console error, page
// error or policy violation failing the test.
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { uiDir } from '../../tools/sources.mjs';

export const CHROMIUM = process.env.OSTREL_CHROMIUM || '/usr/bin/chromium';
export const outputDir = path.join(uiDir, 'test-output');

const ARGS = [
  '--disable-gpu',
  '--disable-dev-shm-usage',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-sandbox',
];

const LOOPBACK = new Set(['127.0.0.1', 'localhost', '[::1]']);

export function isLoopback(url) {
  try {
    const u = new URL(url);
    if (u.protocol === 'data:' || u.protocol === 'blob:' || u.protocol === 'about:') return true;
    return (u.protocol === 'http:' || u.protocol === 'https:' || u.protocol === 'ws:') && LOOPBACK.has(u.hostname);
  } catch {
    return false;
  }
}

// Records what the page reports so a test can require silence.
const WATCH = `(() => {
  window.__OSTREL_TEST__ = true;
  window.__OSTREL_VIOLATIONS__ = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__OSTREL_VIOLATIONS__.push(e.violatedDirective + ' ' + e.blockedURI);
  });
})();`;

const safeName = (s) => String(s).replace(/[^\w.-]+/g, '_').slice(0, 120);

export async function browser({ headless = true } = {}) {
  if (!fs.existsSync(CHROMIUM)) throw new Error(`Chromium not found at ${CHROMIUM} (scripts/setup installs Debian's chromium)`);
  const b = await chromium.launch({ executablePath: CHROMIUM, headless, args: ARGS });
  const pages = new Set();

  // Opens a page; `lang` "en" or "ru" is stored before the first load.
  async function page({ url, lang, viewport = { width: 1280, height: 768 }, init = [], reducedMotion } = {}) {
    const context = await b.newContext({ viewport, reducedMotion, serviceWorkers: 'block' });
    const p = await context.newPage();
    // Generous: a machine shared by several test runs can take tens of seconds for
    // one click; a hang still ends the test.
    p.setDefaultTimeout(60000);
    p.problems = [];
    p.blocked = [];
    await context.route('**/*', (route) => {
      const u = route.request().url();
      if (isLoopback(u)) return route.continue();
      p.blocked.push(u);
      return route.abort('blockedbyclient');
    });
    p.on('console', (m) => {
      if (m.type() !== 'error') return;
      // A command's error answer is a 422 that the page handles; Chromium still logs the status.
      const at = m.location()?.url || '';
      if (/\/__ipc\//.test(at) && /status of 422/.test(m.text())) return;
      p.problems.push(`console error: ${m.text()}`);
    });
    p.on('pageerror', (e) => p.problems.push(`page error: ${e.message}`));
    await p.addInitScript(WATCH);
    if (lang) {
      await p.addInitScript((l) => {
        if (!sessionStorage.getItem('ostrel.test.langSet')) {
          sessionStorage.setItem('ostrel.test.langSet', '1');
          localStorage.setItem('ostrel.lang', l);
        }
      }, lang);
    }
    for (const s of init) await p.addInitScript(s);
    pages.add(p);
    // Pictures may still load; tests wait for what they need.
    if (url) await p.goto(url, { waitUntil: 'domcontentloaded', timeout: 60000 });
    return p;
  }

  // The page's reports so far, policy violations included.
  async function problems(p) {
    const out = [...p.problems];
    try {
      const v = await p.evaluate(() => window.__OSTREL_VIOLATIONS__ || []);
      out.push(...v.map((x) => `policy violation: ${x}`));
    } catch {
      // page already gone
    }
    return out;
  }

  // Runs fn with a fresh page; a failure saves a screenshot to ui/test-output/,
  // and the page must have reported no error.
  async function run(t, opts, fn) {
    const p = await page(opts);
    try {
      await fn(p);
      const found = await problems(p);
      if (found.length) throw new Error(found.join('\n'));
    } catch (e) {
      fs.mkdirSync(outputDir, { recursive: true });
      const file = path.join(outputDir, safeName(t?.fullName || t?.name || 'page') + '.png');
      await p.screenshot({ path: file, fullPage: false }).catch(() => {});
      e.message += `\n(screenshot: ${file})`;
      throw e;
    } finally {
      await closePage(p);
    }
  }

  async function closePage(p) {
    pages.delete(p);
    await p.context().close().catch(() => {});
  }

  return {
    browser: b,
    page,
    run,
    problems,
    closePage,
    close: async () => {
      for (const p of pages) await closePage(p);
      await b.close();
    },
  };
}
