// The template and the logic class are assembled from many files so that each
// screen owns its own; the Vite plugin and the tests share these helpers so
// both always see the same assembled text.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const srcDir = path.join(uiDir, 'src');

const byName = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

function listDir(dir, re) {
  let names;
  try {
    names = fs.readdirSync(dir);
  } catch {
    return [];
  }
  return names.filter((n) => re.test(n)).sort(byName).map((n) => path.join(dir, n));
}

export const partialFiles = (dir = path.join(srcDir, 'template')) => listDir(dir, /^\d+-[\w.-]+\.html$/);
export const blockStyleFiles = (dir = path.join(srcDir, 'styles', 'block')) => listDir(dir, /\.css$/);
export const logicFiles = (dir = path.join(srcDir, 'logic')) =>
  listDir(dir, /^[\w-]+\.js$/).filter((f) => path.basename(f) !== 'index.js');

// The block sheet travels inside the template's helmet; a closing tag inside it
// would end the style element early.
function styleText(files) {
  return files
    .map((f) => fs.readFileSync(f, 'utf8').replace(/<\/style/gi, '<\\/style'))
    .join('\n');
}

export function joinTemplate({ partials = partialFiles(), blocks = blockStyleFiles() } = {}) {
  const body = partials.map((f) => fs.readFileSync(f, 'utf8').trimEnd()).join('\n');
  return (
    '<!-- dc-runtime -->\n<x-dc>\n<helmet><style>\n' +
    styleText(blocks) +
    '\n</style></helmet>\n' +
    body +
    '\n</x-dc>\n'
  );
}

// Every file the assembled template or logic depends on, for watching and staleness.
export function templateInputs() {
  return [...partialFiles(), ...blockStyleFiles()];
}
