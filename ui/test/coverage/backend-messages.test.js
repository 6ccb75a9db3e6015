// Every error text and progress label the back end sends reaches the page in
// English too. serve-ui logs each one to OSTREL_MESSAGE_LOG; commands that fail
// in known ways are sent here, and each logged text must translate fully.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loopback, serveUiAvailable } from '../harness/index.js';
import { createTranslator } from '../../src/i18n/index.js';

const unavailable = serveUiAvailable();
const CYRILLIC = /[\u0400-\u04FF]/;

test('back-end messages translate with no Russian left', { skip: unavailable || false, timeout: 120000 }, async () => {
  const lb = await loopback();
  try {
    const attempts = [
      ['list_mods', { instanceId: '../x' }],
      ['list_mods', { instanceId: 'missing' }],
      ['rename_instance', { id: 'alpha', name: '' }],
      ['create_instance', { id: 'alpha', name: 'Alpha', version: 'Release 1.20.1' }],
      ['remove_mod', { instanceId: 'alpha', file: 'absent.jar' }],
      ['set_pack_enabled', { instanceId: 'alpha', kind: 'resource', name: 'none.zip', enabled: true }],
      ['check_game_dir', { path: '/nonexistent/folder' }],
      ['restore_world_backup', { instanceId: 'alpha', path: '/tmp/none.zip' }],
      ['news_article', { contentPath: '/missing.json' }],
      ['repair_instance', { version: 'no-such-version' }],
      ['launch_minecraft', { version: 'no-such-version', instanceId: 'alpha', instanceName: 'Alpha', username: 'Player', ramGb: 2 }],
    ];
    for (const [name, args] of attempts) await lb.invoke(name, args).catch(() => {});
    const en = createTranslator({ lang: 'en' });
    const texts = lb.messages();
    assert.ok(texts.length > 0, 'serve-ui logged no message (OSTREL_MESSAGE_LOG)');
    const missing = texts.filter((t) => CYRILLIC.test(en.translateText(t)));
    assert.deepEqual(missing.map((t) => `${JSON.stringify(t)} -> ${JSON.stringify(en.translateText(t))}`), [], 'add rows to ui/src/i18n/rows/backend.js');
  } finally {
    await lb.close();
  }
});
