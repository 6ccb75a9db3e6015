// The shared setup of the browser test files: one Chromium and one demo site or
// loopback back end a file, closed after it, and the few waits the screens' checks
// repeat. Every wait is on a state, with the harness's generous limits.
import { before, after } from 'node:test';
import fs from 'node:fs';
import { browser } from './browser.js';
import { loopback, serveUiAvailable } from './loopback.js';
import { serveStatic, policy, scriptHashes } from './static.js';
import { ensureBuild, distDir } from './build.js';

// ui/dist on 127.0.0.1 with the window's policy, as the shell serves it.
export async function demo() {
  await ensureBuild();
  return serveStatic(distDir, { csp: policy(scriptHashes(distDir)) });
}

// ctx.b and ctx.site are set before the first test of the file; `serve` gives the site
// (the demo build, or the source modules).
export function demoSuite(serve = demo) {
  const ctx = { b: null, site: null };
  // One after the other, so a site that fails still leaves the browser to close.
  before(async () => {
    ctx.b = await browser();
    ctx.site = await serve();
  });
  after(async () => {
    await ctx.b?.close();
    await ctx.site?.close();
  });
  return ctx;
}

// The demo page loaded and its frame drawn.
export async function openDemo(page, site) {
  await page.goto(site.url, { timeout: 60000 });
  await page.waitForFunction(() => window.OstrelBridge && document.querySelector('.of-frame'), null, { timeout: 60000 });
}

// ctx.b and ctx.lb are set before the first test; ctx.opts skips the file's tests,
// saying why, where this build has no `ostrel serve-ui`.
export function loopbackSuite(lbOpts) {
  const missing = serveUiAvailable();
  const ctx = { b: null, lb: null, missing, opts: missing ? { skip: `loopback back end unavailable: ${missing}` } : {} };
  before(async () => {
    if (missing) return;
    ctx.b = await browser();
    ctx.lb = await loopback(lbOpts);
  });
  after(async () => {
    await ctx.lb?.close?.();
    await ctx.b?.close();
  });
  return ctx;
}

// The page's logic component, as the template's handle names it; undefined until the
// interface mounts, a frame or two after the document's first paint.
const APP = 'window.__OSTREL_DC__?.handle.instance';

// fn(app, arg) run in the page; its answer (awaited) comes back.
export function act(page, fn, arg) {
  return page.evaluate(`(${fn})(${APP}, ${JSON.stringify(arg ?? null)})`);
}

// A click that arms a control, then the click on the control it turns into, both as a
// person clicks (each waits until its control is the one under the pointer). Each control
// is [selector, text it contains]; with `seen`, the second click waits until that element
// shows too. The limit stays well inside the few seconds a control stays armed.
export async function clickToConfirm(page, first, then, { seen = null, timeout = 15000 } = {}) {
  const at = ([sel, text]) => page.locator(sel.split(',').map((x) => x.trim() + ':not([disabled])').join(', '), { hasText: text }).first();
  await at(first).click({ timeout });
  if (seen) await at(seen).waitFor({ timeout });
  await at(then).click({ timeout });
}

// Until fn(app, arg) is truthy (its value comes back); state changes land on the
// next render, so checks wait on them instead of reading them right after a call.
// Polled from here: the window's policy forbids evaluating text inside the page.
export async function until(page, fn, arg, { timeout = 60000 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const got = await act(page, `(a, x) => !!a && (${fn})(a, x)`, arg).catch((e) => {
      if (/closed|detached|navigat|context was destroyed/i.test(String(e))) return false;
      throw e;
    });
    if (got) return got;
    if (Date.now() > end) throw new Error(`not reached within ${timeout} ms: ${fn}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The first instance list has arrived from the back end.
export const appReady = (page) => until(page, (a) => Array.isArray(a.state.instances), null, { timeout: 60000 });

// A toast whose title (or, with `text`, whose message) matches.
export function toastShown(page, match, { text = false, timeout = 60000 } = {}) {
  const sel = text ? '.toast-text' : '.toast-title';
  const m = match instanceof RegExp ? { re: match.source, flags: match.flags } : { eq: String(match) };
  return page.waitForFunction(
    ([s, q]) => [...document.querySelectorAll(s)].some((e) => (q.eq !== undefined ? e.textContent === q.eq : new RegExp(q.re, q.flags).test(e.textContent))),
    [sel, m],
    { timeout },
  );
}

// Until check() gives a truthy value (thrown errors count as not yet), which comes back.
export async function eventually(check, what, { timeout = 60000 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    let got;
    try {
      got = check();
    } catch {
      got = false;
    }
    if (got) return got;
    if (Date.now() > end) throw new Error('not reached within ' + timeout + ' ms: ' + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Until a file (or folder) exists, or no longer does with gone = true.
export const waitFile = (file, { gone = false, timeout = 60000 } = {}) =>
  eventually(() => fs.existsSync(file) !== gone, (gone ? 'gone: ' : 'exists: ') + file, { timeout });
