// Files in messages are named as the player finds them: below the game folder, inside an
// install after that install's name, never by an absolute path or an install's id.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { gamePlace } from '../../src/pure/game-place.js';
import { unmark } from '../../src/i18n/verbatim.js';

test('paths become places below the game folder', () => {
  const names = { c1797531521952: 'Weekend Survival' };
  const cases = [
    ['a backup with the game folder known', '/home/p/.minecraft/backups/World_20260101_101010.zip', '/home/p/.minecraft', 'backups/World_20260101_101010.zip'],
    ['a backup without it', '/home/p/.minecraft/backups/World_20260101_101010.zip', '', 'backups/World_20260101_101010.zip'],
    ['the backups folder itself', '/home/p/.minecraft/backups', '', 'backups'],
    ['a transferred world, its install by name', '/home/p/.minecraft/instances/c1797531521952/saves/World', '', '«Weekend Survival» · saves/World'],
    ['Windows separators', 'C:\\Users\\p\\AppData\\Roaming\\.minecraft\\instances\\c1797531521952\\saves\\World', 'C:\\Users\\p\\AppData\\Roaming\\.minecraft', '«Weekend Survival» · saves/World'],
    ['an install not listed loses its id', '/g/instances/c42/saves/World', '/g', 'saves/World'],
    ['elsewhere: the file name only', '/tmp/elsewhere/World.zip', '/g', 'World.zip'],
  ];
  for (const [what, path, gameDir, want] of cases) assert.equal(unmark(gamePlace(path, { gameDir, names })), want, what);
});
