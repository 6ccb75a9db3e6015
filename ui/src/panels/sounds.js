// Interface sounds: seven short clips, decoded once into one audio context that lives
// as long as the page. Each play is a new source node over a decoded buffer, so plays
// overlap, and no play makes or tears down a media pipeline of the web view: a page
// torn down by a reload while a clip starts cannot be held by it.
// Playback may be refused (no gesture yet, no audio device); that is never an error here.
export const SOUND_NAMES = ['hover', 'click', 'open', 'close', 'toggle', 'launch', 'done'];
export const MAX_LIVE = 4;
// A copy whose end never arrives stops counting after this long (the longest clip is 2.4 s).
const RELEASE_MS = 4000;

export const volumeOf = (name) => (name === 'hover' ? 0.3 : 0.5);

// A clip's bytes, fetched once.
export async function readClip(path) {
  const res = await globalThis.fetch(path);
  if (!res.ok) throw new Error(`${path}: ${res.status}`);
  return res.arrayBuffer();
}

function audioContext() {
  const Context = globalThis.AudioContext || globalThis.webkitAudioContext;
  return Context ? new Context() : null;
}

// The promise form where the engine has it, the callback form otherwise.
function decode(ctx, bytes) {
  return new Promise((ok, no) => {
    const p = ctx.decodeAudioData(bytes, ok, no);
    if (p && typeof p.then === 'function') p.then(ok, no);
  });
}

// Inside a person's click or key press: an engine that holds the audio path until a
// gesture lets it start then.
const inGesture = () => !!globalThis.navigator?.userActivation?.isActive;

export function createSounds({
  makeContext = audioContext,
  read = readClip,
  isOn = () => true,
  timers = globalThis,
  gesture = inGesture,
} = {}) {
  const buffers = {};
  let ctx = null;
  let tried = false;
  let closed = false;
  const live = new Map();
  // Each sounding copy and what lets it go.
  const sounding = new Map();

  // Once. Each clip arrives on its own; one that cannot be read or decoded stays silent.
  function load() {
    if (tried || closed) return;
    tried = true;
    try {
      ctx = makeContext();
    } catch {
      ctx = null;
    }
    if (!ctx) return;
    const own = ctx;
    for (const name of SOUND_NAMES) {
      new Promise((ok) => ok(read(`/assets/sfx/${name}.webm`)))
        .then((bytes) => (closed ? null : decode(own, bytes)))
        .then(
          (buffer) => {
            if (buffer && !closed) buffers[name] = buffer;
          },
          () => {},
        );
    }
  }

  function play(name) {
    try {
      if (!isOn()) return;
      if (!tried) load();
      if (closed || !ctx || !Object.hasOwn(buffers, name)) return;
      if (ctx.state !== 'running') {
        if (ctx.state === 'closed') return;
        const resumed = ctx.resume?.();
        resumed?.catch?.(() => {});
        // Outside a gesture the path may stay held: that play is skipped, never kept
        // to sound late at the next click.
        if (!gesture()) return;
      }
      const count = live.get(name) || 0;
      // Hover spam: while four copies sound, further plays are skipped.
      if (count >= MAX_LIVE) return;
      const source = ctx.createBufferSource();
      source.buffer = buffers[name];
      const gain = ctx.createGain();
      gain.gain.value = volumeOf(name);
      source.connect(gain);
      gain.connect(ctx.destination);
      live.set(name, count + 1);
      let done = false;
      const release = () => {
        if (done) return;
        done = true;
        timers.clearTimeout(safety);
        sounding.delete(source);
        live.set(name, Math.max(0, (live.get(name) || 1) - 1));
        try {
          source.disconnect();
          gain.disconnect();
        } catch {
          // already apart
        }
      };
      const safety = timers.setTimeout(release, RELEASE_MS);
      sounding.set(source, release);
      source.onended = release;
      source.start();
    } catch {
      // a clip that cannot play is skipped
    }
  }

  // For the page's end: every sounding copy stops, the context closes, and nothing
  // starts after it.
  function close() {
    if (closed) return;
    closed = true;
    for (const [source, release] of [...sounding]) {
      try {
        source.onended = null;
        source.stop();
      } catch {
        // not started or already over
      }
      release();
    }
    for (const name of Object.keys(buffers)) delete buffers[name];
    const own = ctx;
    ctx = null;
    try {
      own?.close?.()?.catch?.(() => {});
    } catch {
      // closing is best effort: the page is going
    }
  }

  // Click sounds from the nearest button or link, hover from data-hover elements once per entry.
  function attach(root) {
    const onClick = (e) => {
      const t = e.target;
      const el = t && typeof t.closest === 'function' ? t.closest('button, a') : null;
      if (!el || !root.contains(el)) return;
      if (el.disabled || el.getAttribute('aria-disabled') === 'true') return;
      const name = el.getAttribute('data-sfx') || 'click';
      if (name !== 'none') play(name);
    };
    const onOver = (e) => {
      const t = e.target;
      const el = t && typeof t.closest === 'function' ? t.closest('[data-hover]') : null;
      if (!el || !root.contains(el)) return;
      const from = e.relatedTarget;
      if (from && from.nodeType === 1 && el.contains(from)) return;
      play('hover');
    };
    root.addEventListener('click', onClick, true);
    root.addEventListener('mouseover', onOver, true);
    return () => {
      root.removeEventListener('click', onClick, true);
      root.removeEventListener('mouseover', onOver, true);
    };
  }

  return {
    load,
    loaded: () => tried,
    play,
    attach,
    close,
    closed: () => closed,
    liveCount: (name) => live.get(name) || 0,
  };
}

// The page's one set. The logic calls startSounds after the first render with a test of
// its `sound` option; play is safe to call before that and does nothing.
let page = null;

// The clips are read a moment after the start, when the first frames are drawn,
// or at the first play.
export const PRELOAD_AFTER_MS = 1500;

export function startSounds({
  root = globalThis.document?.documentElement,
  win = globalThis,
  isOn = () => true,
  timers = globalThis,
  makeContext,
  read,
  gesture,
} = {}) {
  if (page) page.detach();
  const s = createSounds({
    isOn,
    timers,
    ...(makeContext ? { makeContext } : {}),
    ...(read ? { read } : {}),
    ...(gesture ? { gesture } : {}),
  });
  // Muted, the page makes no audio context at all until a play finds the option on.
  const timer = timers.setTimeout(() => isOn() && s.load(), PRELOAD_AFTER_MS);
  const attached = root ? s.attach(root) : () => {};
  // A reload or a closing window ends the page: its sounds end first.
  const onHide = () => detach();
  win?.addEventListener?.('pagehide', onHide);
  const detach = () => {
    timers.clearTimeout(timer);
    attached();
    win?.removeEventListener?.('pagehide', onHide);
    s.close();
  };
  page = { ...s, detach };
  return () => {
    detach();
    if (page && page.detach === detach) page = null;
  };
}

export function play(name) {
  if (page) page.play(name);
}

export default { startSounds, play };
