// The player model: plain boxes whose faces are flat elements placed by 3D transforms,
// each face showing its part of the 64×64 skin as a background. The faces take the
// texture from the style variable --skin (or --skinprev in the skin dialog), so a new
// skin never rebuilds the markup. Every element between the stage's perspective and the
// faces keeps preserve-3d: a filter, opacity below 1, overflow or a mask on any of them
// would flatten the model into a picture.
import { createFrameLoop, dragView, initialView, applyView } from './frame.js';
import { BUILTIN_SKINS, skinTexture } from '../pure/skin-texture.js';
import { loadImage, pixelsOf } from '../panels/image-pixels.js';

export const LIGHT = { front: 1, back: 0.72, right: 0.82, left: 0.82, top: 1.12, bottom: 0.6 };
export const DEFAULT_SKIN = '/assets/img/default-skin.png';

// x, y: centre relative to the body's centre; k × h × d: box size; base, over: texture
// origins of the two layers; pivot: the point the animation turns about (y, skin px).
function partTable(slim) {
  const w = slim ? 3 : 4;
  const a = slim ? 5.5 : 6;
  return [
    { name: 'head', x: 0, y: -10, k: 8, h: 8, d: 8, base: [0, 0], over: [32, 0], inflate: 1, anim: '', pivot: 4 },
    { name: 'body', x: 0, y: 0, k: 8, h: 12, d: 4, base: [16, 16], over: [16, 32], inflate: 0.5, anim: 'breathe', pivot: 6 },
    { name: 'rarm', x: -a, y: 0, k: w, h: 12, d: 4, base: [40, 16], over: [40, 32], inflate: 0.5, anim: 'idle-r', pivot: -5 },
    { name: 'larm', x: a, y: 0, k: w, h: 12, d: 4, base: [32, 48], over: [48, 48], inflate: 0.5, anim: 'idle-l', pivot: -5 },
    { name: 'rleg', x: -2, y: 12, k: 4, h: 12, d: 4, base: [0, 16], over: [0, 32], inflate: 0.5, anim: '', pivot: -6 },
    { name: 'lleg', x: 2, y: 12, k: 4, h: 12, d: 4, base: [16, 48], over: [0, 48], inflate: 0.5, anim: '', pivot: -6 },
  ];
}

const px = (n) => `${Math.round(n * 1000) / 1000}px`;

// The six faces of a textured box in the skin's standard net.
export function textureFaces(k, h, d, u, v, s) {
  return [
    { name: 'front', tx: u + d, ty: v + d, w: k, h, transform: `translateZ(${px((d * s) / 2)})` },
    { name: 'back', tx: u + 2 * d + k, ty: v + d, w: k, h, transform: `rotateY(180deg) translateZ(${px((d * s) / 2)})` },
    { name: 'right', tx: u, ty: v + d, w: d, h, transform: `rotateY(-90deg) translateZ(${px((k * s) / 2)})` },
    { name: 'left', tx: u + d + k, ty: v + d, w: d, h, transform: `rotateY(90deg) translateZ(${px((k * s) / 2)})` },
    { name: 'top', tx: u + d, ty: v, w: k, h: d, transform: `rotateX(90deg) translateZ(${px((h * s) / 2)})` },
    { name: 'bottom', tx: u + d + k, ty: v, w: k, h: d, transform: `rotateX(-90deg) translateZ(${px((h * s) / 2)})` },
  ];
}

function faceElement(f, s, skinClass) {
  const w = f.w * s;
  const h = f.h * s;
  return {
    name: f.name,
    tx: f.tx,
    ty: f.ty,
    cls: `face ${skinClass} f-${f.name}`,
    // A style record, not a text: the runtime then has nothing to parse per render.
    style: {
      left: px(-w / 2),
      top: px(-h / 2),
      width: px(w),
      height: px(h),
      backgroundSize: `${px(64 * s)} ${px(64 * s)}`,
      backgroundPosition: `${px(-f.tx * s)} ${px(-f.ty * s)}`,
      transform: f.transform,
      filter: `brightness(${LIGHT[f.name]})`,
    },
  };
}

const cache = new Map();

// Which faces of the outer layer show any pixel of a 64×64 RGBA skin, as
// "part:face" → true. A face whose piece of the texture is wholly transparent draws
// nothing, yet the compositor keeps a layer for it: most skins (every built-in one)
// leave much of that layer empty. Anything but 64×64 answers null: all faces stay.
export function overlayFaces(data, width, height, slim) {
  if (width !== 64 || height !== 64 || !data || data.length !== 64 * 64 * 4) return null;
  const shown = {};
  for (const p of partTable(!!slim)) {
    for (const f of textureFaces(p.k, p.h, p.d, p.over[0], p.over[1], 1)) {
      let any = false;
      for (let y = f.ty; y < f.ty + f.h && !any; y++) {
        for (let x = f.tx; x < f.tx + f.w; x++) {
          if (data[(y * 64 + x) * 4 + 3] !== 0) {
            any = true;
            break;
          }
        }
      }
      if (any) shown[`${p.name}:${f.name}`] = true;
    }
  }
  return shown;
}

// The parts of the player to render. options.skinClass picks the texture variable
// ("skinface" for the current skin, "skinprev" for the dialog's pending one);
// options.accessories(partName, scale) may answer {faces, anim, origin} for a worn item;
// options.overlay (from overlayFaces) leaves out the outer faces that show nothing.
export function skinModel(slim, scale, animated, options = {}) {
  const skinClass = options.skinClass || (animated ? 'skinface' : 'skinprev');
  const shown = options.overlay || null;
  const key = `${!!slim}|${scale}|${!!animated}|${skinClass}|${shown ? Object.keys(shown).join(',') : '*'}`;
  if (!options.accessories && cache.has(key)) return cache.get(key);
  const s = scale;
  const parts = partTable(!!slim).map((p) => {
    const [ox, oy] = [p.x * s, p.y * s];
    const sx = (p.k + p.inflate) / p.k;
    const sy = (p.h + p.inflate) / p.h;
    const sz = (p.d + p.inflate) / p.d;
    const part = {
      x: ox,
      y: oy,
      pivot: p.pivot * s,
      size: [p.k, p.h, p.d],
      style: { transform: `translate3d(${px(ox)}, ${px(oy)}, 0px)` },
      pivotStyle: { transformOrigin: `0px ${px(p.pivot * s)} 0px` },
      anim: animated ? p.anim : '',
      part: animated ? p.name : '',
      base: textureFaces(p.k, p.h, p.d, p.base[0], p.base[1], s).map((f) => faceElement(f, s, skinClass)),
      overlay: textureFaces(p.k, p.h, p.d, p.over[0], p.over[1], s)
        .filter((f) => !shown || shown[`${p.name}:${f.name}`])
        .map((f) => faceElement(f, s, skinClass)),
      overlayScale: [sx, sy, sz],
      overlayStyle: { transform: `scale3d(${sx}, ${sy}, ${sz})` },
    };
    if (animated) {
      const acc = options.accessories ? options.accessories(p.name, s) : null;
      part.acc = (acc && acc.faces) || [];
      part.accAnim = (acc && acc.anim) || '';
      part.accOrigin = (acc && acc.origin) || '';
    }
    return part;
  });
  if (!options.accessories) cache.set(key, parts);
  return parts;
}

const FACE_TRANSFORMS = {
  front: (w, h, d) => `translateZ(${px(d / 2)})`,
  back: (w, h, d) => `rotateY(180deg) translateZ(${px(d / 2)})`,
  right: (w, h, d) => `rotateY(-90deg) translateZ(${px(w / 2)})`,
  left: (w, h, d) => `rotateY(90deg) translateZ(${px(w / 2)})`,
  top: (w, h, d) => `rotateX(90deg) translateZ(${px(h / 2)})`,
  bottom: (w, h, d) => `rotateX(-90deg) translateZ(${px(h / 2)})`,
};

// The six faces of a plain coloured box, sizes in px (the cosmetics use it).
export function boxFaces(x, y, z, w, h, d, colours = {}, prefix = '') {
  const sizes = { front: [w, h], back: [w, h], right: [d, h], left: [d, h], top: [w, d], bottom: [w, d] };
  return Object.keys(FACE_TRANSFORMS).map((name) => {
    const [fw, fh] = sizes[name];
    const colour = colours[name] ?? colours.all ?? 'transparent';
    const transform = `${prefix ? prefix + ' ' : ''}translate3d(${px(x)}, ${px(y)}, ${px(z)}) ${FACE_TRANSFORMS[name](w, h, d)}`;
    return {
      name,
      cls: `face f-${name}`,
      style: { left: px(-fw / 2), top: px(-fh / 2), width: px(fw), height: px(fh), background: colour, transform },
    };
  });
}

// The pedestal under the feet: its ring of sides, the disc with its ticks, the glow.
// Sizes and looks are the style sheet's; only the per-element placement is here.
export const PEDESTAL = {
  sides: Array.from({ length: 36 }, (_, i) => ({ style: { transform: `rotateY(${i * 10}deg) translateZ(169.5px)` } })),
  ticks: Array.from({ length: 12 }, (_, i) => ({
    // Lifted a pixel off the disc so the two never fight over depth.
    style: { transform: `rotateY(${i * 30}deg) translateZ(150px) translateY(-1px) rotateX(90deg)` },
  })),
};

export const STAGE_SCALE = 11;
export const TEXTURE_SIZE = 64 * STAGE_SCALE;
// The head's top sits 34 px below the stage's top.
const STAGE_MODEL_TOP = { transform: `translateY(${14 * STAGE_SCALE + 34}px)` };
// Until the frame places it, the stage fills the window below the title bar.
const STAGE_HOST = {
  position: 'fixed',
  left: '0px',
  right: '0px',
  top: '40px',
  bottom: '0px',
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'center',
};
// The disc lies just below the soles: the legs' outer layer reaches a quarter pixel
// below them, and faces in one plane with the disc would fight over depth.
const STAGE_FEET = { transform: `translateY(${18 * STAGE_SCALE + 3}px)` };

// ---- the stage's behaviour (refs, drag, the frame loop) --------------------------

const mediaHidden = () => !!(globalThis.document && globalThis.document.hidden);

function stageOf(self) {
  if (!self.__stage) {
    self.__stage = {
      els: { model: null, head: null, stage: null, background: null },
      pointer: null,
      drag: null,
      loop: null,
      refs: null,
      off: [],
    };
  }
  return self.__stage;
}

// The outer faces the current skin shows. Built-in skins (the default one too) are
// known at once; another skin once its pixels are read, and until then every face.
const builtinOf = (s) => (!s.skinUrl ? 'night' : Object.hasOwn(BUILTIN_SKINS, s.skinKey) ? s.skinKey : null);
function overlayOf(st, s, slim) {
  const builtin = builtinOf(s);
  const url = builtin ? '' : s.skinUrl;
  const m = st.maskFor;
  if (m && m.builtin === builtin && m.url === url && m.slim === slim) return st.mask;
  let mask;
  if (builtin) {
    const t = skinTexture(builtin);
    mask = overlayFaces(t.data, t.width, t.height, slim);
  } else if (st.pixels && st.pixels.url === s.skinUrl) {
    mask = overlayFaces(st.pixels.data, st.pixels.width, st.pixels.height, slim);
  } else {
    return null;
  }
  st.maskFor = { builtin, url, slim };
  st.mask = mask;
  return mask;
}

function refs(self) {
  const st = stageOf(self);
  if (!st.refs) {
    const set = (role) => (el) => {
      if (st.els[role] === el) return;
      st.els[role] = el;
      if (el) {
        el.__ostrelTransform = undefined;
        if (st.loop) {
          applyView(st.els, st.loop.view);
          st.loop.wake();
        }
      }
    };
    st.refs = { model: set('model'), head: set('head'), stage: set('stage'), background: set('background') };
  }
  return st.refs;
}

export function rectOf(el) {
  if (!el || typeof el.getBoundingClientRect !== 'function') return null;
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
}

export default {
  fields: ['__stage'],
  uses: { cosmetics: ['modelAccessories'], frame: ['stageBox'], skins: ['openSkinDialog'] },
  state: {},
  methods: {
    // Starts the loop for the life of the logic instance; the window's pointer, resize
    // and visibility events wake it.
    startFrameLoop() {
      const st = stageOf(this);
      if (st.loop) return st.loop;
      const win = globalThis.window;
      const doc = globalThis.document;
      st.loop = createFrameLoop(
        {
          raf: (fn) => win.requestAnimationFrame(fn),
          caf: (h) => win.cancelAnimationFrame(h),
          hidden: mediaHidden,
          read: () => ({
            pointer: st.pointer,
            stage: rectOf(st.els.stage),
            win: { width: win.innerWidth, height: win.innerHeight },
            background: !!st.els.background,
            parallax: !!(this.state.opts && this.state.opts.animations) && !this.__reducedMotion,
          }),
          apply: (view) => applyView(st.els, view),
        },
        initialView(),
      );
      const on = (target, type, fn) => {
        target.addEventListener(type, fn, { passive: true });
        st.off.push(() => target.removeEventListener(type, fn));
      };
      on(doc, 'pointermove', (e) => {
        st.pointer = { x: e.clientX, y: e.clientY };
        st.loop.wake();
      });
      on(win, 'resize', () => st.loop.wake());
      on(doc, 'visibilitychange', () => st.loop.wake());
      applyView(st.els, st.loop.view);
      st.loop.wake();
      return st.loop;
    },
    stopFrameLoop() {
      const st = stageOf(this);
      if (st.loop) st.loop.stop();
      for (const off of st.off.splice(0)) off();
    },
    wakeFrameLoop() {
      const st = stageOf(this);
      if (st.loop) st.loop.wake();
    },
    stageDown(e) {
      const st = stageOf(this);
      if (e.button !== undefined && e.button !== 0) return;
      const view = st.loop ? st.loop.view : initialView();
      st.drag = { x: e.clientX, y: e.clientY, angle: view.angle, tilt: view.tilt, id: e.pointerId };
      try {
        e.currentTarget.setPointerCapture(e.pointerId);
      } catch {
        /* a synthetic pointer cannot be captured */
      }
    },
    stageMove(e) {
      const st = stageOf(this);
      if (!st.drag || !st.loop) return;
      Object.assign(st.loop.view, dragView(st.drag, e.clientX, e.clientY));
      applyView(st.els, st.loop.view);
      st.loop.wake();
    },
    stageUp() {
      stageOf(this).drag = null;
    },
    // After an update: a skin that is not built in is read once, so that the stage can
    // leave out the outer faces it leaves empty.
    syncSkinFaces() {
      const st = stageOf(this);
      const url = this.state.skinUrl;
      if (builtinOf(this.state) || !url || st.pixelsAsked === url) return;
      st.pixelsAsked = url;
      // A picture that cannot be read back keeps every face.
      loadImage(url)
        .then((img) => {
          st.pixels = { url, data: pixelsOf(img), width: img.width, height: img.height };
          if (this.state.skinUrl === url) this.setState({});
        })
        .catch(() => {});
    },
    stageDblClick() {
      const open = this.openSkinDialog;
      if (typeof open === 'function') open.call(this);
    },
  },
  vals(self) {
    const r = refs(self);
    const st = stageOf(self);
    // Worn cosmetics come from the cosmetics screen when it exists (modelAccessories),
    // the stage's place from the frame when it exists (stageBox).
    const slim = !!self.state.slim;
    const cos = self.state.cos;
    const overlay = overlayOf(st, self.state, slim);
    if (!st.parts || st.partsSlim !== slim || st.partsCos !== cos || st.partsOverlay !== overlay) {
      st.partsSlim = slim;
      st.partsCos = cos;
      st.partsOverlay = overlay;
      const accessories = typeof self.modelAccessories === 'function' ? self.modelAccessories : undefined;
      st.parts = skinModel(slim, STAGE_SCALE, true, { accessories, overlay }).map((p) => (p.part === 'head' ? { ...p, ref: r.head } : p));
    }
    const tab = self.state.tab;
    return {
      stageShown: tab === 'play' || tab === 'cosmetics',
      stageHostStyle: typeof self.stageBox === 'function' ? self.stageBox() : STAGE_HOST,
      stageParts: st.parts,
      stageModelTop: STAGE_MODEL_TOP,
      stageFeet: STAGE_FEET,
      pedSides: PEDESTAL.sides,
      pedTicks: PEDESTAL.ticks,
      stageRef: r.stage,
      modelRef: r.model,
      bgRef: r.background,
      stageDown: self.stageDown,
      stageMove: self.stageMove,
      stageUp: self.stageUp,
      stageDblClick: self.stageDblClick,
    };
  },
};
