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
const intlNumber = (locale, options) => cached('n', locale, options, () => new Intl.NumberFormat(locale, options));

// Whole numbers below a thousand read the same as their plain digits in the two
// languages shown, and the first number formatter costs start-up some 15 ms: counts
// of hidden screens (often 0) never make it.
const PLAIN = /^(ru|en)(-|$)/;
export const numberFormat = (locale, options = {}) =>
  cached('p', locale, options, () => {
    const plain = PLAIN.test(String(locale)) && Object.keys(options).length === 0;
    return {
      format: (n) => (plain && Number.isInteger(n) && n >= 0 && n < 1000 ? String(n) : intlNumber(locale, options).format(n)),
    };
  });
