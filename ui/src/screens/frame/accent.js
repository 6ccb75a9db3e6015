// The accent colour and the three shades the templates derive from it. Integer
// arithmetic keeps the "half up" rounding exact (230 + 25 · 0.18 is 234.5, not 234.4999…).
export const DEFAULT_ACCENT = '#2A8040';

const HEX6 = /^#[0-9a-fA-F]{6}$/;

const hex2 = (n) => n.toString(16).toUpperCase().padStart(2, '0');
const toHex = (rgb) => '#' + rgb.map(hex2).join('');

export function accentVals(hex) {
  const accent = typeof hex === 'string' && HEX6.test(hex) ? hex : DEFAULT_ACCENT;
  const rgb = [1, 3, 5].map((i) => parseInt(accent.slice(i, i + 2), 16));
  const hi = rgb.map((c) => Math.floor((100 * c + 18 * (255 - c) + 50) / 100));
  const lo = rgb.map((c) => Math.floor((72 * c + 50) / 100));
  return {
    accent,
    accentHi: toHex(hi),
    accentLo: toHex(lo),
    accentGlow: `rgba(${rgb.join(', ')}, 0.55)`,
  };
}
