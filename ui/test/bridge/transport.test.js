import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { chooseTransport, createHttpTransport, readHttpToken } from '../../src/bridge/transport.js';
import { createDemoTransport } from '../../src/bridge/demo/index.js';
import { createBridge } from '../../src/bridge/core.js';
import { toastSpy, consoleSpy } from './recording.js';
import { dom } from '../harness/dom.js';

describe('choosing the transport', () => {
  const CASES = [
    ['the shell interface wins over a meta', { __OSTREL__: { invoke() {}, listen() {} } }, '<meta name="ostrel-transport" content="http;abc">', 'shell'],
    ['a meta with a token selects http', {}, '<meta name="ostrel-transport" content="http;abc">', 'http'],
    ['a meta without a token is ignored', {}, '<meta name="ostrel-transport" content="http;">', 'demo'],
    ['another transport name is ignored', {}, '<meta name="ostrel-transport" content="ws;abc">', 'demo'],
    ['nothing selects the demo', {}, '', 'demo'],
  ];
  for (const [what, extra, head, mode] of CASES) {
    test(what, () => {
      const { window, document, close } = dom({ html: `<html><head>${head}</head><body></body></html>` });
      try {
        Object.assign(window, extra);
        assert.equal(chooseTransport(window, document).mode, mode);
      } finally {
        close();
      }
    });
  }

  test('the token is read after the first ";"', () => {
    const { document, close } = dom({ html: '<head><meta name="ostrel-transport" content="http;a;b"></head>' });
    assert.equal(readHttpToken(document), 'a;b');
    close();
  });
});

// fetch and EventSource stand-ins for the loopback server.
function fakeServer() {
  const requests = [];
  const streams = [];
  const replies = new Map();
  class FakeEventSource {
    constructor(url) {
      this.url = url;
      this.handlers = new Map();
      streams.push(this);
    }
    addEventListener(name, cb) {
      if (!this.handlers.has(name)) this.handlers.set(name, []);
      this.handlers.get(name).push(cb);
    }
    fire(name, data) {
      for (const cb of this.handlers.get(name) ?? []) cb({ data });
    }
  }
  const env = {
    EventSource: FakeEventSource,
    async fetch(url, init) {
      requests.push({ url, init });
      const [status, type, body] = replies.get(url) ?? [200, 'application/json', 'null'];
      return {
        ok: status >= 200 && status < 300,
        headers: { get: (h) => (h.toLowerCase() === 'content-type' ? type : null) },
        text: async () => (typeof body === 'string' ? body : ''),
        arrayBuffer: async () => Uint8Array.from(body).buffer,
      };
    },
  };
  return { env, requests, streams, replies };
}

describe('http transport', () => {
  test('invoke posts JSON with the token; raw answers become bytes; other statuses reject with the body', async () => {
    const s = fakeServer();
    const t = createHttpTransport('tok', s.env);
    s.replies.set('/__ipc/list_java', [200, 'application/json; charset=utf-8', '[{"major":21}]']);
    s.replies.set('/__ipc/read_skin_png', [200, 'application/octet-stream', [137, 80, 78, 71]]);
    s.replies.set('/__ipc/open_link', [422, 'text/plain', 'Эту ссылку лаунчер не открывает']);
    assert.deepEqual(await t.invoke('list_java', {}), [{ major: 21 }]);
    const png = await t.invoke('read_skin_png', { path: '/s.png' });
    assert.ok(png instanceof Uint8Array);
    assert.deepEqual([...png], [137, 80, 78, 71]);
    await assert.rejects(t.invoke('open_link', { url: 'http://x' }), (e) => e === 'Эту ссылку лаунчер не открывает');
    const r = s.requests[1];
    assert.equal(r.init.method, 'POST');
    assert.equal(r.init.headers['X-Ostrel-Token'], 'tok');
    assert.equal(r.init.body, '{"path":"/s.png"}');
    await t.windowOp('minimize');
    assert.equal(s.requests.at(-1).url, '/__ipc/shell:window');
    assert.equal(s.requests.at(-1).init.body, '{"op":"minimize"}');
  });

  test('one stream; listen resolves after it opens; named and wrapped events both arrive; unsubscribe stops them', async () => {
    const s = fakeServer();
    const t = createHttpTransport('t k', s.env);
    const got = [];
    let resolved = false;
    const pending = t.listen('game-log', (p) => got.push(p)).then((off) => {
      resolved = true;
      return off;
    });
    const second = t.listen('game-exit', (p) => got.push(p));
    await new Promise((r) => setImmediate(r));
    assert.equal(resolved, false);
    assert.equal(s.streams.length, 1);
    assert.equal(s.streams[0].url, '/__ipc/events?t=t%20k');
    s.streams[0].fire('open');
    const off = await pending;
    await second;
    s.streams[0].fire('game-log', '{"lines":[1]}');
    s.streams[0].fire('message', '{"event":"game-exit","payload":{"code":0}}');
    s.streams[0].fire('game-log', 'not json');
    off();
    s.streams[0].fire('game-log', '{"lines":[2]}');
    assert.deepEqual(got, [{ lines: [1] }, { code: 0 }]);
  });

  test('a stream that fails to open lets listen resolve, so the command still runs', async () => {
    const s = fakeServer();
    const t = createHttpTransport('t', s.env);
    const pending = t.listen('import-progress', () => {});
    s.streams[0].fire('error');
    assert.equal(typeof await pending, 'function');
  });

  test('fileSrc of each transport', () => {
    assert.equal(createHttpTransport('t', fakeServer().env).fileSrc('/g/a b.png'), '/__asset/%2Fg%2Fa%20b.png?t=t');
    const { window, document, close } = dom();
    window.__OSTREL__ = { invoke() {}, listen() {} };
    assert.equal(chooseTransport(window, document).fileSrc('/g/a b.png'), 'ostrel://asset/%2Fg%2Fa%20b.png');
    close();
    assert.equal(createDemoTransport({ storage: null }).fileSrc('/g/a.png'), '/g/a.png');
  });
});

// A demo whose pauses are recorded and run at once.
function quickDemo(extra = {}) {
  const waits = [];
  const storage = new Map();
  let clock = Date.UTC(2026, 0, 1);
  const demo = createDemoTransport({
    storage: { getItem: (k) => (storage.has(k) ? storage.get(k) : null), setItem: (k, v) => storage.set(k, v) },
    setTimeout: (fn, ms) => {
      waits.push(ms);
      clock += ms;
      setImmediate(fn);
    },
    now: () => clock,
    ...extra,
  });
  return { demo, waits, storage, advance: (ms) => { clock += ms; } };
}

const flush = async (n = 50) => {
  for (let i = 0; i < n; i++) await new Promise((r) => setImmediate(r));
};

describe('demo mode', () => {
  test('answers after 200 to 400 ms and never reaches the network', async () => {
    const { demo, waits } = quickDemo({ pause: undefined });
    const fetch = globalThis.fetch;
    globalThis.fetch = () => {
      throw new Error('the demo must not fetch');
    };
    try {
      const versions = await demo.invoke('list_versions', {});
      const hits = await demo.invoke('search_modrinth', { query: { query: '', projectType: 'mod' } });
      const news = await demo.invoke('news_feed', { force: true });
      assert.ok(versions.versions.length >= 38 && versions.versions.length <= 45);
      assert.equal(hits.hits.length, 12);
      assert.equal(news.items.length, 6);
      for (const item of news.items.filter((i) => i.contentPath)) assert.equal(typeof await demo.invoke('news_article', { contentPath: item.contentPath }), 'string');
    } finally {
      globalThis.fetch = fetch;
    }
    for (const w of waits) assert.ok(w >= 200 && w < 400, `pause ${w}`);
  });

  const REJECTIONS = [
    ['generate_ai_modpack', { prompt: 'x' }, 'генерация доступна только в приложении'],
    ['set_mod_enabled', { instanceId: 'i', file: 'nope.jar', enabled: true }, 'Файл не найден: nope.jar'],
    ['set_pack_enabled', { instanceId: 'i', kind: 'resourcepack', name: 'nope.zip', enabled: true }, 'Пак nope.zip не найден'],
    ['restore_world_backup', { instanceId: 'i', path: '/nope.zip' }, 'Это не бэкап этой установки'],
    ['install_curseforge', { instanceId: 'i', instanceName: 'I', version: 'Forge 1.20.1', projectId: '310003', kind: 'mod' },
      { message: 'автор разрешил скачивать «Deep Dark Atlas» только с сайта CurseForge', kind: 'blocked' }],
  ];
  for (const [name, args, want] of REJECTIONS) {
    test(`${name} rejects with ${JSON.stringify(want)}`, async () => {
      const { demo } = quickDemo({ pause: () => 300 });
      await assert.rejects(demo.invoke(name, args), (e) => (assert.deepEqual(e, want), true));
    });
  }

  test('sign-in finishes after 4 s, or is refused after a cancel', async () => {
    const { demo, waits } = quickDemo({ pause: () => 300 });
    await demo.invoke('ms_login_start', {});
    const acc = await demo.invoke('ms_login_finish', {});
    assert.equal(acc.name, 'DemoPlayer');
    assert.ok(waits.includes(4000));
    await demo.invoke('ms_login_start', {});
    const finishing = demo.invoke('ms_login_finish', {});
    await demo.invoke('ms_login_cancel', {});
    await assert.rejects(finishing, (e) => e === 'Вход отменён');
  });

  test('a cancel ends the sign-in\'s wait at once', async () => {
    // The sign-in's own timer never fires here: only the cancel can end the wait.
    const { demo } = quickDemo({ pause: () => 300, signIn: 60000, setTimeout: (fn, ms) => ms !== 60000 && setImmediate(fn) });
    await demo.invoke('ms_login_start', {});
    const finishing = demo.invoke('ms_login_finish', {});
    await flush();
    await demo.invoke('ms_login_cancel', {});
    await assert.rejects(finishing, (e) => e === 'Вход отменён');
    await assert.rejects(demo.invoke('ms_login_finish', {}), (e) => e === 'Вход отменён');
  });

  test('a test page sets the demo\'s sign-in wait through its test settings', async () => {
    const waits = [];
    const setTimeout = (fn, ms) => (waits.push(ms), setImmediate(fn));
    const { window, document, close } = dom();
    window.__OSTREL_TEST__ = { demo: { storage: null, pause: () => 300, signIn: 25, setTimeout } };
    const demo = chooseTransport(window, document);
    close();
    assert.equal(demo.mode, 'demo');
    await demo.invoke('ms_login_start', {});
    assert.equal((await demo.invoke('ms_login_finish', {})).name, 'DemoPlayer');
    assert.deepEqual(waits, [300, 300, 25]);
  });

  test('instances: upsert with defaults, stored, newest lastPlayed first', async () => {
    const { demo, storage, advance } = quickDemo({ pause: () => 300 });
    await demo.invoke('create_instance', { id: 'new1', name: 'New', version: 'Release 1.21.4' });
    let list = await demo.invoke('list_instances', {});
    const made = list.find((x) => x.id === 'new1');
    assert.deepEqual({ ...made, created: 0 }, {
      id: 'new1', name: 'New', version: 'Release 1.21.4', pack: '', loaderVersion: '', mods: 0, playTime: 0,
      lastPlayed: null, lastBackup: null, lastExitCode: null, icon: null, created: 0,
    });
    assert.equal(list.at(-1).id, 'new1');
    advance(1000);
    await demo.invoke('launch_minecraft', { version: 'Release 1.21.4', instanceId: 'new1' });
    list = await demo.invoke('list_instances', {});
    assert.equal(list[0].id, 'new1');
    assert.ok(JSON.parse(storage.get('ostrel.demo.instances')).some((x) => x.id === 'new1'));
  });

  test('worlds and screenshots answer null; pickers answer fixed paths', async () => {
    const { demo } = quickDemo({ pause: () => 300 });
    assert.equal(await demo.invoke('list_worlds', {}), null);
    assert.equal(await demo.invoke('list_screenshots', {}), null);
    assert.match(await demo.dialog({ kind: 'open', directory: true }), /^\//);
    assert.match(await demo.dialog({ kind: 'open', filters: [{ name: 'x', extensions: ['mrpack'] }] }), /\.mrpack$/);
  });

  test('a launch through the bridge: progress, thirteen lines three every 350 ms, and a sample crash', async () => {
    const { demo, waits } = quickDemo({ pause: () => 300 });
    const toast = toastSpy();
    const gameConsole = consoleSpy();
    demo.attach({ toast });
    const bridge = createBridge({ transport: demo, toast, console: gameConsole, reader: {} });
    const batches = [];
    const exits = [];
    await demo.listen('game-log', (b) => batches.push(b));
    await demo.listen('game-exit', (e) => exits.push(e));
    const percents = [];
    await bridge.launchMinecraft({ version: 'Fabric 1.21.4', instanceId: 'demo-survival', instanceName: 'Survival', onProgress: (p) => percents.push(p.percent) });
    await flush();
    assert.deepEqual(percents, [8, 35, 64, 90, 100]);
    assert.deepEqual(batches.map((b) => b.lines.length), [3, 3, 3, 3, 1]);
    assert.equal(waits.filter((w) => w === 350).length, 5);
    const lines = batches.flatMap((b) => b.lines);
    assert.deepEqual(lines.map((l) => l.n), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13]);
    const exception = lines.find((l) => /Exception/.test(l.text));
    assert.equal(exception.level, 'error');
    const ev = demo.simulateGameExit({ crashed: true });
    assert.equal(exits.length, 1);
    assert.equal(ev.instanceId, 'demo-survival');
    assert.equal(ev.reason.line, exception.n);
    assert.equal(ev.crashed, true);
  });

  test('open* commands show an info toast instead of opening anything', async () => {
    const { demo } = quickDemo({ pause: () => 300 });
    const toast = toastSpy();
    demo.attach({ toast });
    assert.equal(await demo.invoke('open_folder', { path: '/g/logs' }), null);
    assert.equal(await demo.invoke('open_link', { url: 'https://modrinth.com' }), null);
    assert.equal(await demo.invoke('open_login_page', { url: 'https://www.microsoft.com/link' }), null);
    assert.deepEqual(toast.shown.map((t) => t.opts.kind), ['info', 'info', 'info']);
    assert.equal(toast.shown[0].message, 'Здесь откроется папка: /g/logs');
  });
});
