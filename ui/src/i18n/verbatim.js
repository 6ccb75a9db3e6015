// Names and texts that come from the player or a service (world, install, server and
// account names, titles and descriptions from the catalogues, news, file names and
// paths, a service's own error details) are shown as they are in both languages. They
// travel inside the interface's sentences between the two marks Unicode gives for
// embedded text, first strong isolate and pop directional isolate: the translator
// leaves what lies between them alone and takes the marks off on the way to the
// screen. A plain string keeps working wherever a sentence is put together.
export const OPEN = '\u2068';
export const CLOSE = '\u2069';

const SPAN = /\u2068([^\u2068\u2069]*)\u2069/g;

// Characters of outside text that would act on what surrounds them or hide inside it
// (a world named with a right-to-left override reads backwards): direction embeddings,
// overrides, isolates and marks, zero-width spaces and the byte-order mark are dropped;
// the zero-width joiner stays only inside emoji sequences. Other control characters
// are shown as their visible pictures; tab and line breaks stay.
const HIDDEN = /[\u061C\u200B\u200C\u200E\u200F\u202A-\u202E\u2060-\u2064\u2066-\u2069\uFEFF\u0080-\u009F]/g;
const LONE_JOINER = /(?<![\u{1F000}-\u{1FAFF}\u2600-\u27BF\uFE0F])\u200D|\u200D(?![\u{1F000}-\u{1FAFF}\u2600-\u27BF])/gu;
const CONTROL = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F]/g;
const picture = (c) => String.fromCharCode(c === '\u007F' ? 0x2421 : 0x2400 + c.charCodeAt(0));
export const cleanOutside = (s) => s.replace(HIDDEN, '').replace(LONE_JOINER, '').replace(CONTROL, picture);

// A value marked as data; marks inside it are dropped, so a marked sentence passed
// in whole counts as data as a whole.
export function verbatim(value) {
  if (value == null) return '';
  const s = cleanOutside(String(value));
  return s === '' ? '' : OPEN + s + CLOSE;
}

export const isMarked = (text) => typeof text === 'string' && (text.includes(OPEN) || text.includes(CLOSE));

// Data written right to left keeps its isolating marks on screen, so that it cannot pull
// the sentence's own words and punctuation into its direction; other data loses them.
const RTL = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFC\u{10800}-\u{10FFF}\u{1E800}-\u{1EFFF}]/u;
const shown = (data) => (RTL.test(data) ? OPEN + data + CLOSE : data);

// The text as shown: marks taken off (kept around right-to-left data), everything else kept.
export const unmark = (text) => (isMarked(text) ? text.replace(/\u2068([^\u2068\u2069]*)\u2069|[\u2068\u2069]/g, (m, data) => (data === undefined ? '' : shown(data))) : text);

// Each marked span becomes a numbered token holding no letter, so lookups and
// patterns see the interface's words only; `spans` keeps the data for `restore`.
export function hideData(text) {
  const spans = [];
  const words = text
    .replace(SPAN, (_, data) => OPEN + (spans.push(data) - 1) + CLOSE)
    .replace(/\u2068\d+\u2069|[\u2068\u2069]/g, (m) => (m.length > 1 ? m : ''));
  return { words, spans };
}

export function restoreData(text, spans) {
  return text.replace(/\u2068(\d+)\u2069|[\u2068\u2069]/g, (m, n) => (n !== undefined && n < spans.length ? shown(spans[n]) : ''));
}
