// Intl formatters cost far more to make than to use, and a render formats many dates:
// one formatter per locale and set of options, made on first use.
const made = new Map();

function cached(kind, locale, options, make) {
  const key = kind + '|' + locale + '|' + JSON.stringify(options);
  let f = made.get(key);
  if (!f) {
    f = make();
    made.set(key, f);
  }
  return f;
}

export const dateFormat = (locale, options = {}) => cached('d', locale, options, () => new Intl.DateTimeFormat(locale, options));
export const numberFormat = (locale, options = {}) => cached('n', locale, options, () => new Intl.NumberFormat(locale, options));
