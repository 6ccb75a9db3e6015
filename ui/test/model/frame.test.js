import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  frameStep, headTargets, normalizeTurn, dragView, initialView, viewTransforms, applyView, createFrameLoop,
} from '../../src/model/frame.js';

// A 400×500 stage at (100, 50): its centre is x 300, y 50 + 150 = 200.
const stage = { left: 100, top: 50, width: 400, height: 500 };
const win = { width: 1280, height: 768 };
const at = (x, y) => ({ x, y });
const input = (pointer, extra = {}) => ({ pointer, stage, win, background: false, parallax: true, ...extra });
const near = (a, b, msg) => assert.ok(Math.abs(a - b) < 1e-9, `${msg}: ${a} ≠ ${b}`);

describe('head targets', () => {
  const cases = [
    ['pointer at the centre', 0, at(300, 200), { yaw: 0, pitch: 0 }],
    ['half a reach right and up', 0, at(300 + 110, 200 - 150), { yaw: 30, pitch: 16 }],
    ['far right clamps the offset, then the yaw', 0, at(5000, 200), { yaw: 55, pitch: 0 }],
    ['far down clamps the pitch at -28', 0, at(300, 5000), { yaw: 0, pitch: -28 }],
    ['far up reaches 32', 0, at(300, -5000), { yaw: 0, pitch: 32 }],
    ['the body turn is taken off the yaw', 40, at(300 + 110, 200), { yaw: -10, pitch: 0 }],
    ['a turn of 400° counts as 40°', 400, at(300 + 110, 200), { yaw: -10, pitch: 0 }],
    ['facing away (turn 111°): straight ahead', 111, at(5000, -5000), { yaw: 0, pitch: 0 }],
    ['facing away the other way (-250° is 110°: still tracking)', -250, at(300, 200), { yaw: -55, pitch: 0 }],
    ['facing away (turn -111°)', -111, at(0, 0), { yaw: 0, pitch: 0 }],
  ];
  for (const [name, angle, pointer, want] of cases) {
    test(name, () => {
      const t = headTargets(angle, pointer, stage);
      near(t.yaw, want.yaw, 'yaw');
      near(t.pitch, want.pitch, 'pitch');
    });
  }

  test('no pointer or no stage: no target', () => {
    assert.equal(headTargets(0, null, stage), null);
    assert.equal(headTargets(0, at(1, 1), null), null);
  });

  test('normalised turn', () => {
    assert.deepEqual([190, -190, 360, 180, -180].map(normalizeTurn), [-170, 170, 0, 180, 180]);
  });
});

describe('frameStep', () => {
  test('eases toward the target by time × 0.009, the step capped at 64 ms', () => {
    const v = initialView();
    const pointer = at(5000, 200); // yaw target 55
    near(frameStep(v, input(pointer), 16).view.headYaw, 55 * 16 * 0.009, '16 ms');
    near(frameStep(v, input(pointer), 1000).view.headYaw, 55 * 64 * 0.009, 'a long pause counts as 64 ms');
    near(frameStep(v, input(pointer), -5).view.headYaw, 0, 'time never runs backwards');
  });

  test('parallax eases by time × 0.006 toward ±6 and ±5 px', () => {
    const v = initialView();
    const corner = input(at(0, 0), { background: true });
    const r = frameStep(v, corner, 10);
    near(r.view.px, 6 * 10 * 0.006, 'x');
    near(r.view.py, 5 * 10 * 0.006, 'y');
    let s = v;
    for (let i = 0; i < 400; i++) s = frameStep(s, corner, 64).view;
    assert.deepEqual([s.px, s.py], [6, 5]);
  });

  test('parallax off (animations off or reduced motion) drifts back to 0', () => {
    const v = { ...initialView(), px: 4, py: -3 };
    const r = frameStep(v, input(at(0, 0), { background: true, parallax: false }), 10);
    near(r.view.px, 4 - 4 * 0.06, 'x');
    near(r.view.py, -3 + 3 * 0.06, 'y');
  });

  test('no background layer: the offset stays', () => {
    const v = { ...initialView(), px: 4 };
    assert.equal(frameStep(v, input(at(0, 0), { background: false }), 16).view.px, 4);
  });

  test('comes to rest exactly on the target', () => {
    let r = { view: initialView(), settled: false };
    let frames = 0;
    while (!r.settled && frames < 1000) {
      r = frameStep(r.view, input(at(410, 50), { background: true }), 16);
      frames++;
    }
    assert.ok(r.settled && frames < 1000);
    near(r.view.headYaw, 30, 'yaw');
    near(r.view.headPitch, 16, 'pitch');
    assert.equal(frameStep(r.view, input(at(410, 50), { background: true }), 16).settled, true);
  });

  test('turn and tilt are left to the drag', () => {
    const v = { ...initialView(), angle: 33, tilt: 12 };
    const r = frameStep(v, input(at(0, 0)), 16).view;
    assert.deepEqual([r.angle, r.tilt], [33, 12]);
  });
});

describe('drag and apply', () => {
  test('0.6° a pixel across, -0.3° a pixel down, tilt within -35..25', () => {
    const drag = { x: 100, y: 100, angle: 10, tilt: -6 };
    assert.deepEqual(dragView(drag, 150, 100), { angle: 40, tilt: -6 });
    assert.deepEqual(dragView(drag, 100, 140), { angle: 10, tilt: -18 });
    assert.deepEqual(dragView(drag, 100, 10000), { angle: 10, tilt: -35 });
    assert.deepEqual(dragView(drag, 100, -10000), { angle: 10, tilt: 25 });
  });

  test('transforms with two decimals, written only when they change', () => {
    const v = { angle: 12.3456, tilt: -6, headYaw: -0.004, headPitch: 1 / 3, px: 1.006, py: -2 };
    assert.deepEqual(viewTransforms(v), {
      model: 'rotateX(-6deg) rotateY(12.35deg)',
      head: 'rotateY(0deg) rotateX(0.33deg)',
      background: 'translate(1.01px, -2px)',
    });
    let writes = 0;
    const el = { style: {} };
    Object.defineProperty(el.style, 'transform', { set: () => writes++, get: () => '' });
    applyView({ model: el }, v);
    applyView({ model: el }, { ...v, headYaw: 3 });
    assert.equal(writes, 1);
  });
});

describe('the loop sleeps and wakes', () => {
  function harness() {
    const queue = [];
    let time = 0;
    let hidden = false;
    const env = {
      raf: (fn) => (queue.push(fn), queue.length),
      caf: () => queue.splice(0),
      hidden: () => hidden,
      pointer: null,
      read: () => input(env.pointer, { background: true }),
      applied: 0,
      apply: () => env.applied++,
    };
    const loop = createFrameLoop(env);
    const run = (max = 2000) => {
      let n = 0;
      while (queue.length && n < max) {
        time += 16;
        queue.shift()(time);
        n++;
      }
      return n;
    };
    return { env, loop, run, hide: (h) => (hidden = h), queue };
  }

  test('with nothing to follow it runs a frame and sleeps', () => {
    const h = harness();
    h.loop.wake();
    const frames = h.run();
    assert.ok(frames <= 2, `${frames} frames`);
    assert.equal(h.loop.asleep, true);
  });

  test('a pointer move wakes it until the head has settled, then it sleeps again', () => {
    const h = harness();
    h.env.pointer = at(410, 50);
    h.loop.wake();
    const frames = h.run();
    assert.ok(frames > 10 && frames < 2000, `${frames} frames`);
    assert.equal(h.loop.asleep, true);
    near(h.loop.view.headYaw, 30, 'yaw');
    h.loop.wake();
    assert.ok(h.run() <= 2, 'a wake without change costs at most two frames');
  });

  test('a hidden page pauses it; shown again it goes on', () => {
    const h = harness();
    h.env.pointer = at(410, 50);
    h.hide(true);
    h.loop.wake();
    assert.equal(h.queue.length, 0);
    h.hide(false);
    h.loop.wake();
    h.run(3);
    h.hide(true);
    h.run();
    assert.equal(h.loop.asleep, true);
    assert.ok(h.loop.view.headYaw > 0 && h.loop.view.headYaw < 30);
  });

  test('stopped, it never runs again', () => {
    const h = harness();
    h.loop.stop();
    h.loop.wake();
    assert.equal(h.queue.length, 0);
  });
});
