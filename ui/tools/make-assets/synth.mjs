// The interface's sound clips, synthesised as 16-bit stereo WAV.
import { clamp } from './maths.mjs';
import { mulberry32 } from './noise.mjs';

const RATE = 48000;
export const CLIPS = {
  hover: 0.064,
  click: 0.1,
  toggle: 0.374,
  open: 1.151,
  close: 1.337,
  done: 2.208,
  launch: 2.355,
};

const tone = (f, t) => Math.sin(2 * Math.PI * f * t);
// A soft bell: a few inharmonic partials with their own decays.
const bell = (f, t, decay) =>
  Math.exp(-t / decay) * (tone(f, t) + 0.35 * Math.exp(-t / (decay * 0.5)) * tone(f * 2.01, t) + 0.12 * Math.exp(-t / (decay * 0.3)) * tone(f * 3.02, t));
const env = (t, attack) => (t < 0 ? 0 : t < attack ? t / attack : 1);

export function synth(name, length) {
  const n = Math.round(length * RATE);
  const L = new Float32Array(n);
  const R = new Float32Array(n);
  const rnd = mulberry32(1000 + name.length * 17 + name.charCodeAt(0));
  const note = (start, f, decay, gain, pan = 0) => {
    for (let i = Math.floor(start * RATE); i < n; i++) {
      const t = i / RATE - start;
      const v = bell(f, t, decay) * env(t, 0.004) * gain;
      L[i] += v * (1 - pan * 0.5);
      R[i] += v * (1 + pan * 0.5);
    }
  };
  if (name === 'hover') {
    for (let i = 0; i < n; i++) {
      const t = i / RATE;
      const v = Math.exp(-t / 0.012) * tone(2600 - 900 * t / length, t) * env(t, 0.002) * 0.5;
      L[i] = v;
      R[i] = v;
    }
  } else if (name === 'click') {
    for (let i = 0; i < n; i++) {
      const t = i / RATE;
      const f = 1500 * Math.exp(-t * 28) + 520;
      const v = (Math.exp(-t / 0.018) * Math.sin(2 * Math.PI * f * t) + Math.exp(-t / 0.002) * (rnd() - 0.5) * 0.6) * env(t, 0.001);
      L[i] = v;
      R[i] = v;
    }
  } else if (name === 'toggle') {
    note(0, 659.25, 0.07, 0.8, -0.3);
    note(0.09, 987.77, 0.09, 0.7, 0.3);
  } else if (name === 'open') {
    [523.25, 659.25, 783.99, 1046.5].forEach((f, k) => note(k * 0.07, f, 0.28, 0.55, (k - 1.5) * 0.3));
  } else if (name === 'close') {
    [880, 698.46, 587.33, 440].forEach((f, k) => note(k * 0.08, f, 0.3, 0.55, (1.5 - k) * 0.3));
  } else if (name === 'done') {
    [523.25, 659.25, 783.99, 1046.5, 1318.5].forEach((f, k) => note(k * 0.09, f, 0.55, 0.45, (k - 2) * 0.25));
    note(0.5, 261.63, 0.7, 0.35, 0);
  } else if (name === 'launch') {
    // A rising filtered-noise sweep, then a wide major chord.
    let lp = 0;
    for (let i = 0; i < Math.round(0.7 * RATE); i++) {
      const t = i / RATE;
      const k = 0.02 + 0.25 * (t / 0.7);
      lp += k * ((rnd() - 0.5) - lp);
      const v = lp * 1.4 * Math.sin((Math.PI * t) / 0.7) + 0.25 * tone(220 * Math.pow(4, t / 0.7), t) * (t / 0.7);
      L[i] += v * 0.8;
      R[i] += v * 0.8;
    }
    [392, 493.88, 587.33, 783.99].forEach((f, k) => note(0.62 + k * 0.025, f, 0.6, 0.5, (k - 1.5) * 0.4));
    note(0.62, 196, 0.8, 0.4, 0);
  }
  // A small room: two short echoes, a little wider on one side.
  if (length > 0.3) {
    for (const [d, g, side] of [[0.043, 0.22, 1], [0.071, 0.16, -1], [0.11, 0.1, 1]]) {
      const k = Math.round(d * RATE);
      for (let i = n - 1; i >= k; i--) {
        L[i] += L[i - k] * g * (side > 0 ? 1 : 0.7);
        R[i] += R[i - k] * g * (side < 0 ? 1 : 0.7);
      }
    }
  }
  // Short fades at both ends, then peaks at −6 dBFS.
  const fadeIn = Math.round(0.002 * RATE);
  const fadeOut = Math.round(Math.min(0.03, length * 0.25) * RATE);
  let peak = 0;
  for (let i = 0; i < n; i++) {
    const g = Math.min(1, i / fadeIn, (n - 1 - i) / fadeOut);
    L[i] *= g;
    R[i] *= g;
    peak = Math.max(peak, Math.abs(L[i]), Math.abs(R[i]));
  }
  const scale = Math.pow(10, -6 / 20) / (peak || 1);
  const pcm = Buffer.alloc(44 + n * 4);
  pcm.write('RIFF', 0, 'ascii');
  pcm.writeUInt32LE(36 + n * 4, 4);
  pcm.write('WAVEfmt ', 8, 'ascii');
  pcm.writeUInt32LE(16, 16);
  pcm.writeUInt16LE(1, 20);
  pcm.writeUInt16LE(2, 22);
  pcm.writeUInt32LE(RATE, 24);
  pcm.writeUInt32LE(RATE * 4, 28);
  pcm.writeUInt16LE(4, 32);
  pcm.writeUInt16LE(16, 34);
  pcm.write('data', 36, 'ascii');
  pcm.writeUInt32LE(n * 4, 40);
  for (let i = 0; i < n; i++) {
    pcm.writeInt16LE(Math.round(clamp(L[i] * scale, -1, 1) * 32767), 44 + i * 4);
    pcm.writeInt16LE(Math.round(clamp(R[i] * scale, -1, 1) * 32767), 46 + i * 4);
  }
  return pcm;
}
