// Names and texts that come from the player or a service (world, install, server and
// account names, titles and descriptions from the catalogues, news, file names and
// paths, a service's own error details) are shown as they are in both languages. They
// travel inside the interface's sentences between the two marks Unicode gives for
// embedded text, first strong isolate and pop directional isolate: the translator
// leaves what lies between them alone and takes the marks off on the way to the
// screen. A plain string keeps working wherever a sentence is put together.
export const OPEN = '\u2068';
export const CLOSE = '\u2069';

const MARKS = /[\u2068\u2069]/g;
const SPAN = /\u2068([^\u2068\u2069]*)\u2069/g;
const TOKEN = /\u2068(\d+)\u2069/g;

// A value marked as data; marks inside it are dropped, so a marked sentence passed
// in whole counts as data as a whole.
export function verbatim(value) {
  if (value == null) return '';
  const s = String(value).replace(MARKS, '');
  return s === '' ? '' : OPEN + s + CLOSE;
}

export const isMarked = (text) => typeof text === 'string' && (text.includes(OPEN) || text.includes(CLOSE));

// The text as shown: marks taken off, everything else kept.
export const unmark = (text) => (isMarked(text) ? text.replace(MARKS, '') : text);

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
  return text.replace(TOKEN, (whole, n) => (n < spans.length ? spans[n] : '')).replace(MARKS, '');
}
