// Translation rows, one file per area of the interface (a screen's in its folder), in a fixed order: when two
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
// The shared areas live here; each screen's rows are <screen>.rows.js in its folder.
// Each area adds exactly one import line below and one entry to the list.
import backend from './backend.js';
import shell from './shell.js';
import app from './app.js';
import bridge from './bridge.js';
import consoleRows from '../../screens/console/console.rows.js';
import reader from '../../screens/reader/reader.rows.js';
import toasts from './toasts.js';
import frame from '../../screens/frame/frame.rows.js';
import play from '../../screens/play/play.rows.js';
import accounts from '../../screens/accounts/accounts.rows.js';
import skins from '../../screens/skins/skins.rows.js';
import cosmetics from '../../screens/cosmetics/cosmetics.rows.js';
import settings from '../../screens/settings/settings.rows.js';
import installs from '../../screens/installs/installs.rows.js';
import exportRows from '../../screens/export/export.rows.js';
import worlds from '../../screens/worlds/worlds.rows.js';
import mods from '../../screens/mods/mods.rows.js';
import content from '../../screens/content/content.rows.js';
import ai from '../../screens/ai/ai.rows.js';
import servers from '../../screens/servers/servers.rows.js';
import news from '../../screens/news/news.rows.js';
import shots from '../../screens/shots/shots.rows.js';

// The rows of texts the page itself writes (the back end's messages are made in the program).
export const pageRows = [
  shell, app, bridge, consoleRows, reader, toasts, frame, play, accounts, skins, cosmetics, settings, installs, exportRows, worlds,
  mods, content, ai, servers, news, shots,
];

export default [backend, ...pageRows];
