import { test } from 'node:test';
import assert from 'node:assert/strict';
import { component } from '../play/env.js';
import { tick } from '../logic/fakes.js';
import { faceStyle, hostOf, nickState } from '../../src/pure/accounts.js';

test('nickname rules', () => {
  const list = [{ name: 'Player' }, { name: 'Alex_MS' }];
  const cases = [
    ['', false, '3–16 символов: латинские буквы, цифры и _'],
    ['ab', false, 'Только латиница, цифры и _, от 3 до 16 символов'],
    ['Иван', false, 'Только латиница, цифры и _, от 3 до 16 символов'],
    ['a-b-c', false, 'Только латиница, цифры и _, от 3 до 16 символов'],
    ['x'.repeat(17), false, 'Только латиница, цифры и _, от 3 до 16 символов'],
    ['player', false, 'Такой никнейм уже добавлен'],
    ['ALEX_ms', false, 'Такой никнейм уже добавлен'],
    ['Builder_42', true, 'Никнейм подходит'],
  ];
  for (const [nick, ok, hint] of cases) assert.deepEqual([nickState(nick, list).ok, nickState(nick, list).hint], [ok, hint], nick);
});

test('faces: one square and 63 shadows, the same record for the same colours and size', () => {
  const colours = Array.from({ length: 64 }, (_, i) => `#0000${i.toString(16).padStart(2, '0')}`);
  const f = faceStyle(colours, 5);
  const shadows = f.boxShadow.split(',');
  assert.equal(shadows.length, 63);
  assert.equal(f.background, '#000000');
  assert.equal(shadows[8], '5px 5px 0 0 #000009');
  assert.equal(faceStyle(colours, 5), f);
  assert.equal(hostOf('https://www.microsoft.com/link'), 'microsoft.com/link');
  assert.equal(hostOf('http://aka.ms/devicelogin'), 'aka.ms/devicelogin');
});

test('removing accounts needs a second click within 3500 ms; the last one brings back Player', async () => {
  const c = component({ state: { accounts: [{ id: 'a1', name: 'Steve', type: 'offline', skin: 'hood' }], accountId: 'a1' } });
  await c.self.removeAccountClick('a1');
  assert.equal(c.self.state.accDel, 'a1');
  c.timers.advance(3500);
  assert.equal(c.self.state.accDel, null);
  await c.self.removeAccountClick('a1');
  await c.self.removeAccountClick('a1');
  assert.deepEqual(c.self.state.accounts, [{ id: 'o1', name: 'Player', type: 'offline', skin: 'hood' }]);
  assert.equal(c.self.state.accountId, 'o1');
  assert.equal(c.toasts[0][0], 'Steve удалён.');
});

test('removing the chosen Microsoft account picks the first remaining; a failure keeps it', async () => {
  const ms = { id: 'm1', name: 'Alex', type: 'ms', skinUrl: '' };
  const c = component({ answers: { removeAccount: null }, state: { msAccounts: [ms], accountId: 'm1' } });
  await c.self.removeAccountClick('m1');
  await c.self.removeAccountClick('m1');
  assert.deepEqual(c.self.state.msAccounts, []);
  assert.equal(c.self.state.accountId, 'o1');
  assert.equal(c.toasts[0][0], 'Alex — вход Microsoft удалён с этого компьютера.');
  const f = component({ answers: { removeAccount: new Error('занято') }, state: { msAccounts: [ms], accountId: 'm1' } });
  await f.self.removeAccountClick('m1');
  await f.self.removeAccountClick('m1');
  assert.equal(f.self.state.msAccounts.length, 1);
  assert.deepEqual(f.toasts[0], ['занято', { kind: 'error', title: 'Аккаунт не удалён' }]);
  // An account id that names nobody counts the first one as chosen.
  const g = component({ state: { accountId: 'gone' } });
  assert.equal(g.self.currentAccount().id, 'o1');
});

test('choosing an account with a skin makes it the current skin', () => {
  const c = component({ state: { msAccounts: [{ id: 'm1', name: 'Alex', type: 'ms', skinUrl: 'data:image/png;base64,AA', slim: true }] } });
  c.self.pickAccount('m1');
  assert.deepEqual([c.self.state.accountId, c.self.state.skinKey, c.self.state.slim, c.self.state.skinUrl], ['m1', 'custom', true, 'data:image/png;base64,AA']);
});

test('fast typing asks once, 500 ms after the last change; an older answer is dropped', async () => {
  const asked = [];
  const answers = {};
  const c = component({
    answers: { resolveOfflineSkin: (n) => (asked.push(n), new Promise((r) => (answers[n] = r))) },
  });
  for (const n of ['Ste', 'Stev', 'Steve']) {
    c.self.setNick(n);
    c.timers.advance(200);
  }
  assert.deepEqual(asked, []);
  c.timers.advance(300);
  assert.deepEqual(asked, ['Steve']);
  // A change while that answer is on its way makes it stale.
  c.self.setNick('Steve_');
  answers.Steve({ face: [], skin: 'data:image/png;base64,AA', slim: false, source: 'mojang' });
  await tick();
  assert.equal(c.self.state.nickSkin.phase, 'loading');
  c.timers.advance(500);
  answers.Steve_({ face: [], skin: 'data:image/png;base64,BB', slim: true, source: 'elyby' });
  await tick();
  assert.deepEqual([c.self.state.nickSkin.nick, c.self.state.nickSkin.phase], ['Steve_', 'found']);
  c.self.addOffline();
  const added = c.self.state.accounts.at(-1);
  assert.deepEqual([added.id, added.name, added.skinFrom, c.self.state.skinKey, c.self.state.accountId], ['a1700000000000', 'Steve_', 'elyby', 'custom', 'a1700000000000']);
  // An invalid nickname resets without asking.
  c.self.setNick('a!');
  assert.equal(c.self.state.nickSkin.phase, 'idle');
});

test('a late sign-in answer after cancel changes nothing, and a cancelled attempt opens no browser', async () => {
  let finish;
  let start;
  const c = component({
    answers: {
      msLoginStart: () => new Promise((r) => (start = r)),
      msLoginFinish: () => new Promise((r) => (finish = r)),
    },
  });
  const run = c.self.startMsLogin();
  assert.equal(c.self.state.msPhase, 'starting');
  c.self.accClose();
  start({ userCode: 'ABCD-1234', verificationUri: 'https://www.microsoft.com/link' });
  await run;
  assert.equal(c.calls.filter(([n]) => n === 'openLoginPage').length, 0);
  assert.equal(c.self.state.modal, null);
  assert.ok(c.calls.some(([n]) => n === 'msLoginCancel'));

  const second = c.self.startMsLogin();
  start({ userCode: 'WXYZ-9876', verificationUri: 'https://www.microsoft.com/link' });
  await tick();
  await tick();
  assert.equal(c.self.state.msPhase, 'waiting');
  assert.equal(c.self.state.msCopied, true);
  c.self.cancelMsLogin();
  finish({ id: 'm9', name: 'Late', skin: '', slim: false });
  await second;
  assert.deepEqual(c.self.state.msAccounts, []);
  assert.equal(c.sounds.length, 0);
});

test('the copy label waits for the clipboard', async () => {
  const c = component({ state: { msCode: 'ABCD' } });
  c.self.__env.clipboard = { writeText: () => Promise.reject(new Error('NotAllowedError')) };
  await c.self.copyCode();
  assert.equal(c.self.state.msCopied, false);
});
