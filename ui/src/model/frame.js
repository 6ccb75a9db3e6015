// The per-frame view of the player model and the background: the head follows the
// pointer, the background drifts against it. The step is pure; the loop below drives it
// from animation frames, writes transforms straight to the elements (a state update per
// frame would re-render the whole template) and sleeps once nothing moves, so an idle
// window costs no CPU.

export const DT_MAX = 64;
const HEAD_EASE = 0.009;
const PARALLAX_EASE = 0.006;
const SETTLE = 0.005;

export const initialView = () => ({ angle: 0, tilt: -6, headYaw: 0, headPitch: 0, px: 0, py: 0 });

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

export function normalizeTurn(deg) {
  let a = ((deg % 360) + 360) % 360;
  if (a > 180) a -= 360;
  return a;
}

// Where the head wants to look; null while the pointer or the stage is unknown.
export function headTargets(angle, pointer, stage) {
  if (!pointer || !stage || !(stage.width > 0) || !(stage.height > 0)) return null;
  const turn = normalizeTurn(angle);
  if (Math.abs(turn) > 110) return { yaw: 0, pitch: 0 };
  const cx = stage.left + stage.width / 2;
  const cy = stage.top + stage.height * 0.3;
  const ox = clamp((pointer.x - cx) / (stage.width * 0.55), -1, 1);
  const oy = clamp((pointer.y - cy) / (stage.height * 0.6), -1, 1);
  return { yaw: clamp(60 * ox - turn, -55, 55), pitch: clamp(-32 * oy, -28, 32) };
}

export function parallaxTarget(pointer, win, enabled) {
  if (!enabled || !pointer || !win || !(win.width > 0) || !(win.height > 0)) return { x: 0, y: 0 };
  return {
    x: -(pointer.x / win.width - 0.5) * 2 * 6,
    y: -(pointer.y / win.height - 0.5) * 2 * 5,
  };
}

function ease(value, target, k) {
  const next = value + (target - value) * k;
  return Math.abs(target - next) < SETTLE ? { v: target, done: true } : { v: next, done: false };
}

// One frame. input: {pointer: {x, y} | null, stage: rect | null, win: {width, height},
// background: the layer exists, parallax: animations on and no reduced motion}.
// Answers the next view and whether it has come to rest.
export function frameStep(view, input, dt) {
  const t = clamp(Number(dt) || 0, 0, DT_MAX);
  const next = { ...view };
  let settled = true;
  const head = headTargets(view.angle, input.pointer, input.stage);
  if (head) {
    const k = Math.min(1, t * HEAD_EASE);
    const y = ease(view.headYaw, head.yaw, k);
    const p = ease(view.headPitch, head.pitch, k);
    next.headYaw = y.v;
    next.headPitch = p.v;
    settled = settled && y.done && p.done;
  }
  if (input.background) {
    const target = parallaxTarget(input.pointer, input.win, input.parallax);
    const k = Math.min(1, t * PARALLAX_EASE);
    const x = ease(view.px, target.x, k);
    const y = ease(view.py, target.y, k);
    next.px = x.v;
    next.py = y.v;
    settled = settled && x.done && y.done;
  }
  return { view: next, settled };
}

// Turning by drag: 0.6° a pixel across, -0.3° a pixel up and down within -35..25.
export function dragView(drag, x, y) {
  return {
    angle: drag.angle + 0.6 * (x - drag.x),
    tilt: clamp(drag.tilt - 0.3 * (y - drag.y), -35, 25),
  };
}

const f2 = (n) => {
  const r = Math.round(n * 100) / 100;
  return String(Object.is(r, -0) ? 0 : r);
};

export function viewTransforms(view) {
  return {
    model: `rotateX(${f2(view.tilt)}deg) rotateY(${f2(view.angle)}deg)`,
    head: `rotateY(${f2(view.headYaw)}deg) rotateX(${f2(view.headPitch)}deg)`,
    background: `translate(${f2(view.px)}px, ${f2(view.py)}px)`,
  };
}

// Writes the view to whichever of the three elements exist, touching a style only when
// its text changed.
export function applyView(els, view) {
  const t = viewTransforms(view);
  for (const role of ['model', 'head', 'background']) {
    const el = els[role];
    if (el && el.style && el.__ostrelTransform !== t[role]) {
      el.__ostrelTransform = t[role];
      el.style.transform = t[role];
    }
  }
}

// The loop. env: {raf, caf, hidden() -> bool, read() -> input of frameStep,
// apply(view)}. It runs while something moves and sleeps otherwise; wake() brings it
// back (pointer moved, drag, resize, the page shown again, new elements).
export function createFrameLoop(env, view = initialView()) {
  let handle = null;
  let last = null;
  let stopped = false;
  let poked = false;

  function frame(time) {
    handle = null;
    if (stopped || env.hidden()) {
      last = null;
      return;
    }
    // After a sleep the first frame counts as one ordinary frame, not as the pause.
    const dt = last === null ? 16 : time - last;
    last = time;
    const wasPoked = poked;
    poked = false;
    const r = frameStep(loop.view, env.read(), dt);
    loop.view = r.view;
    env.apply(loop.view);
    if (r.settled && !wasPoked && !poked) {
      last = null;
      return;
    }
    handle = env.raf(frame);
  }

  const loop = {
    view,
    get asleep() {
      return handle === null;
    },
    wake() {
      if (stopped) return;
      poked = true;
      if (handle === null && !env.hidden()) handle = env.raf(frame);
    },
    stop() {
      stopped = true;
      if (handle !== null) env.caf(handle);
      handle = null;
    },
  };
  return loop;
}
