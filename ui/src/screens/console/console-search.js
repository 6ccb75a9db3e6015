// The console's search: the field's text reaches the model once typing pauses, and a
// drawn line shows each occurrence as a mark. Game text only ever becomes text nodes:
// the marks come from splitting it.
const SEARCH_DELAY = 120;

// Calls onSearch with the field's trimmed, lower-cased text SEARCH_DELAY ms after the
// last key.
export function followSearch(field, { later, cancel, onSearch }) {
  let timer = null;
  field.addEventListener('input', () => {
    if (timer !== null) cancel(timer);
    timer = later(() => {
      timer = null;
      onSearch(field.value.trim().toLowerCase());
    }, SEARCH_DELAY);
  });
}

// Fills `into` with the line `s`, split at each case-insensitive occurrence of `search`.
// A line whose lower case changes its length cannot be split by the lower case's
// positions, and shows unmarked.
export function markInto(doc, into, s, search) {
  const lower = s.toLowerCase();
  if (lower.length !== s.length) {
    into.textContent = s;
    return;
  }
  let at = 0;
  for (let i = lower.indexOf(search); i >= 0; i = lower.indexOf(search, at)) {
    if (i > at) into.appendChild(doc.createTextNode(s.slice(at, i)));
    const m = doc.createElement('mark');
    m.className = 'gc-hl';
    m.textContent = s.slice(i, i + search.length);
    into.appendChild(m);
    at = i + search.length;
  }
  if (at < s.length) into.appendChild(doc.createTextNode(s.slice(at)));
}
