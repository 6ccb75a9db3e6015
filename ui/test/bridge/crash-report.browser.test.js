// «Отчёт о сбое» after a real crash of the fixture game on the machine's JVM: the crash
// toast's button hands the report to the desktop's opener, and once the report is gone
// the console's button says so and makes nothing in its place. The desktop's opener is
// a stand-in xdg-open first on the back end's PATH that writes down what it was given
// and, as the real one does after handing the file on, exits 0. Skipped, with the
// reason, while this build has no `ostrel serve-ui`.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { loopbackSuite, eventually, toastShown } from '../harness/index.js';

const opener = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-opener-'));
const opened = path.join(opener, 'opened.log');
fs.writeFileSync(path.join(opener, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\nexit 0\n`, { mode: 0o755 });
process.on('exit', () => fs.rmSync(opener, { recursive: true, force: true }));

const ctx = loopbackSuite({ version: '1.20.1', env: { PATH: `${opener}:${process.env.PATH}` } });
const openedPaths = () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);

// Beta is the fixture's Release 1.20.1; its game writes a crash report and exits with 255.
const seed = (javaPath) => {
  const rec = { versionId: 'beta', javaPath, jvm: '-Dostrel.fixture=crash-report', opts: { console: true, hide: false, offlineSkin: false, backup: false, sound: false } };
  return `if (!sessionStorage.getItem('seeded')) { sessionStorage.setItem('seeded', '1'); localStorage.setItem('ostrel.vizovide.v1', ${JSON.stringify(JSON.stringify(rec))}); }`;
};

test('the crash toast opens the report, and the console says a report that is gone is missing', ctx.opts, async (t) => {
  const { b, lb } = ctx;
  await b.run(t, { url: lb.url, init: [seed(lb.javaPath)] }, async (page) => {
    await page.locator('.verbtn', { hasText: 'Release 1.20.1' }).waitFor({ timeout: 60000 });
    await page.locator('.play').click();
    await toastShown(page, /^Игра аварийно закрылась/, { timeout: 120000 });
    await page.locator('.toast-error .toast-action', { hasText: 'Отчёт о сбое' }).click();
    const report = await eventually(() => openedPaths()[0], 'the report handed to xdg-open');
    assert.match(report, /[\\/]instances[\\/]beta[\\/]crash-reports[\\/][^\\/]+\.txt$/);
    assert.ok(fs.statSync(report).isFile(), report);

    // The player removed the report meanwhile: the console's button says why nothing opens.
    fs.rmSync(report);
    await page.locator('.gc-crash button', { hasText: 'Отчёт о сбое' }).click();
    await toastShown(page, 'Файл не открылся');
    const said = await page.locator('.toast-error', { hasText: 'Файл не открылся' }).locator('.toast-text').textContent();
    assert.match(said, /^Не найдено: .*crash-reports[\\/][^\\/]+\.txt$/);
    assert.equal(fs.existsSync(report), false, 'the missing report was made into something');
    assert.deepEqual(openedPaths(), [report], 'a missing report was handed to the opener');
  });
});
