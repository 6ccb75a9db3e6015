// Generates the interface's pictures, icons, default skin and sound clips into public/
// (and the window icons into icons/). Run by hand: `npm run make-assets`. Everything is
// drawn here from fixed seeds, so a run on the same tools gives the same bytes; the
// outputs are committed and the build needs neither cwebp nor ffmpeg.
// The drawing, the cube and the sounds live in make-assets/, one piece a file; this
// entry writes their results.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { skinTexture } from '../src/pure/skin-texture.js';
import { encodePng, encodeIco } from './make-assets/png.mjs';
import { SCENES, drawScene } from './make-assets/scenes.mjs';
import { cubeImage } from './make-assets/cube.mjs';
import { CLIPS, synth } from './make-assets/synth.mjs';

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const publicDir = path.join(uiDir, 'public');

function write(rel, data) {
  const file = path.join(uiDir, rel);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, data);
  console.log(`${rel}  ${data.length} bytes`);
}

function tmpFile(name) {
  return path.join(tmpDir, name);
}
let tmpDir;

function toWebp(name, { w, h, rgba }) {
  const png = tmpFile(name + '.png');
  fs.writeFileSync(png, encodePng(w, h, rgba));
  const out = tmpFile(name + '.webp');
  execFileSync('cwebp', ['-quiet', '-q', '82', '-m', '6', '-metadata', 'none', png, '-o', out]);
  return fs.readFileSync(out);
}

function toWebm(name, wav) {
  const src = tmpFile(name + '.wav');
  fs.writeFileSync(src, wav);
  const out = tmpFile(name + '.webm');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', src, '-c:a', 'libopus', '-b:a', '96k', '-fflags', '+bitexact', '-flags:a', '+bitexact', '-map_metadata', '-1', out]);
  return fs.readFileSync(out);
}

export { encodePng, encodeIco, SCENES, CLIPS, drawScene, cubeImage, synth };
export { LOGO_SVG } from './make-assets/cube.mjs';

function main(argv) {
  const only = argv.find((a) => a.startsWith('--only='))?.slice(7).split(',');
  const preview = argv.includes('--preview'); // PNGs of the pictures beside the WebP, for looking at
  const want = (key) => !only || only.includes(key);
  tmpDir = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-assets-'));
  try {
    for (const name of Object.keys(SCENES)) {
      if (!want(name)) continue;
      const img = drawScene(name);
      write(`public/assets/img/${name}.webp`, toWebp(name, img));
      if (preview) fs.copyFileSync(tmpFile(name + '.png'), path.join(os.tmpdir(), `preview-${name}.png`));
    }
    if (want('skin')) {
      const skin = skinTexture('night');
      write('public/assets/img/default-skin.png', encodePng(skin.width, skin.height, skin.data));
    }
    if (want('icons')) {
      const sizes = [16, 24, 32, 48, 64, 256];
      write('public/favicon.ico', encodeIco(sizes.map((size) => ({ size, png: encodePng(size, size, cubeImage(size, { tile: true })) }))));
      const bare = sizes.map((size) => ({ size, png: encodePng(size, size, cubeImage(size)) }));
      for (const { size, png } of bare) write(`icons/cube-${size}.png`, png);
      write('icons/icon.ico', encodeIco(bare));
    }
    for (const [name, length] of Object.entries(CLIPS)) {
      if (want('sfx') || want(name)) write(`public/assets/sfx/${name}.webm`, toWebm(name, synth(name, length)));
    }
  } finally {
    fs.rmSync(tmpDir, { recursive: true, force: true });
  }
}

if (import.meta.url === pathToFileURL(process.argv[1] || '').href) main(process.argv.slice(2));
