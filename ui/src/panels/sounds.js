// Interface sounds: seven short clips, a fresh copy per play so plays overlap.
// Playback may be refused (no gesture yet, no audio device); that is never an error here.
export const SOUND_NAMES = ['hover', 'click', 'open', 'close', 'toggle', 'launch', 'done'];
export const MAX_LIVE = 4;
// A copy whose end never arrives stops counting after this long (the longest clip is 2.4 s).
const RELEASE_MS = 4000;

export const volumeOf = (name) => (name === 'hover' ? 0.3 : 0.5);

// A clip's bytes, fetched once and kept as an object address: each play is a new
// media element over them, so no request reaches the files after the start.
export async function readClip(path) {
  const res = await globalThis.fetch(path);
  if (!res.ok) throw new Error(`${path}: ${res.status}`);
  return globalThis.URL.createObjectURL(await res.blob());
}

export function createSounds({
  makeAudio = (src) => new globalThis.Audio(src),
  read = readClip,
  isOn = () => true,
  timers = globalThis,
} = {}) {
  const clips = {};
  let tried = false;
  const live = new Map();

  // Once. Each clip arrives on its own; one that cannot be read stays silent.
  function load() {
    if (tried) return;
    tried = true;
    for (const name of SOUND_NAMES) {
      new Promise((ok) => ok(read(`/assets/sfx/${name}.webm`))).then(
        (src) => (clips[name] = src),
        () => {},
      );
    }
  }

  function play(name) {
    try {
      if (!tried && isOn()) load();
      if (!isOn() || !Object.hasOwn(clips, name)) return;
      const count = live.get(name) || 0;
      // Hover spam: while four copies sound, further plays are skipped.
      if (count >= MAX_LIVE) return;
      const copy = makeAudio(clips[name]);
      copy.volume = volumeOf(name);
      live.set(name, count + 1);
      let done = false;
      const release = () => {
        if (done) return;
        done = true;
        timers.clearTimeout(safety);
        live.set(name, Math.max(0, (live.get(name) || 1) - 1));
        // Without its source the element lets go of its media pipeline now, not at
        // some later garbage collection.
        try {
          copy.removeAttribute?.('src');
          copy.load?.();
        } catch {
          // nothing held
        }
      };
      const safety = timers.setTimeout(release, RELEASE_MS);
      copy.addEventListener?.('ended', release, { once: true });
      copy.addEventListener?.('error', release, { once: true });
      const p = copy.play();
      if (p && typeof p.catch === 'function') p.catch(release);
    } catch {
      // a clip that cannot play is skipped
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

  return { load, loaded: () => tried, play, attach, liveCount: (name) => live.get(name) || 0 };
}

// The page's one set. The logic calls startSounds after the first render with a test of
// its `sound` option; play is safe to call before that and does nothing.
let page = null;

// The clips are read a moment after the start, when the first frames are drawn,
// or at the first play. Only a sounding copy holds a media pipeline of the web view
// (and, on a desktop, a stream of its sound server): seven idle ones cost about 5 MiB.
export const PRELOAD_AFTER_MS = 1500;

export function startSounds({ root = globalThis.document?.documentElement, isOn = () => true, timers = globalThis, makeAudio, read } = {}) {
  if (page) page.detach();
  const s = createSounds({ isOn, timers, ...(makeAudio ? { makeAudio } : {}), ...(read ? { read } : {}) });
  const timer = timers.setTimeout(s.load, PRELOAD_AFTER_MS);
  const attached = root ? s.attach(root) : () => {};
  const detach = () => {
    timers.clearTimeout(timer);
    attached();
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
