// dc-runtime: one markup template plus one logic class, rendered through
// preact/compat (whose event and SVG attribute mapping the template relies on). Each
// long list of the template (<sc-window>) is a component of its own (window.js).
import { Component, createElement, Fragment, render } from 'preact/compat';
import { translateText } from '../i18n/index.js';
import { compileTemplate, recordMissing } from './compile.js';
import { eachGetter, renderNodes } from './render.js';

export { compileTemplate, collapseText, buildGetter, compileExpr } from './compile.js';
export { renderNodes, styleRecord } from './render.js';
export { EVENT_NAMES } from './tables.js';

export function defineBase(nodes) {
  return class TemplateComponent extends Component {
    render() {
      return createElement(Fragment, null, renderNodes(nodes, { vals: this.renderVals(), locals: {} }, 'r'));
    }
  };
}

// Every name a placeholder reads first, checked against the values and the loop
// variables in scope; hidden branches are checked too.
export function checkPlaceholders(nodes, vals, scope = ['$index']) {
  const missing = new Set();
  eachGetter(nodes, scope, (getter, inScope) => {
    for (const r of getter.roots || []) if (!inScope.includes(r) && !(r in vals)) missing.add(r);
  });
  return [...missing].sort();
}

// A hash of the compiled tree's shape: two engines that parse the template
// alike give the same hash (one that drops a misplaced loop does not).
export function shapeHash(nodes) {
  const parts = [];
  const walk = (list) => {
    for (const n of list) {
      if (n.kind === 'el') parts.push('<' + n.tag + ' ' + n.attrs.map((a) => a.prop).join(' '));
      else parts.push('<' + n.kind + (n.kind === 'for' || n.kind === 'window' ? ' ' + n.as : ''));
      if (n.children) walk(n.children);
      parts.push('>');
    }
  };
  walk(nodes);
  let h = 0x811c9dc5;
  const s = parts.join('');
  for (let i = 0; i < s.length; i++) {
    h ^= s.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return { hash: h.toString(16).padStart(8, '0'), nodes: parts.length / 2 };
}

export function mountTemplate({ template, defineLogic, container, props = {}, translate = translateText }) {
  const doc = container.ownerDocument;
  const win = doc.defaultView;
  const { nodes, styles } = compileTemplate(template, { DOMParser: win.DOMParser, translate });
  for (const text of styles) {
    const style = doc.createElement('style');
    style.textContent = text;
    doc.head.appendChild(style);
  }
  const Logic = defineLogic(defineBase(nodes));
  const handle = { nodes, Logic, instance: null };
  const test = win.__OSTREL_TEST__;
  if (test) {
    // Test pages see the compiled tree and record names no value provides.
    const seen = new Set();
    recordMissing(seen);
    win.__OSTREL_DC__ = {
      handle,
      shape: () => shapeHash(nodes),
      check: () => [...new Set([...checkPlaceholders(nodes, handle.instance.renderVals()), ...seen])].sort(),
    };
  }
  render(createElement(Logic, { ...props, ref: (c) => (handle.instance = c) }), container);
  return handle;
}
