import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { skinModel, boxFaces, textureFaces, overlayFaces, PEDESTAL, LIGHT } from '../../src/model/model.js';
import { SKIN_KEYS, skinTexture } from '../../src/pure/skin-texture.js';

const byName = (parts) => Object.fromEntries(parts.map((p, i) => [['head', 'body', 'rarm', 'larm', 'rleg', 'lleg'][i], p]));
const faces = (list) => Object.fromEntries(list.map((f) => [f.name, f]));

describe('skinModel', () => {
  test('Classic and Slim arms: width and place', () => {
    for (const [slim, w, a] of [[false, 4, 6], [true, 3, 5.5]]) {
      const p = byName(skinModel(slim, 10, true));
      assert.deepEqual(p.rarm.size, [w, 12, 4]);
      assert.deepEqual(p.larm.size, [w, 12, 4]);
      assert.equal(p.rarm.x, -a * 10);
      assert.equal(p.larm.x, a * 10);
      assert.equal(faces(p.rarm.base).front.style.width, `${w * 10}px`);
    }
  });

  test("the head's six texture origins, base and overlay", () => {
    const head = byName(skinModel(false, 1, true)).head;
    const origins = (list) => Object.fromEntries(list.map((f) => [f.name, [f.tx, f.ty]]));
    assert.deepEqual(origins(head.base), {
      front: [8, 8], back: [24, 8], right: [0, 8], left: [16, 8], top: [8, 0], bottom: [16, 0],
    });
    assert.deepEqual(origins(head.overlay), {
      front: [40, 8], back: [56, 8], right: [32, 8], left: [48, 8], top: [40, 0], bottom: [48, 0],
    });
  });

  test('texture origins of the limbs follow the net of each part', () => {
    const p = byName(skinModel(true, 1, true));
    const front = (part, layer = 'base') => [faces(part[layer]).front.tx, faces(part[layer]).front.ty];
    assert.deepEqual(front(p.body), [20, 20]);
    assert.deepEqual(front(p.body, 'overlay'), [20, 36]);
    assert.deepEqual(front(p.rarm), [44, 20]);
    assert.deepEqual(front(p.larm), [36, 52]);
    assert.deepEqual(front(p.larm, 'overlay'), [52, 52]);
    assert.deepEqual(front(p.rleg), [4, 20]);
    assert.deepEqual(front(p.lleg), [20, 52]);
    assert.deepEqual(front(p.lleg, 'overlay'), [4, 52]);
    // A 3 px arm: back after front and left side, bottom beside top.
    assert.deepEqual([faces(p.rarm.base).back.tx, faces(p.rarm.base).bottom.tx], [40 + 8 + 3, 40 + 4 + 3]);
  });

  test('overlay inflation: (8+1)/8 for the head, half a pixel for the rest', () => {
    const p = byName(skinModel(false, 11, true));
    assert.deepEqual(p.head.overlayScale, [9 / 8, 9 / 8, 9 / 8]);
    assert.deepEqual(p.body.overlayScale, [8.5 / 8, 12.5 / 12, 4.5 / 4]);
    assert.equal(p.head.overlayStyle.transform, `scale3d(${9 / 8}, ${9 / 8}, ${9 / 8})`);
  });

  test('faces: size, texture placement, transform and light at the given scale', () => {
    const head = byName(skinModel(false, 11, true)).head;
    assert.deepEqual(faces(head.base).front.style, {
      left: '-44px', top: '-44px', width: '88px', height: '88px',
      backgroundSize: '704px 704px', backgroundPosition: '-88px -88px',
      transform: 'translateZ(44px)', filter: 'brightness(1)',
    });
    const f = faces(head.base);
    assert.equal(f.right.style.transform, 'rotateY(-90deg) translateZ(44px)');
    assert.equal(f.bottom.style.transform, 'rotateX(-90deg) translateZ(44px)');
    for (const [name, light] of Object.entries(LIGHT)) assert.equal(f[name].style.filter, `brightness(${light})`);
    const leg = faces(byName(skinModel(false, 11, true)).rleg.base);
    assert.equal(leg.top.style.transform, 'rotateX(90deg) translateZ(66px)');
    assert.equal(leg.left.style.height, '132px');
  });

  test('positions, pivots and animation classes; name and animation only when animated', () => {
    const p = byName(skinModel(false, 11, true));
    assert.deepEqual([p.head.y, p.head.pivot, p.head.anim, p.head.part], [-110, 44, '', 'head']);
    assert.deepEqual([p.body.anim, p.body.pivot], ['breathe', 66]);
    assert.deepEqual([p.rarm.anim, p.larm.anim, p.rarm.pivot], ['idle-r', 'idle-l', -55]);
    assert.deepEqual([p.rleg.x, p.rleg.y, p.rleg.pivot], [-22, 132, -66]);
    assert.equal(p.rleg.pivotStyle.transformOrigin, '0px -66px 0px');
    const still = byName(skinModel(false, 6, false));
    assert.deepEqual([still.body.anim, still.head.part, 'acc' in still.head], ['', '', false]);
    assert.match(still.head.base[0].cls, /\bskinprev\b/);
    assert.match(p.head.base[0].cls, /\bskinface\b/);
    assert.deepEqual(p.head.acc, []);
  });

  test('accessories come from the caller when animated', () => {
    const cap = boxFaces(0, -50, 0, 90, 20, 90, { all: '#333' });
    const p = byName(skinModel(false, 11, true, { accessories: (name) => (name === 'head' ? { faces: cap, anim: 'halo-bob', origin: '0 0' } : null) }));
    assert.equal(p.head.acc, cap);
    assert.equal(p.head.accAnim, 'halo-bob');
    assert.deepEqual(p.body.acc, []);
  });
});

describe('boxFaces and the pedestal', () => {
  test('a coloured box: sizes in px, colour by face or "all", the prefix first', () => {
    const f = faces(boxFaces(1, 2, 3, 10, 20, 30, { all: '#111', top: '#fff' }, 'rotateY(5deg)'));
    assert.equal(f.top.style.background, '#fff');
    assert.equal(f.front.style.background, '#111');
    assert.deepEqual([f.right.style.width, f.right.style.height], ['30px', '20px']);
    assert.deepEqual([f.top.style.width, f.top.style.height], ['10px', '30px']);
    assert.equal(f.front.style.transform, 'rotateY(5deg) translate3d(1px, 2px, 3px) translateZ(15px)');
    assert.equal(f.left.style.transform, 'rotateY(5deg) translate3d(1px, 2px, 3px) rotateY(90deg) translateZ(5px)');
  });

  test('36 sides every 10° at 169.5 px, 12 ticks every 30° at 150 px', () => {
    assert.equal(PEDESTAL.sides.length, 36);
    assert.equal(PEDESTAL.sides[35].style.transform, 'rotateY(350deg) translateZ(169.5px)');
    assert.equal(PEDESTAL.ticks.length, 12);
    assert.match(PEDESTAL.ticks[11].style.transform, /^rotateY\(330deg\) translateZ\(150px\)/);
  });

  test('textureFaces gives the standard net of a box', () => {
    const net = textureFaces(4, 12, 4, 0, 16, 1).map((f) => [f.name, f.tx, f.ty, f.w, f.h]);
    assert.deepEqual(net, [
      ['front', 4, 20, 4, 12], ['back', 12, 20, 4, 12], ['right', 0, 20, 4, 12],
      ['left', 8, 20, 4, 12], ['top', 4, 16, 4, 4], ['bottom', 8, 16, 4, 4],
    ]);
  });
});

describe('outer faces a skin leaves empty', () => {
  const skin = (...pixels) => {
    const data = new Uint8ClampedArray(64 * 64 * 4);
    for (const [x, y, a = 255] of pixels) data[(y * 64 + x) * 4 + 3] = a;
    return data;
  };
  test('which faces show a pixel: the texture net, the arm width, a faint pixel', () => {
    const cases = [
      [[[41, 9]], false, ['head:front']],
      [[[40, 0], [63, 15]], false, ['head:top', 'head:back']],
      // x 51 of the right arm's outer layer: its left side when Classic, its back when Slim
      [[[51, 40]], false, ['rarm:left']],
      [[[51, 40]], true, ['rarm:back']],
      [[[20, 36, 1]], false, ['body:front']],
      [[[8, 8]], false, []], // a base pixel is no outer face
    ];
    for (const [pixels, slim, want] of cases) {
      assert.deepEqual(Object.keys(overlayFaces(skin(...pixels), 64, 64, slim)).sort(), [...want].sort(), JSON.stringify(pixels));
    }
  });
  test('the built-in skins have no outer layer; other sizes keep every face', () => {
    for (const key of SKIN_KEYS) {
      const t = skinTexture(key);
      assert.deepEqual(overlayFaces(t.data, t.width, t.height, false), {}, key);
    }
    assert.equal(overlayFaces(new Uint8ClampedArray(64 * 32 * 4), 64, 32, false), null);
  });
  test('the model leaves those faces out and keeps the rest, base faces untouched', () => {
    const p = byName(skinModel(false, 11, true, { overlay: { 'head:front': true } }));
    assert.deepEqual(p.head.overlay.map((f) => f.name), ['front']);
    assert.deepEqual(p.body.overlay, []);
    assert.equal(p.head.base.length, 6);
    assert.equal(byName(skinModel(false, 11, true, { overlay: null })).body.overlay.length, 6);
    assert.equal(byName(skinModel(false, 11, true)).body.overlay.length, 6);
  });
});
