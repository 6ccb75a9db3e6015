// Page steps shared by the browser checks of the mods, servers, news and screenshots
// screens: waiting for the back end's instances, choosing one and a screen, commands
// that would open the desktop's programs answered in the page instead, files on disk.
import fs from 'node:fs';

// Waits until the instance list has arrived (with `id` in it when given).
export function instancesRead(page, id) {
  return page.waitForFunction((want) => {
    const list = window.__OSTREL_DC__?.handle.instance?.state.instances;
    return Array.isArray(list) && (!want || list.some((i) => i && i.id === want));
  }, id || '', { timeout: 60000 });
}

// Selects the instance and shows the screen.
export async function openScreen(page, tab, instanceId) {
  if (instanceId) await instancesRead(page, instanceId);
  else await page.waitForFunction(() => window.__OSTREL_DC__?.handle.instance, null, { timeout: 60000 });
  await page.evaluate(([t, id]) => {
    const a = window.__OSTREL_DC__.handle.instance;
    if (id) a.setState({ versionId: id });
    a.setTab(t);
  }, [tab, instanceId || '']);
}

export const state = (page, key) => page.evaluate((k) => window.__OSTREL_DC__.handle.instance.state[k], key);

// `open_link` and `open_folder` would start the desktop's opener: the page's calls are
// recorded and answered here. Answers the list of their arguments.
export async function keepOpenersInPage(page) {
  const opened = [];
  await page.route(/\/__ipc\/(open_link|open_folder)$/, (route) => {
    const name = route.request().url().split('/').pop();
    opened.push({ name, args: JSON.parse(route.request().postData() || '{}') });
    return route.fulfill({ status: 200, contentType: 'application/json', body: 'null' });
  });
  return opened;
}

// Toasts on the page as {kind, title, text}.
export const toasts = (page) =>
  page.$$eval('.toast', (els) => els.map((el) => ({
    kind: [...el.classList].find((c) => c.startsWith('toast-'))?.slice(6),
    title: el.querySelector('.toast-title')?.textContent || '',
    text: el.querySelector('.toast-text')?.textContent || '',
  })));

export function waitToast(page, title, timeout = 60000) {
  return page.waitForFunction((t) => [...document.querySelectorAll('.toast-title')].some((e) => e.textContent === t), title, { timeout });
}

// Waits until fn() is true (checks made in this process, such as recorded requests).
export async function until(fn, what = 'the condition', ms = 60000) {
  const end = Date.now() + ms;
  while (!(await fn())) {
    if (Date.now() > end) throw new Error('never happened: ' + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Waits for a file to appear (or, with gone, to disappear) on disk.
export async function waitPath(file, { gone = false, ms = 60000 } = {}) {
  const end = Date.now() + ms;
  while (fs.existsSync(file) === gone) {
    if (Date.now() > end) throw new Error((gone ? 'still there: ' : 'never came: ') + file);
    await new Promise((r) => setTimeout(r, 100));
  }
}
