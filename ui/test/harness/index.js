// The interface test harness: the built bundle in demo mode, the source modules
// for runtime tests, the loopback back end, and Chromium.
//
//   const b = await browser();              // the machine's Chromium, headless
//   const site = await demo();              // ui/dist on 127.0.0.1 with the window's policy
//   await b.run(t, { url: site.url, lang: 'en', viewport, init: [script] }, async (page) => { ... });
//   await b.close(); await site.close();
//
// b.run fails the test on a console error, a page error or a policy violation
// and saves a screenshot to ui/test-output/ when it fails. Requests outside
// 127.0.0.1 are refused (page.blocked lists them). Test pages get
// window.__OSTREL_DC__ ({check(), shape(), handle}) once the template mounts.
//
//   const lb = await loopback({ version: 'fixture-1.0', services: { MODRINTH_API: { '/v2/search': {status, type, body} } } });
//   lb.url, lb.invoke(name, args), lb.queueDialog(path), lb.drop(phase, paths), lb.windowOps(),
//   lb.messages(), lb.javaPath, lb.gameDir, lb.fixture; await lb.close();
//
// loopback() needs `ostrel serve-ui`; guard its tests with
//   test(name, { skip: serveUiAvailable() || false }, ...)
// so they say why they did not run.
import path from 'node:path';
import { ensureBuild, distDir } from './build.js';
import { serveStatic, policy } from './static.js';
import { uiDir } from '../../tools/sources.mjs';

export { browser, isLoopback, outputDir } from './browser.js';
export { loopback, serveUiAvailable } from './loopback.js';
export { ensureBuild, distDir, policy };
export { demo, demoSuite, openDemo, loopbackSuite, act, until, appReady, toastShown, eventually, waitFile, clickToConfirm } from './suites.js';

const importMap = JSON.stringify({
  imports: {
    preact: '/node_modules/preact/dist/preact.module.js',
    'preact/hooks': '/node_modules/preact/hooks/dist/hooks.module.js',
    'preact/compat': '/node_modules/preact/compat/dist/compat.module.js',
    'preact/jsx-runtime': '/node_modules/preact/jsx-runtime/dist/jsxRuntime.module.js',
  },
});

const modulesPage = `<!doctype html><html lang="ru"><head><meta charset="utf-8"><title>modules</title>
<script type="importmap">${importMap}</script></head><body><div id="app"></div><div id="toasts" class="toasts" aria-live="polite"></div></body></html>`;

// The source modules of ui/ unbuilt, for tests that mount their own templates:
// page.evaluate(() => import('/src/dc-runtime/index.js')). A benchmark may name
// another ui/ folder to measure the sources of another commit.
export async function modules(root = uiDir) {
  return serveStatic(root, {
    csp: null,
    fallback: false,
    routes(req, res) {
      const p = req.url.split('?')[0];
      if (p === '/' || p === '/index.html') {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' }).end(modulesPage);
        return true;
      }
      // Only the sources and the rendering library are served.
      if (!p.startsWith('/src/') && !p.startsWith('/node_modules/preact/')) {
        res.writeHead(404).end('not found');
        return true;
      }
      return false;
    },
  });
}

export const paths = { ui: uiDir, dist: distDir, repo: path.resolve(uiDir, '..') };
