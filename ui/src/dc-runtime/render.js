// Evaluates the compiled tree under one render context into library elements.
import { createElement, Fragment } from 'preact/compat';
import { URL_PROPS } from './tables.js';
import { WindowedList } from './window.js';

const camel = (s) => s.replace(/-([a-z])/g, (_, c) => c.toUpperCase());

// The template's style texts are few and repeat in every row of a list, so each is
// split once; the bound keeps texts made from values (a spacer's height) from piling up.
const records = new Map();
const RECORDS = 4096;

// Splits at semicolons outside parentheses, so url(data:…;base64,…) and
// gradients keep theirs. The record is shared: frozen.
export function styleRecord(text) {
  let out = records.get(text);
  if (out) return out;
  out = parseStyle(text);
  if (records.size >= RECORDS) records.clear();
  records.set(text, Object.freeze(out));
  return out;
}

function parseStyle(text) {
  const out = {};
  let depth = 0;
  let start = 0;
  const pieces = [];
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '(') depth++;
    else if (c === ')') depth = Math.max(0, depth - 1);
    else if (c === ';' && depth === 0) {
      pieces.push(text.slice(start, i));
      start = i + 1;
    }
  }
  pieces.push(text.slice(start));
  for (const piece of pieces) {
    const colon = piece.indexOf(':');
    if (colon < 0) continue;
    const prop = piece.slice(0, colon).trim();
    if (!prop) continue;
    const value = piece.slice(colon + 1).trim();
    let key;
    if (prop.startsWith('--')) key = prop;
    else if (prop.startsWith('-webkit-')) {
      const rest = camel(prop.slice(8));
      key = 'Webkit' + rest.charAt(0).toUpperCase() + rest.slice(1);
    } else key = camel(prop);
    out[key] = value;
  }
  return out;
}

// Control characters and spaces are ignored by browsers inside a scheme.
const scriptUrl = (v) => typeof v === 'string' && /^javascript:/i.test(v.replace(/[\u0000-\u0020]/g, ''));

function elementProps(node, key, ctx) {
  const props = { key };
  for (const a of node.attrs) {
    let v = a.get(ctx);
    if (a.event) {
      props[a.prop] = typeof v === 'function' ? v : undefined;
      continue;
    }
    switch (a.prop) {
      case 'style':
        if (typeof v === 'string') v = styleRecord(v);
        break;
      case 'ref':
        if (typeof v !== 'function') continue;
        break;
      case 'value':
        if (v == null) v = '';
        break;
      default:
        if (URL_PROPS.has(a.prop) && scriptUrl(v)) v = undefined;
    }
    props[a.prop] = v;
  }
  return props;
}

// Calls fn(getter, scope) for each getter of the tree, hidden branches too; `scope`
// holds the loop variables around the getter.
export function eachGetter(nodes, scope, fn) {
  for (const n of nodes) {
    if (n.kind === 'text') fn(n.get, scope);
    else if (n.kind === 'if') {
      fn(n.cond, scope);
      eachGetter(n.children, scope, fn);
    } else if (n.kind === 'for') {
      fn(n.list, scope);
      eachGetter(n.children, [...scope, n.as, '$index'], fn);
    } else if (n.kind === 'window') {
      fn(n.list, scope);
      fn(n.row, scope);
      eachGetter(n.children, [...scope, n.as], fn);
    } else {
      for (const a of n.attrs) fn(a.get, scope);
      eachGetter(n.children, scope, fn);
    }
  }
}

export function renderNodes(nodes, ctx, prefix) {
  const out = [];
  for (let p = 0; p < nodes.length; p++) {
    const node = nodes[p];
    const key = prefix + p;
    switch (node.kind) {
      case 'text': {
        const v = node.get(ctx);
        if (v !== undefined && v !== null && v !== false) out.push(String(v));
        break;
      }
      case 'if':
        if (node.cond(ctx)) out.push(createElement(Fragment, { key }, renderNodes(node.children, ctx, key + '.')));
        break;
      case 'for': {
        const list = node.list(ctx) || [];
        for (let i = 0; i < list.length; i++) {
          const k = node.keyField ? key + '#' + list[i][node.keyField] : key + ':' + i;
          const locals = { ...ctx.locals, [node.as]: list[i], $index: i };
          out.push(createElement(Fragment, { key: k }, renderNodes(node.children, { vals: ctx.vals, locals }, k + '.')));
        }
        break;
      }
      case 'window':
        out.push(createElement(WindowedList, { key, node, ctx, at: key, draw: renderNodes }));
        break;
      case 'icon': {
        const href = node.href(ctx);
        const shapes = node.pick(href);
        if (shapes) out.push(createElement(Fragment, { key: key + href }, renderNodes(shapes, ctx, key + '.')));
        else out.push(createElement('use', elementProps(node.use, key, ctx)));
        break;
      }
      default:
        out.push(createElement(node.tag, elementProps(node, key, ctx), ...renderNodes(node.children, ctx, key + '.')));
    }
  }
  return out;
}
