// Updates that land in one frame, before the page draws again, all reach the state.
// The logic runs in a mounted component whose renders wait for the next frame, as a
// page's may, so `this.state` stays the drawn state while the updates pile up.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { options } from 'preact';
import { dom, withGlobals } from '../harness/dom.js';
import { mountTemplate } from '../../src/dc-runtime/index.js';
import { logicFrom } from '../../src/logic/index.js';
import store from '../../src/logic/store.js';
import worlds from '../../src/screens/worlds/worlds.js';
import servers from '../../src/screens/servers/servers.js';
import accounts from '../../src/screens/accounts/accounts.js';

const TEMPLATE = '<!-- dc-runtime -->\n<x-dc>\n<helmet><style>.z{}</style></helmet>\n<p>{{bkTitle}}</p>\n</x-dc>';

// The timers the screens keep their confirmations on; none fires here.
const timers = {
  methods: {
    later() {
      return 0;
    },
    cancelLater() {},
  },
};

// Mounts the parts and hands fn the component and `frame`, which draws what is pending.
async function page(parts, env, fn) {
  const d = dom();
  const queued = [];
  const saved = options.debounceRendering;
  options.debounceRendering = (render) => queued.push(render);
  const frame = () => {
    for (const render of queued.splice(0)) render();
  };
  try {
    await withGlobals(d.window, async () => {
      const handle = mountTemplate({
        template: TEMPLATE,
        defineLogic: logicFrom([['store.js', store], ['timers.js', timers], ...parts]),
        container: d.document.getElementById('app'),
      });
      const self = handle.instance;
      self.__env = { play() {}, toast: () => ({ update() {}, close() {} }), ...env };
      await fn(self, frame);
      frame();
    });
  } finally {
    options.debounceRendering = saved;
    d.close();
  }
}

// A bridge call whose answers the test gives, in the order they were asked.
function asked() {
  const waiting = [];
  return {
    ask: () => new Promise((resolve) => waiting.push(resolve)),
    answer: (v) => waiting.shift()(v),
  };
}

// Lets every answer given so far run to its next wait; no frame is drawn.
const settle = () => new Promise((r) => setImmediate(r));

const ITEM = { path: '/b/w-1.zip', file: 'w-1.zip', folder: 'w', created: 1, size: 10 };
const listing = (backups) => ({ worlds: [{ folder: 'w', name: 'W' }], backups, savesDir: '/s', backupsDir: '/b' });

test('an armed backup delete and a list read landing in the same frame both stay, in either order', async () => {
  const SAFETY = { ...ITEM, path: '/b/w-0.zip', file: 'w-0.zip' };
  for (const order of [['click', 'list'], ['list', 'click']]) {
    const list = asked();
    const deleted = [];
    const bridge = { instanceBackups: list.ask, deleteWorldBackup: async (a) => deleted.push(a.path) };
    await page([['worlds.js', worlds]], { bridge }, async (self, frame) => {
      const row = () => self.renderVals().bkBlocks[0].rows.find((r) => r.key === ITEM.path);
      self.openBackups({ id: 'c1', install: 'A', onDisk: true });
      frame();
      list.answer(listing([ITEM]));
      await settle();
      frame();

      self.readBackups('c1');
      const fresh = listing([ITEM, SAFETY]);
      for (const step of order) {
        if (step === 'click') row().del();
        else list.answer(fresh);
        await settle();
      }
      frame();
      assert.equal(self.state.bk.data, fresh, order.join(' then '));
      assert.equal(row().delLabel, 'Удалить?', order.join(' then '));
      row().del();
      await settle();
      assert.deepEqual(deleted, [ITEM.path], order.join(' then '));
    });
  }
});

test('the pings of two servers answering in the same frame both show', async () => {
  const ping = asked();
  await page([['servers.js', servers]], { bridge: { pingServer: ping.ask } }, async (self, frame) => {
    self.pingAll(['a.example', 'B.example']);
    frame();
    assert.deepEqual(Object.keys(self.state.serverStatus).sort(), ['a.example', 'b.example']);
    ping.answer({ online: true, players: 3 });
    ping.answer({ online: false, error: 'refused' });
    await settle();
    frame();
    const st = self.state.serverStatus;
    assert.deepEqual([st['a.example'].online, st['a.example'].pending, st['a.example'].players], [true, undefined, 3]);
    assert.deepEqual([st['b.example'].online, st['b.example'].pending, st['b.example'].error], [false, undefined, 'refused']);
  });
});

test('a Microsoft sign-in copies its code and wears the account it adds before the page draws', async () => {
  const copied = [];
  const bridge = {
    msLoginStart: async () => ({ userCode: 'ABCD-EFGH', verificationUri: 'https://www.microsoft.com/link' }),
    openLoginPage: async () => null,
    msLoginFinish: async () => ({ id: 'm1', name: 'Steve', skin: 'data:image/png;base64,AA', slim: true }),
  };
  const clipboard = { writeText: async (t) => copied.push(t) };
  await page([['accounts.js', accounts]], { bridge, clipboard }, async (self, frame) => {
    self.startMsLogin();
    await settle();
    frame();
    assert.deepEqual(copied, ['ABCD-EFGH']);
    const s = self.state;
    assert.deepEqual([s.accountId, s.skinUrl, s.skinKey, s.slim, s.modal], ['m1', 'data:image/png;base64,AA', 'custom', true, null]);
    assert.deepEqual(s.msAccounts.map((a) => a.id), ['m1']);
  });
});
