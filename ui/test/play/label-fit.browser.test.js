// The play button while loading keeps its stage on one line with the share beside it,
// whole and inside the button, in both languages and at both window sizes, however
// long the stage: the share is what a waiting player reads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { demoSuite, openDemo } from '../harness/index.js';

const ctx = demoSuite();
const STAGES = [['Скачивание ассетов (177/600)…', 55], ['Запуск процессоров NeoForge (3/12)…', 40], ['Подготовка версии Очень длинное имя установки для проверки…', 0]];

for (const lang of ['en', 'ru']) {
  for (const viewport of [{ width: 1280, height: 768 }, { width: 1024, height: 640 }]) {
    test(`the share fits on the loading button (${lang}, ${viewport.width}×${viewport.height})`, async (t) => {
      await ctx.b.run(t, { url: ctx.site.url, lang, viewport }, async (page) => {
        await openDemo(page, ctx.site);
        await page.waitForFunction(() => window.__OSTREL_DC__?.handle.instance);
        for (const [stage, progress] of STAGES) {
          // The launch's own state, as its progress reports set it.
          await page.evaluate(([launchStage, p]) => window.__OSTREL_DC__.handle.instance.setState({ launching: true, launched: false, progress: p, launchStage }), [stage, progress]);
          const share = page.locator('.play .play-l2 > span').nth(1);
          await share.waitFor();
          assert.equal(await share.textContent(), ` · ${progress}%`);
          const [button, line, shown] = await Promise.all([page.locator('.play').boundingBox(), page.locator('.play .play-l2').boundingBox(), share.boundingBox()]);
          assert.ok(line.height < 20, `${stage}: the stage line is ${line.height}px high`);
          assert.ok(shown.x >= button.x && shown.x + shown.width <= button.x + button.width - 8, `${stage}: the share stands outside the button`);
        }
      });
    });
  }
}
