// Mounts the model stage partial with the state and model logic files in a page of the
// harness's source-module site, with a test skin of known colours.
import fs from 'node:fs';
import path from 'node:path';
import { paths } from '../harness/index.js';

const read = (rel) => fs.readFileSync(path.join(paths.ui, rel), 'utf8');

export const SKIN_COLOURS = {
  headFront: [0x2b, 0x7b, 0xc0],
  headLeft: [0xd0, 0x9a, 0x20],
  bodyFront: [0xc0, 0x3a, 0x2b],
};

// The body of a function of `colours` that runs in the page and answers the test skin's
// PNG data address: every face grey but the three above, each filled solid, and no
// outer layer.
export const PAINT_SKIN = `
  const cv = document.createElement('canvas');
  cv.width = 64;
  cv.height = 64;
  const ctx = cv.getContext('2d');
  ctx.fillStyle = '#808080';
  ctx.fillRect(0, 0, 64, 64);
  const fill = (rgb, x, y, w, h) => {
    ctx.fillStyle = 'rgb(' + rgb.join(',') + ')';
    ctx.fillRect(x, y, w, h);
  };
  fill(colours.headFront, 8, 8, 8, 8);
  fill(colours.headLeft, 16, 8, 8, 8);
  fill(colours.bodyFront, 20, 20, 8, 12);
  for (const [x, y, w, h] of [[32, 0, 32, 16], [16, 32, 40, 16], [0, 32, 16, 16], [0, 48, 16, 16], [48, 48, 16, 16]]) ctx.clearRect(x, y, w, h);
  return cv.toDataURL('image/png');
`;

export function stageSources() {
  return {
    partial: read('src/model/stage.html'),
    css: ['styles/file/parts/tokens.css', 'styles/file/parts/base.css', 'model/model.css'].map((f) => read(`src/${f}`)).join('\n') + read('src/styles/block/index.css'),
  };
}

export async function mountStage(page, { view = null, slim = false, reduce = true } = {}) {
  const { partial, css } = stageSources();
  await page.evaluate(
    async ({ partial, css, colours, view, slim, reduce, paintSkin }) => {
      window.__frames = 0;
      const raf = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (fn) => {
        window.__frames++;
        return raf(fn);
      };
      const style = document.createElement('style');
      style.textContent = css + '\nbody { margin: 0; background: #000; }';
      document.head.appendChild(style);
      const skinUrl = new Function('colours', paintSkin)(colours);
      document.documentElement.style.setProperty('--skin', `url("${skinUrl}")`);
      if (reduce) document.documentElement.classList.add('reduce');
      const { mountTemplate } = await import('/src/dc-runtime/index.js');
      const { logicFrom } = await import('/src/logic/index.js');
      const model = (await import('/src/model/model.js')).default;
      const store = (await import('/src/logic/store.js')).default;
      window.__ops = [];
      const harness = {
        state: {},
        methods: {
          componentDidMount() {
            if (slim) this.setState({ slim: true });
            this.startFrameLoop();
          },
          openSkinDialog() {
            window.__ops.push('openSkinDialog');
          },
        },
      };
      const h = mountTemplate({
        template: `<!-- dc-runtime -->\n<x-dc><helmet></helmet>${partial}</x-dc>`,
        defineLogic: logicFrom([['store.js', store], ['model.js', model], ['harness.js', harness]]),
        container: document.getElementById('app'),
      });
      window.__stage = () => h.instance.__stage;
      window.__logic = () => h.instance;
      await new Promise((r) => setTimeout(r, 100));
      if (view) {
        Object.assign(h.instance.__stage.loop.view, view);
        h.instance.__stage.loop.wake();
      }
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    },
    { partial, css, colours: SKIN_COLOURS, view, slim, reduce, paintSkin: PAINT_SKIN },
  );
}

// The colours of the page's pixels at the given points, read back from one screenshot
// of the whole view (tiny clipped captures of 3D layers can come out differently).
export async function pixels(page, points) {
  const png = await page.screenshot();
  return page.evaluate(
    async ({ b64, points }) => {
      const img = new Image();
      img.src = 'data:image/png;base64,' + b64;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      return points.map((p) => Array.from(g.getImageData(Math.round(p.x), Math.round(p.y), 1, 1).data.slice(0, 3)));
    },
    { b64: png.toString('base64'), points },
  );
}

// The centre of a face of a part, on the screen.
export function faceCentre(page, part, face) {
  return page.evaluate(
    ({ part, face }) => {
      const el = document.querySelector(`[data-part="${part}"] > .f-${face}`);
      const r = el.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    },
    { part, face },
  );
}
