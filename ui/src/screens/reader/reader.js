// The news reader: an overlay that shows a patch note's HTML body. The body is
// parsed into a detached document and rebuilt from new elements and text only,
// through an allow-list; nothing of the source reaches the page as markup.
import { svgIcon } from '../console/console.js';

const MAPPED = {
  P: 'p', H1: 'h3', H2: 'h3', H3: 'h4', H4: 'h5', H5: 'h5', H6: 'h5',
  UL: 'ul', OL: 'ol', LI: 'li', PRE: 'pre', BLOCKQUOTE: 'blockquote',
  STRONG: 'strong', B: 'strong', EM: 'em', I: 'em', CODE: 'code', BR: 'br',
};
const DROPPED = new Set([
  'SCRIPT', 'STYLE', 'IFRAME', 'OBJECT', 'EMBED', 'IMG', 'VIDEO', 'AUDIO', 'SVG', 'FORM', 'INPUT', 'BUTTON',
  'TEMPLATE', 'NOSCRIPT',
]);
const TEXT = 3;
const ELEMENT = 1;

// The address a reader link may open: only secure web addresses.
export function linkTarget(href) {
  const h = String(href ?? '').trim();
  return /^https:\/\//i.test(h) ? h : '';
}

// Rebuilds `html` into a fragment of `doc`, parsed apart from the page.
export function renderBody(html, doc, parse) {
  const source = parse(String(html ?? ''));
  const out = doc.createDocumentFragment();
  const walk = (from, into) => {
    for (const node of Array.from(from.childNodes)) {
      if (node.nodeType === TEXT) {
        into.appendChild(doc.createTextNode(node.nodeValue));
        continue;
      }
      if (node.nodeType !== ELEMENT) continue;
      const tag = String(node.tagName).toUpperCase();
      if (DROPPED.has(tag)) continue;
      if (tag === 'A') {
        const a = doc.createElement('a');
        a.className = 'nr-link';
        a.setAttribute('href', '#');
        a.dataset.href = linkTarget(node.getAttribute('href'));
        walk(node, a);
        into.appendChild(a);
      } else if (MAPPED[tag]) {
        const e = doc.createElement(MAPPED[tag]);
        if (tag !== 'BR') walk(node, e);
        into.appendChild(e);
      } else {
        walk(node, into);
      }
    }
  };
  if (source.body) walk(source.body, out);
  return out;
}

export function createReader(deps = {}) {
  const doc = deps.doc ?? globalThis.document;
  const win = deps.win ?? globalThis.window;
  const t = deps.translate ?? ((s) => s);
  const parse = deps.parse ?? ((html) => new win.DOMParser().parseFromString(html, 'text/html'));
  let openLink = deps.openLink ?? (() => {});
  let ui = null;
  let returnFocus = null;
  let loadNo = 0;

  function el(tag, cls, text) {
    const e = doc.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function build() {
    if (ui) return ui;
    const veil = el('div', 'nr-veil');
    veil.hidden = true;
    const box = el('article', 'nr');
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-modal', 'true');
    box.setAttribute('aria-labelledby', 'nr-title');
    const head = el('header', 'nr-head');
    const meta = el('div', 'nr-meta');
    const title = el('h2', 'nr-title');
    title.id = 'nr-title';
    const x = el('button', 'nr-x');
    x.type = 'button';
    x.setAttribute('aria-label', t('Закрыть'));
    x.setAttribute('data-sfx', 'close');
    x.appendChild(svgIcon(doc, 'M6 6l12 12M18 6L6 18'));
    x.addEventListener('click', () => close());
    head.append(meta, title, x);
    const body = el('div', 'nr-body');
    body.tabIndex = 0;
    const foot = el('footer', 'nr-foot', t('Текст — из официальной ленты Mojang (на английском).'));
    box.append(head, body, foot);
    veil.appendChild(box);

    veil.addEventListener('click', (e) => {
      if (e.target === veil) {
        close();
        return;
      }
      const link = e.target?.closest?.('a.nr-link');
      if (!link || !body.contains(link)) return;
      e.preventDefault();
      const href = link.dataset.href;
      if (href) openLink(href);
    });
    veil.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        close();
      }
    });
    doc.body.appendChild(veil);
    ui = { veil, meta, title, x, body };
    return ui;
  }

  function wait(text) {
    ui.body.replaceChildren(el('p', 'nr-wait', text));
  }

  function open({ title, meta, load } = {}) {
    build();
    if (ui.veil.hidden) returnFocus = doc.activeElement;
    ui.title.textContent = title == null ? '' : String(title);
    ui.meta.textContent = meta ? t(String(meta)) : '';
    wait(t('Загружаю патчноуты…'));
    ui.veil.hidden = false;
    ui.x.focus();
    // Only the newest load may fill the body; an older answer that arrives late is dropped.
    const mine = ++loadNo;
    return Promise.resolve()
      .then(() => (typeof load === 'function' ? load() : ''))
      .then((html) => {
        if (mine !== loadNo) return;
        ui.body.replaceChildren(renderBody(html, doc, parse));
        ui.body.scrollTop = 0;
      }, (e) => {
        if (mine !== loadNo) return;
        const text = typeof e === 'string' ? e : String(e?.message ?? e);
        wait(t('Не удалось загрузить: ' + text));
      });
  }

  function close() {
    if (!ui || ui.veil.hidden) return;
    ui.veil.hidden = true;
    loadNo++;
    const back = returnFocus;
    returnFocus = null;
    if (back && back.isConnected && typeof back.focus === 'function') back.focus();
  }

  function configure(opts = {}) {
    if (typeof opts.openLink === 'function') openLink = opts.openLink;
  }

  return {
    open, close, configure,
    get element() {
      return ui?.veil ?? null;
    },
  };
}
