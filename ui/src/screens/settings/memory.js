// The memory card's numbers: what the computer has, what the game gets, what is left.

// One decimal, a trailing ",0" dropped ("3,5", "16"); English pages pass "." as the mark.
export function num1(x, mark = ',') {
  const r = Math.round((Number(x) || 0) * 10) / 10;
  return String(r).replace('.', mark);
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

export function memoryNumbers({ mem, ram, ramClamped, mark = ',' }) {
  const n1 = (x) => num1(x, mark);
  const N = mem && Number.isFinite(Number(mem.totalMb)) ? Number(mem.totalMb) / 1024 : 16;
  const X = mem && Number.isFinite(Number(mem.availableMb)) ? Math.min(N, Number(mem.availableMb) / 1024) : 0.6 * N;
  const system = Math.max(0, N - X);
  const spare = Math.max(0, X - ram);
  const tight = ram > 0.8 * X;
  let hint;
  let tone;
  if (ramClamped) {
    hint = 'Выделение уменьшено до ' + n1(ram) + ' ГБ: сейчас свободно только ' + n1(X) + ' ГБ';
    tone = TIGHT_COLOUR;
  } else if (tight) {
    hint = 'Системе остаётся мало памяти — лучше уменьшить выделение';
    tone = TIGHT_COLOUR;
  } else if (ram < 4) {
    hint = 'Для модовых сборок лучше выделить 6–8 ГБ';
    tone = GREY_COLOUR;
  } else {
    hint = 'Хороший запас: системе остаётся ' + n1(spare) + ' ГБ';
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
    total: n1(N) + ' ГБ всего · свободно ' + n1(X) + ' ГБ',
    systemWidth: pct(system),
    gameWidth: pct(ram),
    gameColour: tight ? TIGHT_COLOUR : OK_COLOUR,
    barLabel: 'Система ' + n1(system) + ' ГБ, Minecraft ' + n1(ram) + ' ГБ, свободно ' + n1(spare) + ' ГБ из ' + n1(N),
  };
}
