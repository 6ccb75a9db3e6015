// `ram` stays the user's choice: one low reading must not lower it for good. What is
// shown and sent is the choice capped by the reading while `ramClamped` says so.

export function memoryPatch(state, reading) {
  const running = state.running && Object.keys(state.running).some((k) => state.running[k]);
  const available = reading && Number(reading.availableMb);
  if (running || !Number.isFinite(available)) return { mem: reading };
  const ramMax = Math.min(64, Math.max(2, Math.floor(available / 1024)));
  return { mem: reading, ramMax, ramClamped: state.ram > ramMax };
}

export const shownRam = (state) => (state.ramClamped ? Math.min(state.ram, state.ramMax) : state.ram);

export function ramChoicePatch(state, value) {
  const v = Math.round(Number(value));
  if (!Number.isFinite(v)) return null;
  return { ram: Math.min(state.ramMax, Math.max(1, v)), ramClamped: false };
}
