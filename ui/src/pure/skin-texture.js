// Textures of the built-in skins, painted pixel by pixel into a 64×64 RGBA buffer.
// Pure: the asset generator writes the default skin from it and the page turns it
// into an image (ImageData accepts the buffer as it is).
export const SKIN_SIZE = 64;
const SHOES = '#4A4F57';

export const BUILTIN_SKINS = {
  night: {
    label: 'NightBuilder',
    rows: 'HHHHHHHH HhHHHHhH HSSSSSSH SSSSSSSS SWBSSBWS SSSNNSSS SSMMMMSS SSSSSSSS',
    palette: { H: '#3B2A1E', h: '#2C1F16', S: '#C8946A', W: '#F2F2F2', B: '#3A5BC7', N: '#A6704C', M: '#6E4230' },
    skin: 'S',
    shirt: '#2E7D8C',
    trousers: '#34407A',
  },
  kira: {
    label: 'Kira_Redstone',
    rows: 'RRRRRRRR RrRRRrRR RPPPPPPR RPPPPPPR PWGPPGWP PPPPPPPP PPPMMPPP RPPPPPPR',
    palette: { R: '#B5402A', r: '#8E2F20', P: '#F0C8A8', W: '#FFFFFF', G: '#3E9B4F', M: '#C46A5A' },
    skin: 'P',
    shirt: '#7A3B8F',
    trousers: '#2D2D3A',
  },
  helmet: {
    label: 'Строитель',
    rows: 'YYYYYYYY YyYYYYyY YSSSSSSY SSSSSSSS SKWSSWKS SSSSSSSS SSSDDSSS SSSSSSSS',
    palette: { Y: '#E2B33C', y: '#C9962A', S: '#D9A57E', K: '#2B2B2B', W: '#FFFFFF', D: '#8B5A44' },
    skin: 'S',
    shirt: '#D2692E',
    trousers: '#3F4A5C',
  },
  hood: {
    label: 'Худи',
    rows: 'AAAAAAAA AaAAAAaA ASSSSSSA ASSSSSSA AWKSSKWA ASSSSSSA ASSMMSSA AAAAAAAA',
    palette: { A: '#5B6472', a: '#4A5260', S: '#E7B98F', K: '#26323F', W: '#FFFFFF', M: '#A8644E' },
    skin: 'S',
    shirt: '#5B6472',
    trousers: '#2E3440',
  },
  mint: {
    label: 'Мятный',
    rows: 'TTTTTTTT TtTTTTtT TSSSSSST SSSSSSSS SWDSSDWS SSSSSSSS SSSRRSSS SSSSSSSS',
    palette: { T: '#2F6F6A', t: '#245955', S: '#B57F5C', W: '#FFFFFF', D: '#1F2A2E', R: '#7E4A36' },
    skin: 'S',
    shirt: '#3E8F7A',
    trousers: '#3B3F4A',
  },
};

export const SKIN_KEYS = ['night', 'kira', 'helmet', 'hood', 'mint'];

const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));

export function skinTexture(key) {
  const def = BUILTIN_SKINS[Object.hasOwn(BUILTIN_SKINS, key) ? key : 'night'];
  const data = new Uint8ClampedArray(SKIN_SIZE * SKIN_SIZE * 4);
  const rect = (x, y, w, h, hex) => {
    const [r, g, b] = rgb(hex);
    for (let j = y; j < y + h; j++) {
      for (let i = x; i < x + w; i++) {
        const o = (j * SKIN_SIZE + i) * 4;
        data[o] = r;
        data[o + 1] = g;
        data[o + 2] = b;
        data[o + 3] = 255;
      }
    }
  };
  // The standard net of a box at texture origin (x, y).
  const box = (x, y, w, h, d, { top, bottom, sides, front, back }) => {
    rect(x + d, y, w, d, top);
    rect(x + d + w, y, w, d, bottom);
    rect(x, y + d, d, h, sides);
    rect(x + d, y + d, w, h, front);
    rect(x + d + w, y + d, d, h, sides);
    rect(x + 2 * d + w, y + d, w, h, back);
  };

  const rows = def.rows.split(' ');
  const hair = def.palette[rows[0][0]];
  const skin = def.palette[def.skin];

  box(0, 0, 8, 8, 8, { top: hair, bottom: skin, sides: skin, front: skin, back: hair });
  rows.forEach((row, j) => [...row].forEach((letter, i) => rect(8 + i, 8 + j, 1, 1, def.palette[letter])));
  rect(0, 8, 8, 3, hair);
  rect(16, 8, 8, 3, hair);
  rect(24, 8, 8, 6, hair);

  box(16, 16, 8, 12, 4, { top: def.shirt, bottom: def.shirt, sides: def.shirt, front: def.shirt, back: def.shirt });
  rect(23, 21, 2, 2, skin);

  for (const [x, y] of [[40, 16], [32, 48]]) {
    box(x, y, 4, 12, 4, { top: def.shirt, bottom: skin, sides: skin, front: skin, back: skin });
    rect(x, y + 4, 16, 4, def.shirt);
  }
  for (const [x, y] of [[0, 16], [16, 48]]) {
    box(x, y, 4, 12, 4, { top: def.trousers, bottom: SHOES, sides: def.trousers, front: def.trousers, back: def.trousers });
    rect(x, y + 14, 16, 2, SHOES);
  }
  return { width: SKIN_SIZE, height: SKIN_SIZE, data };
}
