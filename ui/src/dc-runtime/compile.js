// Turns the template text into the immutable tree of TemplateNodes, once.
import { RENAME, EVENTS, TRANSLATED, BLOCKED, BOOLEAN, SVG_NS } from './tables.js';
import { unmark } from '../i18n/verbatim.js';

const identity = (t) => t;
const always = (v) => {
  const g = () => v;
  g.roots = [];
  return g;
};

// Text as the design tool exported it: single-line texts stay as parsed, texts
// broken over lines become one line.
export function collapseText(text) {
  if (!/[\r\n]/.test(text)) return text;
  const lines = text.replace(/\t/g, ' ').split(/\r?\n/);
  const last = lines.length - 1;
  return lines
    .map((line, i) => {
      let l = line;
      if (i > 0) l = l.replace(/^\s+/, '');
      if (i < last) l = l.replace(/\s+$/, '');
      return l;
    })
    .filter((l) => l.trim() !== '')
    .join(' ');
}

const NUMBER = /^-?\d+(\.\d+)?$/;
const QUOTED = /^(['"])([\s\S]*)\1$/;
const own = Object.prototype.hasOwnProperty;

// When a test page asks for it, every first segment that neither a loop
// variable nor a value provides is recorded: a misspelt name renders nothing.
let missing = null;
export function recordMissing(set) {
  missing = set;
}

// A leading `!` answers the opposite: a row or screen gives one flag, and the template
// shows either side of it.
export function compileExpr(raw) {
  const expr = raw.trim();
  if (expr.startsWith('!')) {
    const inner = compileExpr(expr.slice(1));
    const not = (ctx) => !inner(ctx);
    not.root = inner.root;
    return not;
  }
  if (expr === 'true') return () => true;
  if (expr === 'false') return () => false;
  if (expr === 'null') return () => null;
  if (expr === 'undefined') return () => undefined;
  if (NUMBER.test(expr)) {
    const n = Number(expr);
    return () => n;
  }
  const q = QUOTED.exec(expr);
  if (q) {
    const s = q[2];
    return () => s;
  }
  const [first, ...rest] = expr.split('.');
  const get = (ctx) => {
    let v;
    if (own.call(ctx.locals, first)) v = ctx.locals[first];
    else {
      v = ctx.vals[first];
      if (missing && v === undefined && !(first in ctx.vals)) missing.add(first);
    }
    for (let i = 0; i < rest.length && v != null; i++) v = v[rest[i]];
    return v;
  };
  get.root = first;
  return get;
}

const WHOLE = /^\s*\{\{([^}]*)\}\}\s*$/;
const PLACEHOLDER = /\{\{\s*([^}]*?)\s*\}\}/g;

export function buildGetter(text, translate) {
  const tr = translate || identity;
  const src = tr(text);
  const whole = WHOLE.exec(src);
  if (whole) {
    const ev = compileExpr(whole[1]);
    const g = translate
      ? (ctx) => {
          const v = ev(ctx);
          return typeof v === 'string' ? tr(v) : v;
        }
      : ev;
    g.roots = ev.root ? [ev.root] : [];
    return g;
  }
  if (!src.includes('{{')) {
    const g = () => src;
    g.roots = [];
    return g;
  }
  const pieces = [];
  const roots = [];
  let at = 0;
  for (const m of src.matchAll(PLACEHOLDER)) {
    if (m.index > at) pieces.push(src.slice(at, m.index));
    const ev = compileExpr(m[1]);
    if (ev.root) roots.push(ev.root);
    pieces.push(ev);
    at = m.index + m[0].length;
  }
  if (at < src.length) pieces.push(src.slice(at));
  const g = (ctx) => {
    let out = '';
    for (const p of pieces) {
      if (typeof p === 'string') out += p;
      else {
        const v = p(ctx);
        if (v != null) out += translate ? tr(String(v)) : String(v);
      }
    }
    return out;
  };
  g.roots = roots;
  return g;
}

const camel = (name) => name.replace(/-([a-z])/g, (_, c) => c.toUpperCase());

export function propName(name, svg) {
  if (name.startsWith('data-') || name.startsWith('aria-')) return name;
  if (own.call(RENAME, name)) return RENAME[name];
  if (svg && name.includes('-')) return camel(name);
  return name;
}

const CONTROLS = new Set(['sc-if', 'sc-for', 'sc-window']);
function controlKind(el) {
  const tag = el.localName.toLowerCase();
  if (CONTROLS.has(tag)) return tag;
  if (tag === 'template') {
    const is = (el.getAttribute('is') || '').toLowerCase();
    if (CONTROLS.has(is)) return is;
  }
  return null;
}

// Children of a <template is="…"> live in its content fragment.
const childrenOf = (el) => (el.localName.toLowerCase() === 'template' && el.content ? el.content.childNodes : el.childNodes);

// `icons`: the template's symbols by id, drawn in place of the <use> that names them.
export function compileNodes(list, translate, icons) {
  const out = [];
  for (const n of list) {
    const c = compileNode(n, translate, icons);
    if (Array.isArray(c)) out.push(...c);
    else if (c) out.push(c);
  }
  return out;
}

const viewBoxOf = (el) => {
  for (const a of Array.from((el && el.attributes) || [])) if (a.name.toLowerCase() === 'viewbox') return a.value.trim();
  return null;
};
// A view box's width and height as one text ('20 20'), and whether it starts at 0 0.
const boxOf = (text) => {
  const n = String(text).split(/[\s,]+/).filter(Boolean).map(Number);
  return n.length === 4 && n.every(Number.isFinite) ? { size: n[2] + ' ' + n[3], zero: n[0] === 0 && n[1] === 0 } : null;
};

// The symbols of the template's sprite whose drawing can stand in for a <use>: their
// shapes compiled once, with the view box a <use> must sit in to draw them alike.
function collectIcons(root, translate) {
  const icons = new Map();
  for (const sym of Array.from(root.querySelectorAll('symbol[id]'))) {
    const box = boxOf(viewBoxOf(sym));
    // Only the id and the view box: other attributes would style the shapes through the <use>.
    if (!box || !box.zero || sym.attributes.length !== 2 || sym.querySelector('[id], use') || sym.innerHTML.includes('{{')) continue;
    icons.set(sym.getAttribute('id'), { size: box.size, children: compileNodes(sym.childNodes, translate) });
  }
  return icons;
}

// A bare <use href="#id"> in an <svg> whose view box has the symbol's size draws the
// symbol's shapes at 0 0 of the <svg>'s own units, as they would draw written there (the
// symbol's box starts at 0 0). Those are put in its place: an engine builds and keeps a
// copy of the symbol for each <use>, a large part of what each new row of a long list
// costs. A href with placeholders picks the symbol as it renders; one that names no such
// symbol keeps its <use>.
function iconFor(node, use, icons) {
  const box = boxOf(viewBoxOf(node.parentNode));
  if (!icons || !box || use.attrs.length !== 1 || use.attrs[0].prop !== 'href' || use.children.length) return use;
  // The shapes a href's value stands for here, or null where its <use> stays.
  const pick = (href) => {
    const icon = typeof href === 'string' && href.startsWith('#') && icons.get(href.slice(1));
    return icon && icon.size === box.size ? icon.children : null;
  };
  const href = node.getAttribute('href');
  if (!href.includes('{{')) return pick(href) || use;
  return { kind: 'icon', attrs: use.attrs, children: [], href: use.attrs[0].get, pick, use };
}

export function compileNode(node, translate, icons) {
  if (node.nodeType === 3) {
    const text = collapseText(node.data);
    if (text === '') return null;
    return { kind: 'text', get: buildGetter(text, translate || unmark) };
  }
  if (node.nodeType !== 1) return null;
  const tag = node.localName;
  if (tag.toLowerCase() === 'helmet') return null;
  const control = controlKind(node);
  if (control === 'sc-if') {
    return {
      kind: 'if',
      cond: buildGetter(node.getAttribute('value') || '', null),
      children: compileNodes(childrenOf(node), translate, icons),
    };
  }
  if (control === 'sc-for') {
    return {
      kind: 'for',
      list: buildGetter(node.getAttribute('list') || '', null),
      as: node.getAttribute('as') || 'item',
      // A field naming each item: rows keep their elements (and focus) when the list shifts.
      keyField: node.getAttribute('key') || '',
      children: compileNodes(childrenOf(node), translate, icons),
    };
  }
  if (control === 'sc-window') {
    // A long list drawn by a component of its own (window.js): `list` its items, `row`
    // the function making one row's values from an item, `as` the name its body reads.
    return {
      kind: 'window',
      list: buildGetter(node.getAttribute('list') || '', null),
      row: buildGetter(node.getAttribute('row') || '', null),
      as: node.getAttribute('as') || 'list',
      children: compileNodes(childrenOf(node), translate, icons),
    };
  }
  const svg = node.namespaceURI === SVG_NS;
  const attrs = [];
  for (const a of Array.from(node.attributes)) {
    const name = a.name;
    if (name.startsWith('hint-') || name === 'xmlns') continue;
    let lower = name.toLowerCase();
    if (BLOCKED.has(lower)) continue;
    if (lower.startsWith(EVENT_PREFIX)) lower = 'on' + lower.slice(EVENT_PREFIX.length);
    if (lower.startsWith('on')) {
      // Only the known events bind; any other on… attribute would be a string
      // handler, which the policy refuses anyway.
      if (own.call(EVENTS, lower)) attrs.push({ prop: EVENTS[lower], get: buildGetter(a.value, null), event: true });
      continue;
    }
    if (!svg && BOOLEAN.has(lower) && (a.value === '' || a.value.toLowerCase() === lower)) {
      attrs.push({ prop: propName(lower, svg), get: always(true) });
      continue;
    }
    attrs.push({
      prop: propName(name, svg),
      // Attributes that are not translated still lose the data marks: an input's
      // value or a link must hold the name itself.
      get: buildGetter(a.value, (TRANSLATED.has(name) && translate) || unmark),
    });
  }
  const el = {
    kind: 'el',
    tag: svg ? tag : tag.toLowerCase(),
    attrs,
    children: compileNodes(childrenOf(node), translate, icons),
  };
  return svg && tag === 'use' ? iconFor(node, el, icons) : el;
}

// Event attributes are renamed before parsing: the browser checks an on…
// attribute against the page policy even in a detached document, and reports
// every template handler as a refused inline script.
const EVENT_PREFIX = 'dc-on-';
export function shieldHandlers(text) {
  return text.replace(/<[a-zA-Z][^<>]*>/g, (tag) => tag.replace(/(\s)on([a-zA-Z]+)(?=\s*=|[\s/>])/g, `$1${EVENT_PREFIX}$2`));
}

// Parses the template text into a detached document and compiles it. The block
// sheet's style texts come back for the caller to put into the page head.
export function compileTemplate(text, { DOMParser, translate }) {
  const doc = new DOMParser().parseFromString(shieldHandlers(text), 'text/html');
  const root = doc.querySelector('x-dc') || doc.body;
  const helmet = root.querySelector('helmet');
  const styles = helmet
    ? Array.from(helmet.children).filter((c) => c.localName.toLowerCase() === 'style').map((s) => s.textContent)
    : [];
  return { nodes: compileNodes(root.childNodes, translate, collectIcons(root, translate)), styles };
}
