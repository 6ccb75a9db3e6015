// The cosmetics: items, their looks on the model and the aura's particles. Pure, so
// the same aura always gives the same particles.
export const RARITY = { 'Обычный': '#A3ADBB', 'Редкий': '#7FB6FF', 'Эпический': '#C9A8FF', 'Легендарный': '#F2C27A' };

export const ITEMS = {
  cape: [
    ['ostrel', 'Ostrel', 'Эпический'], ['obsidian', 'Обсидиан', 'Легендарный'], ['copper', 'Медь', 'Редкий'],
    ['midnight', 'Полночь', 'Эпический'], ['ember', 'Угли', 'Редкий'], ['frost', 'Иней', 'Редкий'],
  ],
  hat: [['crown', 'Корона', 'Легендарный'], ['halo', 'Нимб', 'Эпический'], ['headphones', 'Наушники', 'Редкий'], ['cap', 'Кепка Ostrel', 'Обычный']],
  aura: [['emerald', 'Изумрудные искры', 'Эпический'], ['sakura', 'Сакура', 'Редкий'], ['soul', 'Пламя душ', 'Легендарный'], ['snow', 'Снегопад', 'Обычный']],
};

export const itemName = (cat, id) => (ITEMS[cat].find((i) => i[0] === id) || [])[1] || '';

const STARS = [[28, 18, 0.9], [70, 34, 0.8], [44, 62, 0.7], [76, 80, 0.6]]
  .map(([x, y, o]) => `radial-gradient(circle at ${x}% ${y}%, rgba(255,255,255,${o}) 1.5px, transparent 2px)`).join(', ');

export const CAPES = {
  ostrel: { outer: 'radial-gradient(circle at 50% 26%, rgba(233,251,239,0.95) 10px, transparent 11px), linear-gradient(180deg, #7BE59A 0%, #2E9E50 45%, #124A26 100%)', inner: '#163A24', edge: '#1D5C2E', glow: '0 0 26px rgba(91,208,122,0.45)' },
  obsidian: { outer: 'linear-gradient(180deg, #C3A0FF 0%, #7C4DFF 40%, #2A1458 100%)', inner: '#1A0F30', edge: '#2A1458', glow: '0 0 30px rgba(157,107,255,0.8)' },
  copper: { outer: 'linear-gradient(180deg, #E8A46A 0%, #B8643A 50%, #4FA58D 100%)', inner: '#3B2418', edge: '#6B3A22', glow: 'none' },
  midnight: { outer: `${STARS}, linear-gradient(180deg, #24366E, #0B1230)`, inner: '#0A0F22', edge: '#141E44', glow: '0 0 22px rgba(120,150,255,0.45)' },
  ember: { outer: 'linear-gradient(180deg, #FFB35C 0%, #E2552B 50%, #5A1410 100%)', inner: '#2A0C08', edge: '#5A1410', glow: '0 0 24px rgba(255,120,60,0.5)' },
  frost: { outer: 'linear-gradient(180deg, #E8F7FF 0%, #8FD3FF 50%, #2E6FA8 100%)', inner: '#10283F', edge: '#1E4A70', glow: '0 0 22px rgba(143,211,255,0.5)' },
};

export const AURAS = {
  emerald: { cls: 'pt-sq', colours: ['#5BD07A', '#9BE8AE', '#2A8040'], low: 5, high: 9, glow: 10 },
  sakura: { cls: 'pt-petal', colours: ['#FFB7D5', '#F48FB1', '#FFD6E7'], low: 8, high: 12, glow: 4 },
  soul: { cls: 'pt-flame', colours: ['#7FE3FF', '#4FC3F7', '#B3F0FF'], low: 8, high: 14, glow: 14 },
  snow: { cls: 'pt-snow', colours: ['#FFFFFF', '#E3F2FD'], low: 4, high: 8, glow: 6 },
};

// Park–Miller minimal standard generator.
export function parkMiller(seed) {
  let s = seed;
  return () => {
    s = (s * 16807) % 2147483647;
    return (s - 1) / 2147483646;
  };
}

const two = (n) => Math.round(n * 100) / 100;

export function particles(auraId) {
  const a = AURAS[auraId];
  if (!a) return [];
  const next = parkMiller(7);
  const out = [];
  for (let d = 0; d < 22; d++) {
    const x = Math.round(next() * 320 - 160);
    const y = Math.round(300 + next() * 220);
    const size = Math.round(a.low + next() * (a.high - a.low));
    const duration = two(3.6 + next() * 3);
    const delay = two(next() * 6);
    const colour = a.colours[d % a.colours.length];
    out.push({
      d, x, y, size, duration, delay, colour, front: d % 2 === 0,
      cls: `pt ${a.cls} ${['dl', 'dr', 'dn'][d % 3]}`,
      glow: a.glow,
    });
  }
  return out;
}

const G = 'linear-gradient(180deg, #FFE58A, #E0A93A 60%, #B67A1E)';
const CROWN_CLIP = 'polygon(0 100%, 0 35%, 12.5% 0, 25% 35%, 37.5% 0, 50% 35%, 62.5% 0, 75% 35%, 87.5% 0, 100% 35%, 100% 100%)';
const GEMS = ['#E5484D', '#4FA3FF', '#5BD07A', '#B48CFF'];

const face = (cls, style) => ({ cls, style });

// Flat faces of a head accessory, in px of the model at scale 11, about the head's centre.
export function hatFaces(id, boxFaces) {
  if (id === 'crown') {
    const out = [];
    for (let k = 0; k < 4; k++) {
      out.push(face('face both cos-crown', { left: '-48px', top: '-17px', width: '96px', height: '34px', background: G, clipPath: CROWN_CLIP, transform: `translate3d(0px, -58px, 0px) rotateY(${k * 90}deg) translateZ(48px)` }));
    }
    for (let k = 0; k < 4; k++) {
      out.push(face('face both cos-gem', { left: '-5px', top: '-5px', width: '10px', height: '10px', borderRadius: '50%', background: GEMS[k], boxShadow: `0 0 8px ${GEMS[k]}`, transform: `translate3d(0px, -50px, 0px) rotateY(${k * 90}deg) translateZ(49px)` }));
    }
    return out;
  }
  if (id === 'halo') {
    return [face('face both cos-halo', {
      left: '-55px', top: '-55px', width: '110px', height: '110px', borderRadius: '50%',
      background: 'radial-gradient(circle, transparent 0 69%, #FFE08A 70%, #FFF4C7 80%, #FFE08A 90%, transparent 91%)',
      boxShadow: '0 0 26px rgba(255,224,138,0.7)', transform: 'translate3d(0px, -82px, 0px) rotateX(90deg)',
    })];
  }
  if (id === 'headphones') {
    const dot = 'radial-gradient(circle, #5BD07A 0 4px, rgba(91,208,122,0.35) 5px 7px, #2A3038 7px)';
    return [
      ...boxFaces(0, -49, 0, 104, 8, 14, { all: '#252B34', top: '#3A424E' }),
      ...boxFaces(-50, -32, 0, 4, 28, 8, { all: '#1E232B' }),
      ...boxFaces(50, -32, 0, 4, 28, 8, { all: '#1E232B' }),
      ...boxFaces(-50, -4, 0, 12, 30, 28, { all: '#2A3038', right: dot }),
      ...boxFaces(50, -4, 0, 12, 30, 28, { all: '#2A3038', left: dot }),
    ];
  }
  if (id === 'cap') {
    return [
      ...boxFaces(0, -40, 0, 94, 22, 94, { all: '#2A8040', top: '#3FAE5A', front: 'radial-gradient(circle at 50% 55%, #E9FBEF 0 6px, #2A8040 7px)' }),
      ...boxFaces(0, -30, 64, 94, 5, 34, { all: '#1D5C2E', top: '#24703A' }),
    ];
  }
  return [];
}

export function capeFaces(id, boxFaces) {
  const c = CAPES[id];
  if (!c) return [];
  const faces = boxFaces(0, 88, 0, 110, 176, 10, { all: c.edge, front: c.inner, back: c.outer }, 'translate3d(0px, -66px, -29px) rotateX(-10deg)');
  return faces.map((f) => (f.name === 'back' ? { ...f, style: { ...f.style, boxShadow: c.glow } } : f));
}

// The aura's particles as flat elements about the body's centre (188 px below the
// stage's top at scale 11): in front of the model when even, behind it otherwise.
export const BODY_Y = 188;
export function auraFaces(id) {
  return particles(id).map((p) => ({
    cls: p.cls,
    style: {
      left: p.x - p.size / 2 + 'px',
      top: p.y - BODY_Y + 'px',
      width: p.size + 'px',
      height: p.size + 'px',
      background: p.colour,
      boxShadow: `0 0 ${p.glow}px ${p.colour}`,
      animationDuration: p.duration + 's',
      animationDelay: p.delay + 's',
      translate: `0px 0px ${p.front ? 60 : -60}px`,
    },
  }));
}

export function wornSummary(cos) {
  const names = [['cape', cos.cape], ['hat', cos.hat], ['aura', cos.aura]].filter(([, id]) => id).map(([c, id]) => itemName(c, id));
  return names.length
    ? 'На игроке: ' + names.join(', ') + '. Покрутите модель, чтобы рассмотреть образ.'
    : 'Ничего не надето — выберите плащ, аксессуар или ауру.';
}
