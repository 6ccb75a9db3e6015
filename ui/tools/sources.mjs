// The template and the logic class are assembled from many files so that each
// screen owns its own folder under src/screens/; the Vite plugin and the tests
// share these lists so both always see the same assembled text.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const srcDir = path.join(uiDir, 'src');

// The partials in page order. The frame opens the content section in
// frame-open.html and closes it in frame-close.html; the screens' partials lie
// between. The installed content list closes the mods tab its catalogue opens.
// Dialogs come after the frame so that they paint above it.
export const TEMPLATE = [
  'screens/frame/bg-video.html',
  'screens/frame/background.html',
  'screens/frame/icons.html',
  'screens/frame/icons-more.html',
  'screens/frame/titlebar.html',
  'screens/frame/content.html',
  'screens/frame/frame-open.html',
  'model/stage.html',
  'screens/play/play.html',
  'screens/skins/skins.html',
  'screens/cosmetics/cosmetics.html',
  'screens/installs/installs.html',
  'screens/mods/mods.html',
  'screens/content/content.html',
  'screens/servers/servers.html',
  'screens/worlds/worlds.html',
  'screens/news/news.html',
  'screens/shots/shots.html',
  'screens/settings/settings.html',
  'screens/frame/frame-close.html',
  'screens/settings/settings-dialogs.html',
  'screens/installs/installs-dialogs.html',
  'screens/export/export.html',
  'screens/worlds/worlds-dialogs.html',
  'screens/accounts/accounts.html',
  'screens/skins/skin-dialog.html',
  'screens/ai/ai.html',
  'screens/servers/server-dialog.html',
];

// The logic parts by name, merged in this order into the one class. A part
// under screens/ belongs to the screen its folder names; the others (life
// cycle, shared state, the player model) serve every screen.
export const LOGIC = {
  accounts: 'screens/accounts/accounts.js',
  ai: 'screens/ai/ai.js',
  app: 'logic/app.js',
  content: 'screens/content/content.js',
  cosmetics: 'screens/cosmetics/cosmetics.js',
  export: 'screens/export/export.js',
  frame: 'screens/frame/frame.js',
  installs: 'screens/installs/installs.js',
  model: 'model/model.js',
  mods: 'screens/mods/mods.js',
  news: 'screens/news/news.js',
  play: 'screens/play/play.js',
  servers: 'screens/servers/servers.js',
  settings: 'screens/settings/settings.js',
  shots: 'screens/shots/shots.js',
  skeleton: 'screens/frame/skeleton.js',
  skins: 'screens/skins/skins.js',
  store: 'logic/store.js',
  system: 'screens/settings/system.js',
  worlds: 'screens/worlds/worlds.js',
};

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

export const partialFiles = () => TEMPLATE.map((f) => path.join(srcDir, f));
export const blockStyleFiles = (dir = path.join(srcDir, 'styles', 'block')) => listDir(dir, /\.css$/);
// [name, absolute file] of every logic part, in merge order.
export const logicFiles = () => Object.entries(LOGIC).map(([name, f]) => [name, path.join(srcDir, f)]);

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
