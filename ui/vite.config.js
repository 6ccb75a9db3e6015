import fs from 'node:fs';
import path from 'node:path';
import { defineConfig } from 'vite';
import { joinTemplate, logicFiles, templateInputs, uiDir } from './tools/sources.mjs';
import { checkBuild } from './tools/check-build.mjs';

const TEMPLATE_ID = 'virtual:ostrel/template';
const LOGIC_ID = 'virtual:ostrel/logic';
const resolved = (id) => '\0' + id;

// Joins the template partials into the one template text and lists the logic
// parts, both in the order tools/sources.mjs writes down.
function ostrelSources() {
  return {
    name: 'ostrel-sources',
    resolveId(id) {
      if (id === TEMPLATE_ID || id === LOGIC_ID) return resolved(id);
    },
    load(id) {
      if (id === resolved(TEMPLATE_ID)) {
        for (const f of templateInputs()) this.addWatchFile(f);
        return `export default ${JSON.stringify(joinTemplate())};`;
      }
      if (id === resolved(LOGIC_ID)) {
        const files = logicFiles();
        const imports = files.map(([, f], i) => `import m${i} from ${JSON.stringify(f)};`).join('\n');
        const list = files.map(([name], i) => `[${JSON.stringify(name)}, m${i}]`).join(', ');
        return `${imports}\nexport default [${list}];`;
      }
    },
    handleHotUpdate({ file, server }) {
      if (templateInputs().includes(file)) {
        const mod = server.moduleGraph.getModuleById(resolved(TEMPLATE_ID));
        if (mod) server.moduleGraph.invalidateModule(mod);
        server.ws.send({ type: 'full-reload' });
      }
    },
  };
}

// The font licences travel with the fonts.
const licensed = ['@fontsource/onest', '@fontsource/unbounded', '@fontsource/jetbrains-mono', 'preact'];

function licences() {
  return {
    name: 'ostrel-licences',
    apply: 'build',
    generateBundle() {
      for (const pkg of licensed) {
        const file = path.join(uiDir, 'node_modules', pkg, 'LICENSE');
        this.emitFile({
          type: 'asset',
          fileName: `licenses/${pkg.replace(/^@fontsource\//, '')}-LICENSE.txt`,
          source: fs.readFileSync(file),
        });
      }
    },
  };
}

// Vite writes the script first and the sheet second, but adds a line break per tag
// and none before </head>; the page is kept to the one documented shape.
function pageShape() {
  return {
    name: 'ostrel-page-shape',
    apply: 'build',
    enforce: 'post',
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        return html.replace(/\n\s*\n/g, '\n');
      },
    },
  };
}

function buildCheck() {
  let outDir;
  return {
    name: 'ostrel-build-check',
    apply: 'build',
    configResolved(config) {
      outDir = path.resolve(config.root, config.build.outDir);
    },
    closeBundle() {
      const problems = checkBuild(outDir);
      if (problems.length) throw new Error('build check failed:\n' + problems.join('\n'));
    },
  };
}

export default defineConfig({
  base: '/',
  root: uiDir,
  publicDir: 'public',
  plugins: [ostrelSources(), licences(), pageShape(), buildCheck()],
  server: { port: 1420, strictPort: true, host: '127.0.0.1' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 4096,
    modulePreload: { polyfill: false },
    cssCodeSplit: false,
    rolldownOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: 'assets/index-[hash:8].js',
        assetFileNames: (info) => {
          const name = (info.names && info.names[0]) || info.name || '';
          return name.endsWith('.css') ? 'assets/index-[hash:8].css' : 'assets/[name]-[hash:8][extname]';
        },
      },
    },
  },
});
