// The export tree: groups of entries with three-state boxes.

export const GROUPS = [
  ['mods', 'Моды'],
  ['resourcepacks', 'Ресурс-паки'],
  ['shaderpacks', 'Шейдеры'],
  ['config', 'Настройки модов (config)'],
  ['options', 'Настройки игры'],
  ['saves', 'Миры'],
  ['other', 'Прочее'],
];

export function groupState(entries, sel, group) {
  const of = entries.filter((e) => e.group === group);
  const n = of.filter((e) => sel[e.path]).length;
  return { total: of.length, chosen: n, state: n === 0 ? 'none' : n === of.length ? 'all' : 'some' };
}

// Chooses every entry of the group unless all are chosen, then clears them.
export function toggleGroup(entries, sel, group) {
  const { state } = groupState(entries, sel, group);
  const out = { ...sel };
  for (const e of entries) if (e.group === group) out[e.path] = state !== 'all';
  return out;
}

export const entryName = (e) => (e.group === 'other' ? e.path : e.path.slice(e.path.indexOf('/') + 1));

export function exportSummary(entries, sel, fmtBytes) {
  const chosen = entries.filter((e) => sel[e.path]);
  const mr = chosen.filter((e) => e.modrinth).length;
  const packed = chosen.filter((e) => !e.modrinth);
  let line = `Ссылками на Modrinth: ${mr} · внутрь архива (overrides): ${packed.length}`;
  if (packed.length > 0) line += ' · ' + fmtBytes(packed.reduce((a, e) => a + (Number(e.size) || 0), 0));
  return line;
}
