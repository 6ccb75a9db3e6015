import { test } from 'node:test';
import assert from 'node:assert/strict';
import skins from '../../src/screens/skins/skins.js';
import { component } from '../play/env.js';
import { tick } from '../logic/fakes.js';
import { verbatim as v } from '../../src/i18n/verbatim.js';

test('the game note asks once per (name, version) pair and follows the account kind and option', async () => {
  const c = component({ files: [skins], answers: { offlineSkinModel: (name) => (name === 'Player' ? 'slim' : 'wide') }, state: { mcLatest: '1.21.4' } });
  assert.equal(c.self.skinGameNote(), 'Скин попадёт в офлайн-игру через ресурс-пак — без модов.');
  c.self.skinGameNote();
  await tick();
  const asked = () => c.calls.filter(([n]) => n === 'offlineSkinModel');
  assert.deepEqual(asked(), [['offlineSkinModel', 'Player', 'Release 1.21.4']]);
  assert.equal(c.self.skinGameNote(), `В игре («Release 1.21.4», офлайн) модель Slim: для ника «${v('Player')}» её выбирает сама игра, скин подгоняется под неё.`);
  c.self.setState({ accounts: [{ id: 'o1', name: 'Notch', type: 'offline', skin: 'hood' }] });
  assert.match(c.self.skinGameNote(), /^Скин попадёт/);
  await tick();
  assert.equal(asked().length, 2);
  assert.match(c.self.skinGameNote(), new RegExp(`модель Classic: для ника «${v('Notch')}»`));
  c.self.setState({ opts: { ...c.self.state.opts, offlineSkin: false } });
  assert.equal(c.self.skinGameNote(), 'Показ скина в офлайн-игре выключен: «Настройки → Система и Лаунчер».');
  c.self.setState({ msAccounts: [{ id: 'm', name: 'A', type: 'ms' }], accountId: 'm' });
  assert.equal(c.self.skinGameNote(), 'Аккаунт Microsoft: в игре виден скин из вашего профиля Minecraft.');
  assert.equal(asked().length, 2);
});

test('wearing "night" clears the address; the dialog model switch without a file changes the skin at once', () => {
  const c = component({ files: [skins] });
  c.self.setState({ skinUrl: 'data:image/png;base64,AA', skinKey: 'custom' });
  c.self.wearSkin('night');
  assert.deepEqual([c.self.state.skinUrl, c.self.state.skinKey, c.self.state.slim], ['', 'default', false]);
  c.self.openSkinDialog();
  assert.deepEqual(c.sounds, ['open']);
  c.self.setSkinModel(true);
  c.self.closeSkinDialog();
  assert.equal(c.self.state.slim, true);
  c.self.setState({ pendingSkin: 'data:image/png;base64,BB', pendingSlim: false });
  c.self.setSkinModel(true);
  c.self.applySkin();
  assert.deepEqual([c.self.state.skinUrl, c.self.state.skinKey, c.self.state.slim], ['data:image/png;base64,BB', 'custom', true]);
});
