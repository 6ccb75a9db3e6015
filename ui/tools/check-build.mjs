// Checks a built front end: every /assets/… address named by the page, the
// script or the style sheet must be a file of the build, and the page must
// hold no inline script or style (the window's policy would refuse them).
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const assetRef = /\/assets\/[A-Za-z0-9._\/-]+/g;

export function inlineProblems(html) {
  const problems = [];
  for (const m of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)) {
    if (!/\bsrc\s*=/.test(m[1]) || m[2].trim() !== '') problems.push('inline script in the page');
  }
  if (/<style\b/i.test(html)) problems.push('inline style element in the page');
  if (/\sstyle\s*=/i.test(html)) problems.push('inline style attribute in the page');
  if (/\son[a-z]+\s*=/i.test(html)) problems.push('inline event handler in the page');
  return problems;
}

export function checkBuild(dist) {
  const problems = [];
  const page = path.join(dist, 'index.html');
  if (!fs.existsSync(page)) return [`no index.html in ${dist}`];
  const html = fs.readFileSync(page, 'utf8');
  problems.push(...inlineProblems(html));
  const sources = [['index.html', html]];
  const assets = path.join(dist, 'assets');
  for (const name of fs.existsSync(assets) ? fs.readdirSync(assets) : []) {
    if (/\.(js|css)$/.test(name)) sources.push([`assets/${name}`, fs.readFileSync(path.join(assets, name), 'utf8')]);
  }
  for (const [from, text] of sources) {
    for (const ref of new Set(text.match(assetRef) || [])) {
      const file = path.join(dist, ref);
      // A folder named with its slash is a prefix the script completes (a sound by
      // its name): the folder must exist and hold files.
      const ok = ref.endsWith('/')
        ? fs.existsSync(file) && fs.statSync(file).isDirectory() && fs.readdirSync(file).length > 0
        : fs.existsSync(file) && fs.statSync(file).isFile();
      if (!ok) problems.push(`${from} names ${ref}, which the build does not hold`);
    }
  }
  return problems;
}

if (import.meta.url === pathToFileURL(process.argv[1] || '').href) {
  const dist = path.resolve(process.argv[2] || 'dist');
  const problems = checkBuild(dist);
  for (const p of problems) console.error(`build check: ${p}`);
  process.exit(problems.length ? 1 : 0);
}
