// The servers screen against the real back end on the loopback server: a Node status
// server answers the handshake, status and ping; a closed port; the fixture's servers.dat.
// Skipped, with the reason, while this build has no `ostrel serve-ui`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { browser, loopback, serveUiAvailable } from '../harness/index.js';
import { closedPort, statusServer } from '../harness/status-server.js';
import { openScreen } from '../harness/screen-pages.js';

const missing = serveUiAvailable();
const opts = missing ? { skip: `loopback back end unavailable: ${missing}` } : {};

const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
let b;
let lb;
let mc;
let closed;
before(async () => {
  if (missing) return;
  b = await browser();
  mc = await statusServer({
    version: { name: '§6Paper 1.20.1', protocol: 763 },
    players: { online: 3, max: 20 },
    description: { text: '§aДобро', extra: [{ text: ' пожаловать\n§lвторая' }, { text: '\nтретья <b>' }] },
    favicon: PNG,
  });
  closed = await closedPort();
  lb = await loopback();
});
after(async () => {
  await lb?.close?.();
  await mc?.close();
  await b?.close();
});

const card = (page, name) => page.locator('article.srv', { has: page.locator(`[title="${name}"]`) });
const cardText = async (c) => ({
  status: await c.locator('.srv-side span[style*="font-weight: 600"]').textContent(),
  line: await c.locator('.srv-side span[title]').last().textContent(),
  bars: await c.locator('.ping').getAttribute('aria-label'),
  chip: await c.locator('.tagchip').textContent(),
  desc: await c.locator('.srv-motd').textContent(),
  connectOff: await c.getByRole('button', { name: 'Подключиться' }).isDisabled(),
});

test('a status server shows online with players and bars, a closed port "Недоступен", and the saved servers follow', opts, async (t) => {
  await b.run(t, { url: lb.url }, async (page) => {
    await page.waitForFunction(() => window.__OSTREL_DC__?.handle.instance, null, { timeout: 60000 });
    // Own entries on the loopback only: the built-in public server is never pinged here.
    await page.evaluate(([up, down]) => window.__OSTREL_DC__.handle.instance.setState({
      myServers: [{ id: 's1', name: 'Node', addr: `127.0.0.1:${up}` }, { id: 's2', name: 'Closed', addr: `127.0.0.1:${down}` }],
    }), [mc.port, closed]);
    await openScreen(page, 'servers');
    const up = card(page, 'Node');
    await up.getByText('Онлайн').waitFor({ timeout: 60000 });
    const u = await cardText(up);
    const ms = Number(u.line.match(/ · (\d+) мс$/)?.[1]);
    assert.ok(Number.isInteger(ms), u.line);
    const lit = ms < 50 ? 4 : ms < 100 ? 3 : ms < 150 ? 2 : 1;
    assert.deepEqual(u, {
      status: 'Онлайн', line: `3/20 игроков · ${ms} мс`, bars: `Пинг ${ms} мс, ${lit} из 4 делений`,
      chip: 'Paper 1.20.1', desc: 'Добро пожаловать\nвторая', connectOff: false,
    });
    assert.equal(await up.locator('img.srv-favicon').getAttribute('src'), PNG);
    assert.deepEqual(mc.handshakes.at(-1), { host: '127.0.0.1', port: mc.port, next: 1 });

    const down = card(page, 'Closed');
    await down.getByText('Недоступен').waitFor({ timeout: 60000 });
    assert.deepEqual(await cardText(down), {
      status: 'Недоступен', line: 'Сервер выключен или порт закрыт', bars: 'Нет связи', chip: 'в лаунчере', desc: 'Добавлен в лаунчере', connectOff: true,
    });

    // The fixture's servers.dat, after the own entries, in its order.
    const names = await page.$$eval('article.srv [title]', (els) => els.filter((e) => e.tagName === 'SPAN' && e.closest('.srv-main')).map((e) => e.textContent));
    assert.deepEqual(names, ['Node', 'Closed', 'Fixture Server', 'Second Server']);
    const second = card(page, 'Second Server');
    await second.getByText('Недоступен').waitFor({ timeout: 60000 });
    assert.equal(await second.locator('.srv-motd').textContent(), 'Из игры · Общая папка .minecraft');
    assert.equal(await second.locator('.tagchip').textContent(), 'из игры');
  });
});

test('a server added through the dialog with the minecraft:// prefix is pinged; the same address again is refused', opts, async (t) => {
  await b.run(t, { url: lb.url }, async (page) => {
    await page.waitForFunction(() => window.__OSTREL_DC__?.handle.instance, null, { timeout: 60000 });
    await page.evaluate(() => window.__OSTREL_DC__.handle.instance.setState({ myServers: [] }));
    await openScreen(page, 'servers');
    const dialog = page.getByRole('dialog');
    for (const [name, addr] of [['Друзья', `MINECRAFT://127.0.0.1:${mc.port}`], ['Ещё раз', `minecraft://127.0.0.1:${mc.port}`]]) {
      await page.getByRole('button', { name: 'Добавить сервер' }).click();
      await dialog.getByLabel('Название').fill(name);
      await dialog.getByLabel('Адрес сервера').fill(addr);
      await dialog.getByRole('button', { name: 'Добавить' }).click();
    }
    await dialog.getByText('Этот сервер уже в списке').waitFor();
    await dialog.getByRole('button', { name: 'Отмена' }).click();
    const c = card(page, 'Друзья');
    await c.getByText('Онлайн').waitFor({ timeout: 60000 });
    assert.equal(await c.locator('.srv-main span[style*="font-mono"]').textContent(), `127.0.0.1:${mc.port}`);
    assert.deepEqual((await page.evaluate(() => window.__OSTREL_DC__.handle.instance.state.myServers)).map((x) => [x.name, x.addr]), [['Друзья', `127.0.0.1:${mc.port}`]]);
  });
});
