// The interface's pictures.
import { smoothstep, hex } from './maths.mjs';
import { mulberry32, hash, fbm1, ridge1, hills } from './noise.mjs';
import { Canvas } from './canvas.mjs';
import { sky, glow, blockSun, stars, blockClouds, softClouds } from './sky.mjs';
import { terrain, cell, trees, structure, water } from './terrain.mjs';
import { rainbow, rays, haze, vignette } from './light.mjs';

// Each scene draws on a w × h canvas; sizes in the scene are fractions of it, so a
// scene reads the same at any resolution, and blocks stay large enough for thumbnails.
export const SCENES = {
  'bg-shader-sunset': {
    size: [2560, 1440],
    draw(cv) {
      const { w, h } = cv;
      const hz = h * 0.655;
      sky(cv, [[0, '#150F36'], [0.2, '#2E1E5C'], [0.38, '#6E3278'], [0.52, '#C8586C'], [0.6, '#F08A58'], [0.655, '#FFCB7E'], [1, '#FFCB7E']]);
      stars(cv, 11, 420, h * 0.3);
      glow(cv, w * 0.6, hz, w * 0.2, '#FF7A48', 0.45, 1.5);
      softClouds(cv, { seed: 21, y0: h * 0.08, y1: h * 0.34, scale: w * 0.07, cover: 0.4, color: '#D8709A', alpha: 0.32 });
      blockClouds(cv, { seed: 5, y0: h * 0.2, y1: h * 0.5, cell: Math.round(w * 0.018), cover: 0.46, sx: 0.075, top: '#FFB08A', under: '#6E3066', alpha: 0.88, light: { x: w * 0.6, color: '#FFD29A', amount: 0.5 } });
      blockSun(cv, w * 0.6, hz - h * 0.14, w * 0.055, '#FFF0C0', '#FFB060');
      const fogA = '#D67A78';
      terrain(cv, { seed: 31, block: 10, height: (x) => hz - h * (0.08 + 0.26 * ridge1(31, x / 720 + 3)), body: 'rock', grass: '#4A4A6A', stone: '#4E4C6A', snow: '#F6D6DE', snowLine: h * 0.46, fog: 0.56, fogColor: fogA, depthShade: 0 });
      haze(cv, hz - h * 0.12, hz + h * 0.02, '#FF9C70', 0.28);
      terrain(cv, { seed: 37, block: 16, height: (x) => hz - h * (0.02 + 0.11 * ridge1(37, x / 560 + 11)) , body: 'rock', grass: '#3A3C58', stone: '#403C58', snow: '#E6B8C8', snowLine: h * 0.5, fog: 0.42, fogColor: '#B0587A', depthShade: 0.1, mist: 0.5, mistSpan: 120 });
      const hills = terrain(cv, { seed: 41, block: 18, height: (x) => hz - h * (0.004 + 0.03 * fbm1(41, x / 420)), grass: '#2C3A44', dirt: '#2E2838', stone: '#2A2638', fog: 0.38, fogColor: '#8A4068', depthShade: 0.1, mist: 0.45, mistSpan: 90, rim: '#FF9A6A', rimAmount: 0.25 });
      trees(cv, hills, { kind: 'spruce', low: true, density: 0.5, seed: 43, gap: 3, minH: 4, varH: 5, leaves: '#23323A', trunk: '#2A2028' });
      rays(cv, w * 0.6, hz - h * 0.14, '#FFB070', 0.13, 13, w * 0.5);
      water(cv, hz, { tint: '#2A1A44', tintAmount: 0.28, sunX: w * 0.6, glint: '#FFE0A0', glintWidth: w * 0.035, glintAmount: 0.85, seed: 5 });
      const shoreL = (x) => (x < w * 0.36 ? h * 0.79 - h * 0.2 * smoothstep(w * 0.36, w * 0.02, x) - h * 0.05 * fbm1(47, x / 260) : h * 1.2);
      const near = terrain(cv, { seed: 47, block: 40, height: shoreL, grass: '#2E4A3A', dirt: '#3A2A2A', stone: '#3A3640', fog: 0.25, fogColor: '#3A2440', depthShade: 0.5, shadeSpan: h * 0.3, rim: '#FFA468', rimAmount: 0.55 });
      trees(cv, near, { kind: 'spruce', density: 0.7, seed: 53, gap: 4, from: 0, to: 0.3, leaves: '#1F3A30', trunk: '#3A2A22' });
      const shoreR = (x) => (x > w * 0.8 ? h * 0.86 - h * 0.12 * smoothstep(w * 0.8, w, x) : h * 1.2);
      const nearR = terrain(cv, { seed: 59, block: 40, height: shoreR, grass: '#2E4A3A', dirt: '#3A2A2A', stone: '#3A3640', fog: 0.25, fogColor: '#3A2440', depthShade: 0.5, shadeSpan: h * 0.25, rim: '#FFA468', rimAmount: 0.5 });
      trees(cv, nearR, { kind: 'oak', density: 0.6, seed: 61, gap: 5, from: 0.82, to: 1, leaves: '#2A4A2C' });
      glow(cv, w * 0.6, hz - h * 0.12, w * 0.09, '#FF9A50', 0.22, 1.4);
      vignette(cv, 0.35);
    },
  },
  'bg-taiga': {
    size: [1920, 960],
    draw(cv) {
      const { w, h } = cv;
      const hz = h * 0.64;
      sky(cv, [[0, '#4C76AA'], [0.35, '#86A8CC'], [0.56, '#CFDCE2'], [0.64, '#F2E6CE'], [1, '#F2E6CE']]);
      glow(cv, w * 0.24, h * 0.24, w * 0.16, '#FFE2B0', 0.4, 1.6);
      softClouds(cv, { seed: 71, y0: h * 0.04, y1: h * 0.3, scale: w * 0.08, cover: 0.42, color: '#F4F6FA', alpha: 0.45 });
      blockClouds(cv, { seed: 74, y0: h * 0.06, y1: h * 0.36, cell: Math.round(w * 0.02), cover: 0.44, sx: 0.1, sy: 0.35, top: '#FFFFFF', under: '#B4C2D4', alpha: 0.9 });
      blockSun(cv, w * 0.24, h * 0.24, w * 0.04, '#FFFBEA', '#FFE8B8');
      rays(cv, w * 0.24, h * 0.24, '#FFF2D0', 0.12, 31, w * 0.6);
      terrain(cv, { seed: 75, block: 8, height: (x) => hz - h * (0.1 + 0.3 * ridge1(75, x / 520 + 7)), body: 'rock', grass: '#5A6E80', stone: '#6A7888', snow: '#F4F8FC', snowLine: hz - h * 0.2, fog: 0.5, fogColor: '#C2D2E0', depthShade: 0 });
      terrain(cv, { seed: 77, block: 12, height: (x) => hz - h * (0.03 + 0.16 * ridge1(77, x / 380 + 2)), body: 'rock', grass: '#4E6A5E', stone: '#66707A', snow: '#EEF4F8', snowLine: hz - h * 0.12, fog: 0.34, fogColor: '#B4C6D4', depthShade: 0.08, mist: 0.3, mistSpan: 110 });
      const forest = terrain(cv, { seed: 79, block: 12, height: (x) => hz + h * 0.02 - h * 0.08 * fbm1(79, x / 300), grass: '#3E6A4E', dirt: '#5A4630', stone: '#55585E', fog: 0.26, fogColor: '#A8BCCB', depthShade: 0.1, mist: 0.3, mistSpan: 140 });
      trees(cv, forest, { kind: 'spruce', low: true, density: 0.75, seed: 81, gap: 2, minH: 4, varH: 5, leaves: '#2E4F3E', trunk: '#4A3A2A' });
      haze(cv, hz - h * 0.04, hz + h * 0.1, '#DDE6EC', 0.22);
      water(cv, hz + h * 0.04, { tint: '#4A6A80', tintAmount: 0.25, seed: 17 });
      const near = terrain(cv, { seed: 83, block: 30, height: (x) => h * 0.84 - h * 0.12 * fbm1(83, x / 380) - h * 0.1 * smoothstep(w * 0.55, w, x) + h * 0.1 * smoothstep(w * 0.25, w * 0.45, x) * smoothstep(w * 0.72, w * 0.55, x), grass: '#4E7A4E', dirt: '#6A4E34', stone: '#5E6066', fog: 0.05, fogColor: '#A8BCCB', depthShade: 0.45, shadeSpan: h * 0.25, rim: '#FFF0C8', rimAmount: 0.3 });
      trees(cv, near, { kind: 'spruce', density: 0.6, seed: 85, gap: 4, minH: 7, varH: 5, leaves: '#24452F', trunk: '#4A3424', skip: (i) => i > 18 && i < 42 });
      vignette(cv, 0.25);
    },
  },
  'news-castle': {
    size: [1280, 720],
    draw(cv) {
      const { w, h } = cv;
      const hz = h * 0.62;
      sky(cv, [[0, '#3E6EB0'], [0.4, '#7FA8D8'], [0.58, '#E8C8A0'], [0.62, '#F7D08E'], [1, '#F7D08E']]);
      glow(cv, w * 0.88, hz - h * 0.2, w * 0.2, '#FFC880', 0.4, 1.6);
      blockClouds(cv, { seed: 91, y0: h * 0.06, y1: h * 0.34, cell: Math.round(w * 0.024), cover: 0.48, sx: 0.06, top: '#FFF6EC', under: '#C8A8B8', alpha: 0.92, light: { x: w * 0.82, color: '#FFD8A0', amount: 0.45 } });
      blockSun(cv, w * 0.88, hz - h * 0.24, w * 0.06, '#FFF6D0', '#FFC070');
      terrain(cv, { seed: 93, block: 8, height: (x) => hz - h * (0.06 + 0.2 * ridge1(93, x / 340 + 5)), body: 'rock', grass: '#6A7A9A', stone: '#7A84A0', snow: '#F6EEF0', snowLine: hz - h * 0.18, fog: 0.5, fogColor: '#D8C4BC', depthShade: 0 });
      rays(cv, w * 0.88, hz - h * 0.24, '#FFE0A8', 0.08, 29, w * 0.7);
      const mid = terrain(cv, { seed: 95, block: 12, height: (x) => hz - h * 0.06 * fbm1(95, x / 200), grass: '#5E8A48', dirt: '#6A4E34', fog: 0.34, fogColor: '#C8C0B0', depthShade: 0.1, mist: 0.3, mistSpan: 60 });
      trees(cv, mid, { kind: 'oak', density: 0.35, seed: 97, gap: 4, leaves: '#3E6E34' });
      const hillTop = h * 0.6;
      const hill = (x) => h * 0.93 - (h * 0.93 - hillTop) * smoothstep(w * 0.12, w * 0.48, x) * smoothstep(w * 1.02, w * 0.72, x) - h * 0.03 * fbm1(99, x / 160);
      const near = terrain(cv, { seed: 99, block: 16, height: hill, grass: '#5C9A44', dirt: '#7A5634', stone: '#707478', fog: 0.04, fogColor: '#C8C0B0', depthShade: 0.4, shadeSpan: h * 0.3, rim: '#FFE2A0', rimAmount: 0.35 });
      const ground = Math.round(hill(w * 0.6) / 16);
      const castle = [
        'B B B               B B B',
        'BBBBB      F        BBBBB',
        'SSSSS      F        SSSSS',
        'SSWSS     KKK       SSWSS',
        'SSSSS    KKKKK      SSSSS',
        'SSSSS    SSSSS      SSSSS',
        'SSWSS    SWSWS      SSWSS',
        'SSSSSB B BSSSSSB B BSSSSS',
        'SSSSSSSSSSSSSSSSSSSSSSSSS',
        'SSSSSSSSSSSSSSSSSSSSSSSSS',
        'SSMSSSSSSSSGGGSSSSSSSSMSS',
        'SSSSSSSSSSGGGGGSSSSSSSSSS',
        'SSSSSSSSSSGGGGGSSSSSSSSSS',
      ];
      const stonePal = { c: '#8E949C', j: 0.22 };
      structure(cv, near, 41, ground + 1, castle, {
        S: stonePal,
        B: stonePal,
        M: { c: '#6E8A5A', j: 0.2 },
        W: { c: '#FFC866', j: 0.1, e: true },
        G: { c: '#2A2624', j: 0.1 },
        K: { c: '#3E5A9A', j: 0.12 },
        F: { c: '#C8463A', j: 0.05 },
      });
      trees(cv, near, { kind: 'oak', density: 0.55, seed: 101, gap: 5, from: 0, to: 0.5, leaves: '#3A7A30' });
      trees(cv, near, { kind: 'oak', density: 0.5, seed: 103, gap: 5, from: 0.83, to: 1, leaves: '#3A7A30' });
      vignette(cv, 0.25);
    },
  },
  'news-rainbow': {
    size: [1280, 720],
    draw(cv) {
      const { w, h } = cv;
      const hz = h * 0.66;
      sky(cv, [[0, '#2F7FD8'], [0.45, '#6FB2EC'], [0.66, '#CDEAF6'], [1, '#CDEAF6']]);
      softClouds(cv, { seed: 111, y0: h * 0.02, y1: h * 0.3, scale: w * 0.09, cover: 0.36, color: '#FFFFFF', alpha: 0.5 });
      rainbow(cv, w * 0.56, hz + h * 0.1, w * 0.4, w * 0.011, 6, 0.42);
      blockClouds(cv, { seed: 117, y0: h * 0.04, y1: h * 0.34, cell: Math.round(w * 0.022), cover: 0.46, sx: 0.1, sy: 0.35, top: '#FFFFFF', under: '#C8D8EA', alpha: 0.96 });
      terrain(cv, { seed: 115, block: 8, height: (x) => hz - h * (0.03 + 0.1 * ridge1(115, x / 300 + 1)), body: 'rock', grass: '#5E9A6A', stone: '#7A8AA0', fog: 0.5, fogColor: '#B8D8EC', depthShade: 0 });
      const mid = terrain(cv, { seed: 117, block: 12, height: (x) => hz + h * 0.04 - h * 0.09 * hills(117, x, 230), grass: '#6AB04C', dirt: '#7A5634', fog: 0.25, fogColor: '#B8D8EC', depthShade: 0.1 });
      trees(cv, mid, { kind: 'birch', density: 0.3, seed: 119, gap: 5, leaves: '#5E9A3C' });
      const near = terrain(cv, { seed: 121, block: 20, height: (x) => h * 0.94 - h * 0.17 * hills(121, x, 260), grass: '#68B845', dirt: '#7E5A36', stone: '#7A7E84', fog: 0, fogColor: '#B8D8EC', depthShade: 0.35, shadeSpan: h * 0.2, rim: '#E8FFB0', rimAmount: 0.35 });
      // Flowers: small squares on the grass.
      const fl = ['#F2D23C', '#E8524A', '#F4F4F4', '#8E6CE0'].map(hex);
      for (let i = 0; i < w / 20; i++) {
        if (hash(123, i) > 0.55) continue;
        const c = fl[Math.floor(hash(125, i) * fl.length)];
        const gy = near.top(i) * 20;
        const fx = i * 20 + 6 + Math.floor(hash(127, i) * 8);
        for (let y = gy - 10; y < gy - 4; y++) for (let x = fx; x < fx + 6; x++) cv.blend(x, y, c, 1);
        for (let y = gy - 4; y < gy; y++) for (let x = fx + 2; x < fx + 4; x++) cv.blend(x, y, hex('#3E7A2C'), 1);
      }
      trees(cv, near, { kind: 'oak', density: 0.45, seed: 129, gap: 7, from: 0, to: 0.25, leaves: '#3E8A34' });
      trees(cv, near, { kind: 'oak', density: 0.45, seed: 131, gap: 7, from: 0.8, to: 1, leaves: '#3E8A34' });
      vignette(cv, 0.2);
    },
  },
  'news-house': {
    size: [1280, 747],
    draw(cv) {
      const { w, h } = cv;
      const hz = h * 0.64;
      sky(cv, [[0, '#141A3A'], [0.3, '#2C2E5E'], [0.5, '#6A4A7A'], [0.6, '#D07C6A'], [0.64, '#F0A870'], [1, '#F0A870']]);
      stars(cv, 141, 160, h * 0.4);
      blockSun(cv, w * 0.8, h * 0.16, w * 0.04, '#F2F0E0', '#8A90C8');
      blockClouds(cv, { seed: 143, y0: h * 0.22, y1: h * 0.44, cell: Math.round(w * 0.022), cover: 0.46, sx: 0.06, top: '#B87A9A', under: '#4A3A6A', alpha: 0.85, light: { x: w * 0.3, color: '#FF9A78', amount: 0.4 } });
      terrain(cv, { seed: 145, block: 8, height: (x) => hz - h * (0.04 + 0.14 * ridge1(145, x / 320 + 9)), grass: '#3A3A5E', stone: '#46465E', fog: 0.6, fogColor: '#A0607A', depthShade: 0 });
      const mid = terrain(cv, { seed: 147, block: 12, height: (x) => hz + h * 0.01 - h * 0.05 * fbm1(147, x / 200), grass: '#24402E', dirt: '#3A2C2A', fog: 0.3, fogColor: '#5A3858', depthShade: 0.45, shadeSpan: h * 0.2 });
      trees(cv, mid, { kind: 'spruce', low: true, density: 0.5, seed: 149, gap: 2, minH: 4, varH: 4, leaves: '#1E3628', trunk: '#2A2020' });
      const ground = (x) => h * 0.86 - h * 0.02 * fbm1(151, x / 300);
      const near = terrain(cv, { seed: 151, block: 20, height: () => h * 0.86, grass: '#3E6A3A', dirt: '#5A4030', stone: '#4A4A52', fog: 0.08, fogColor: '#4A3050', depthShade: 0.5, shadeSpan: h * 0.14, rim: '#F0A070', rimAmount: 0.2 });
      void ground;
      const g = Math.round((h * 0.86) / 20);
      const house = [
        '          CC         ',
        '          CC         ',
        '       rrrCCr        ',
        '      rrrrrrrr       ',
        '     rrrrrrrrrr      ',
        '    rrrrrrrrrrrr     ',
        '   rrrrrrrrrrrrrr    ',
        '  rrrrrrrrrrrrrrrr   ',
        '   LPPPPPPPPPPPPL    ',
        '   LPWWPPPPPPWWPL    ',
        '   LPWWPPDDPPWWPL    ',
        '   LPPPPPDDPPPPPL    ',
        '   LSSSSSDDSSSSSL    ',
      ];
      structure(cv, near, 16, g, house, {
        r: { c: '#6A3A2E', j: 0.16 },
        C: { c: '#7A7A80', j: 0.2 },
        L: { c: '#5A4028', j: 0.16 },
        P: { c: '#B08A5A', j: 0.14 },
        W: { c: '#FFD27A', j: 0.08, e: true },
        D: { c: '#6A4A2C', j: 0.1 },
        S: { c: '#7E8088', j: 0.2 },
      });
      for (const [wx, wy] of [[22, 10], [34, 10]]) glow(cv, wx * 20, wy * 20 + (g - 13) * 20, 60, '#FFB860', 0.3, 2);
      // A gravel path from the door, lit by the windows.
      for (let j = g; j < Math.ceil(h / 20); j++) {
        const k = j - g;
        for (let dx = -1 - Math.floor(k / 2); dx <= Math.floor(k / 2); dx++) cell(cv, near, 25 + dx, j, '#4A463F', { jitter: 0.25 });
      }
      glow(cv, 26 * 20, g * 20 + 10, 150, '#FFB060', 0.22, 1.8);
      // The moon's darker patches.
      for (const [mx, my] of [[-0.18, -0.12], [0.12, 0.08], [-0.05, 0.2]]) {
        const s2 = w * 0.008;
        const cx = w * 0.8 + mx * w * 0.04;
        const cy = h * 0.16 + my * w * 0.04;
        for (let y = Math.floor(cy); y < cy + s2; y++) for (let x = Math.floor(cx); x < cx + s2; x++) cv.blend(x, y, hex('#C8C4B8'), 0.9);
      }
      // Smoke from the chimney.
      softClouds(cv, { seed: 153, y0: (g - 20) * 20, y1: (g - 13) * 20, scale: 26, cover: 0.25, color: '#9A90A8', alpha: 0.25, stretch: 1 });
      trees(cv, near, { kind: 'oak', density: 0.6, seed: 155, gap: 6, from: 0.62, to: 1, leaves: '#2A4A30' });
      trees(cv, near, { kind: 'oak', density: 0.6, seed: 157, gap: 6, from: 0, to: 0.2, leaves: '#2A4A30' });
      // Fireflies.
      const rnd = mulberry32(159);
      for (let n = 0; n < 26; n++) glow(cv, rnd() * w, h * (0.66 + rnd() * 0.2), 5, '#E8FF9A', 0.6, 2);
      vignette(cv, 0.3);
    },
  },
  'shot-taiga': {
    size: [960, 480],
    draw(cv) {
      const { w, h } = cv;
      const hz = h * 0.6;
      sky(cv, [[0, '#4A8CD8'], [0.5, '#8CC0EA'], [0.6, '#D6ECF4'], [1, '#D6ECF4']]);
      blockClouds(cv, { seed: 161, y0: h * 0.06, y1: h * 0.3, cell: 22, cover: 0.48, sx: 0.06, top: '#FFFFFF', under: '#CAD8E6', alpha: 0.95 });
      terrain(cv, { seed: 163, block: 6, height: (x) => hz - h * (0.06 + 0.22 * ridge1(163, x / 260 + 3)), body: 'rock', grass: '#5A7A8A', stone: '#7A8898', snow: '#F6FAFC', snowLine: hz - h * 0.2, fog: 0.45, fogColor: '#C0D6E6', depthShade: 0 });
      const f = terrain(cv, { seed: 165, block: 10, height: (x) => hz - h * 0.07 * fbm1(165, x / 160), grass: '#3E6E4C', dirt: '#5A4630', fog: 0.25, fogColor: '#B0C8D8', depthShade: 0.1 });
      trees(cv, f, { kind: 'spruce', low: true, density: 0.7, seed: 167, gap: 2, leaves: '#2E5440', trunk: '#4A3A2A' });
      water(cv, hz + h * 0.05, { tint: '#2A5A7A', tintAmount: 0.35, seed: 9 });
      const near = terrain(cv, { seed: 169, block: 20, height: (x) => (x < w * 0.3 ? h * 0.78 - h * 0.16 * smoothstep(w * 0.3, 0, x) : x > w * 0.72 ? h * 0.8 - h * 0.14 * smoothstep(w * 0.72, w, x) : h * 1.3), grass: '#4E7E4A', dirt: '#6A4E34', stone: '#666A70', fog: 0, fogColor: '#B0C8D8', depthShade: 0.4, shadeSpan: h * 0.2, rim: '#F0FFD8', rimAmount: 0.25 });
      trees(cv, near, { kind: 'spruce', density: 0.7, seed: 171, gap: 4, leaves: '#24482F', skip: (i) => i > 14 && i < 36 });
      vignette(cv, 0.2);
    },
  },
  'shot-mountains': {
    size: [960, 597],
    draw(cv) {
      const { w, h } = cv;
      const hz = h * 0.7;
      sky(cv, [[0, '#2E6CC0'], [0.5, '#7AB0E4'], [0.7, '#DCEEF8'], [1, '#DCEEF8']]);
      blockSun(cv, w * 0.16, h * 0.14, 36, '#FFFBE8', '#FFF0B8');
      softClouds(cv, { seed: 181, y0: h * 0.02, y1: h * 0.25, scale: 70, cover: 0.38, color: '#FFFFFF', alpha: 0.45 });
      terrain(cv, { seed: 183, block: 8, height: (x) => hz - h * (0.15 + 0.45 * Math.pow(ridge1(183, x / 300 + 4), 1.4)), body: 'rock', grass: '#6A7E96', stone: '#7E8AA0', snow: '#FAFCFF', snowLine: h * 0.42, fog: 0.4, fogColor: '#C4DAEC', depthShade: 0.05 });
      blockClouds(cv, { seed: 185, y0: h * 0.34, y1: h * 0.5, cell: 20, cover: 0.46, sx: 0.06, top: '#FFFFFF', under: '#D0DCEA', alpha: 0.85 });
      terrain(cv, { seed: 187, block: 12, height: (x) => hz + h * 0.04 - h * (0.05 + 0.34 * ridge1(187, x / 260 + 1)), grass: '#5E8E50', dirt: '#6A4E34', stone: '#6E747C', snow: '#F4F8FC', snowLine: h * 0.46, fog: 0.16, fogColor: '#B8D0E2', depthShade: 0.3, shadeSpan: h * 0.4, body: 'rock', rim: '#FFFFFF', rimAmount: 0.25 });
      haze(cv, h * 0.55, h * 0.8, '#E6F0F8', 0.25);
      const near = terrain(cv, { seed: 189, block: 18, height: (x) => h * 0.9 - h * 0.14 * hills(189, x, 180), grass: '#5EA048', dirt: '#7A5634', stone: '#6E7278', fog: 0, fogColor: '#B8D0E2', depthShade: 0.35, shadeSpan: h * 0.2, rim: '#F4FFD0', rimAmount: 0.3 });
      trees(cv, near, { kind: 'spruce', density: 0.35, seed: 191, gap: 6, minH: 5, varH: 4, leaves: '#2E5A38' });
      vignette(cv, 0.2);
    },
  },
  'shot-jungle': {
    size: [960, 480],
    draw(cv) {
      const { w, h } = cv;
      const hz = h * 0.62;
      sky(cv, [[0, '#5AA0D0'], [0.45, '#A8D4D8'], [0.62, '#EEF2C8'], [1, '#EEF2C8']]);
      glow(cv, w * 0.7, h * 0.3, 160, '#FFF6C0', 0.4, 1.6);
      blockClouds(cv, { seed: 201, y0: h * 0.04, y1: h * 0.24, cell: 20, cover: 0.46, sx: 0.06, top: '#FFFFFF', under: '#D6E6DA', alpha: 0.9 });
      const far = terrain(cv, { seed: 203, block: 8, height: (x) => hz - h * (0.05 + 0.14 * fbm1(203, x / 180)), grass: '#4E8A4A', dirt: '#5A4A30', fog: 0.55, fogColor: '#C6DCC4', depthShade: 0 });
      trees(cv, far, { kind: 'jungle', density: 0.5, seed: 205, gap: 6, leaves: '#3E7A3A' });
      haze(cv, hz - h * 0.2, hz + h * 0.05, '#E4F0D0', 0.3);
      const mid = terrain(cv, { seed: 207, block: 12, height: (x) => hz + h * 0.04 - h * 0.06 * fbm1(207, x / 140), grass: '#3E8A3A', dirt: '#5E4A2C', fog: 0.3, fogColor: '#B8D4B4', depthShade: 0.1 });
      trees(cv, mid, { kind: 'jungle', density: 0.55, seed: 209, gap: 7, leaves: '#2E7034', trunk: '#5E4C2C' });
      water(cv, h * 0.8, { tint: '#3A7A6A', tintAmount: 0.4, seed: 13 });
      const near = terrain(cv, { seed: 211, block: 20, height: (x) => (x < w * 0.34 ? h * 0.8 - h * 0.1 * smoothstep(w * 0.34, 0, x) : x > w * 0.78 ? h * 0.82 - h * 0.08 * smoothstep(w * 0.78, w, x) : h * 1.3), grass: '#3E9A3A', dirt: '#6A4E2C', stone: '#5E6A5E', fog: 0, fogColor: '#B8D4B4', depthShade: 0.45, shadeSpan: h * 0.15 });
      trees(cv, near, { kind: 'jungle', density: 0.8, seed: 213, gap: 9, leaves: '#2A6A2E', skip: (i) => i > 13 && i < 39 });
      trees(cv, near, { kind: 'bush', density: 0.8, seed: 215, gap: 2, leaves: '#3A8A34', skip: (i) => i > 15 && i < 38 });
      vignette(cv, 0.2);
    },
  },
};

export function drawScene(name) {
  const scene = SCENES[name];
  const [w, h] = scene.size;
  const cv = new Canvas(w, h);
  scene.draw(cv);
  return { w, h, rgba: cv.rgba() };
}
