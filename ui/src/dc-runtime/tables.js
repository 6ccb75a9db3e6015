// Attribute names the parser gives (lower case) and the property names the
// rendering library expects.
export const RENAME = {
  class: 'className',
  for: 'htmlFor',
  tabindex: 'tabIndex',
  spellcheck: 'spellCheck',
  autoplay: 'autoPlay',
  playsinline: 'playsInline',
  maxlength: 'maxLength',
  minlength: 'minLength',
  autocomplete: 'autoComplete',
  readonly: 'readOnly',
  crossorigin: 'crossOrigin',
  srcset: 'srcSet',
  colspan: 'colSpan',
  rowspan: 'rowSpan',
  enctype: 'encType',
  inputmode: 'inputMode',
};

export const EVENT_NAMES = [
  'onClick', 'onDoubleClick', 'onChange', 'onInput', 'onSubmit', 'onKeyDown', 'onKeyUp',
  'onFocus', 'onBlur', 'onMouseEnter', 'onMouseLeave', 'onMouseOver', 'onMouseOverCapture',
  'onClickCapture', 'onPointerDown', 'onPointerMove', 'onPointerUp', 'onPointerCancel',
  'onDragOver', 'onDragLeave', 'onDrop', 'onWheel', 'onContextMenu',
];

export const EVENTS = Object.fromEntries(EVENT_NAMES.map((n) => [n.toLowerCase(), n]));

// Attributes whose template text is translated, by their name as parsed.
export const TRANSLATED = new Set(['aria-label', 'placeholder', 'title', 'alt', 'aria-valuetext']);

// Addresses that would run code when followed or loaded.
export const URL_PROPS = new Set(['href', 'src', 'action', 'formaction', 'xlink:href']);

// Properties that would put markup into the page.
export const BLOCKED = new Set(['dangerouslysetinnerhtml', 'innerhtml', 'outerhtml', 'srcdoc']);

export const SVG_NS = 'http://www.w3.org/2000/svg';

// Written bare in the template (readonly, disabled, …) they parse as the empty
// text, which the library would take as false.
export const BOOLEAN = new Set([
  'allowfullscreen', 'async', 'autofocus', 'autoplay', 'checked', 'controls', 'default', 'defer',
  'disabled', 'formnovalidate', 'hidden', 'inert', 'ismap', 'loop', 'multiple', 'muted', 'nomodule',
  'novalidate', 'open', 'playsinline', 'readonly', 'required', 'reversed', 'selected',
]);
