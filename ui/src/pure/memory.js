// The memory card's numbers: what the computer has, what the game gets, what is left.

// One decimal, a trailing ",0" dropped ("3,5", "16").
export function num1(x) {
  const r = Math.round((Number(x) || 0) * 10) / 10;
  return String(r).replace('.', ',');
}

// Slider marks: the powers of two under the maximum that keep clear of it, then the maximum.
export function ramScale(ramMax) {
  const max = Number(ramMax) || 2;
  const span = Math.max(1, max - 2);
  const marks = [];
  for (const n of [2, 4, 8, 16, 32, 64]) {
    if (n < max && max - n > 0.12 * span) marks.push(n);
  }
  marks.push(max);
  return marks.map((n) => ({ n, label: n + ' ГБ', left: (Math.round(((n - 2) / span) * 10000) / 100).toFixed(2) + '%' }));
}

export const TIGHT_COLOUR = '#F0B95A';
export const OK_COLOUR = '#4CC266';
export const GREY_COLOUR = '#8A94A3';

export function memoryNumbers({ mem, ram, ramClamped }) {
  const N = mem && Number.isFinite(Number(mem.totalMb)) ? Number(mem.totalMb) / 1024 : 16;
  const X = mem && Number.isFinite(Number(mem.availableMb)) ? Math.min(N, Number(mem.availableMb) / 1024) : 0.6 * N;
  const system = Math.max(0, N - X);
  const spare = Math.max(0, X - ram);
  const tight = ram > 0.8 * X;
  let hint;
  let tone;
  if (ramClamped) {
    hint = 'Выделение уменьшено до ' + num1(ram) + ' ГБ: сейчас свободно только ' + num1(X) + ' ГБ';
    tone = TIGHT_COLOUR;
  } else if (tight) {
    hint = 'Системе остаётся мало памяти — лучше уменьшить выделение';
    tone = TIGHT_COLOUR;
  } else if (ram < 4) {
    hint = 'Для модовых сборок лучше выделить 6–8 ГБ';
    tone = GREY_COLOUR;
  } else {
    hint = 'Хороший запас: системе остаётся ' + num1(spare) + ' ГБ';
    tone = OK_COLOUR;
  }
  const pct = (x) => (Math.round((Math.min(N, x) / Math.max(N, 0.001)) * 10000) / 100).toFixed(2) + '%';
  return {
    N,
    X,
    system,
    spare,
    tight,
    hint,
    tone,
    total: num1(N) + ' ГБ всего · свободно ' + num1(X) + ' ГБ',
    systemWidth: pct(system),
    gameWidth: pct(ram),
    gameColour: tight ? TIGHT_COLOUR : OK_COLOUR,
    barLabel: 'Система ' + num1(system) + ' ГБ, Minecraft ' + num1(ram) + ' ГБ, свободно ' + num1(spare) + ' ГБ из ' + num1(N),
  };
}
