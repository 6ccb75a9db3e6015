// What a failed command hands the page: its text, or {message, kind} for a
// failure the back end gave a kind the page acts on.
export function errorText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}

export function failureOf(e) {
  if (e && typeof e === 'object' && typeof e.kind === 'string') return { message: errorText(e), kind: e.kind };
  return errorText(e);
}
