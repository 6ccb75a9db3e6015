// Translation rows, one file per area of the interface, in a fixed order: when two
// areas carry the same Russian source, the earlier area wins.
//
// Each area file is
//   export default {
//     exact: { 'Русский текст': 'English text', ' ГБ': ' GB', ... },
//     patterns: [ ['Скачано {1} из {2}', 'Downloaded {1} of {2}'], ... ],
//   };
// exact: whole texts, Russian source as the key; leading and trailing spaces count.
//   A trimmed variant (leading spaces, "·" and "," and trailing spaces, "," and ":"
//   removed) is derived automatically, so "Ошибка: " also serves "Ошибка".
// patterns: [source, english] pairs with numbered placeholders {1} … {6}. A
//   placeholder matches any text (as little as possible, line breaks included),
//   the literal pieces must match exactly and the whole text must match. Captured
//   pieces are translated on their own and put in at the same number; the English
//   side may use the numbers in any order. Template placeholders such as {{ram}}
//   are ordinary text here: "{1} ГБ" turns "{{ram}} ГБ" into "{{ram}} GB".
// contexts: { place: { 'Русский текст': 'English text' } } for a text that reads
//   differently in one place; that place's logic asks translateIn('place', text).
// Write the English in the manner of the existing rows; a Russian text without a
// row is shown in Russian, never lost.
//
// Each area adds exactly one import line below and one entry to the list.
import backend from './backend.js';
import shell from './shell.js';
import app from './app.js';
import bridge from './bridge.js';
import consoleRows from './console.js';
import toasts from './toasts.js';
import frame from './frame.js';
import accounts from './accounts.js';
import skins from './skins.js';
import cosmetics from './cosmetics.js';
import mods from './mods.js';
import settings from './settings.js';
import installs from './installs.js';
import worlds from './worlds.js';
import catchup from './catchup.js';

export default [backend, shell, app, bridge, consoleRows, toasts, frame, accounts, skins, cosmetics, settings, installs, worlds, mods, catchup];

// The rows of texts the page itself writes (the back end's messages are made in the program).
export const pageRows = [shell, app, bridge, consoleRows, toasts, frame, accounts, skins, cosmetics, settings, installs, worlds, mods, catchup];
