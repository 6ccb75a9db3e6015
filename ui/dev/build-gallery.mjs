// Builds the gallery page for the tests and for review, into test-output/gallery
// (never into dist): `node dev/build-gallery.mjs`, then serve that folder.
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'vite';

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const galleryDir = path.join(uiDir, 'test-output', 'gallery');

export async function buildGallery(outDir = galleryDir) {
  await build({
    configFile: false,
    root: uiDir,
    base: '/',
    publicDir: path.join(uiDir, 'public'),
    logLevel: 'warn',
    build: {
      outDir,
      emptyOutDir: true,
      assetsInlineLimit: 4096,
      modulePreload: { polyfill: false },
      rolldownOptions: { input: path.join(uiDir, 'dev', 'gallery.html') },
    },
  });
  return path.join(outDir, 'dev', 'gallery.html');
}

if (import.meta.url === pathToFileURL(process.argv[1] || '').href) {
  console.log(await buildGallery());
}
