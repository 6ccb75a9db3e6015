// The AI dialog's logic over a recording bridge: the preset after the pause when the
// model fails, a request that goes on while the dialog is closed, and the install of
// the ticked mods into a new instance.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { screen, toastPage, toastsOf } from '../harness/screen-fakes.js';
import { tick } from '../logic/fakes.js';
import ai from '../../src/screens/ai/ai.js';
import { verbatim } from '../../src/i18n/verbatim.js';

let page;
before(() => {
  page = toastPage();
});
after(() => page.close());

const fenced = 'Вот что подойдёт:\n```json\n' + JSON.stringify({
  title: 'Туман', description: 'Страшно', loader: 'Forge 47', version: 'Minecraft 1.20.1',
  mods: [{ name: 'Cave Dweller', category: 'Существа' }, { name: 'Embeddium', category: 'Оптимизация' }, { name: 'Oculus', category: 'Графика' }],
}) + '\n```\nУдачи!';

test('a failing or unreadable answer shows the preset of the prompt only after the pause', async () => {
  for (const [answer, prompt, asked, title] of [
    [new Error('OpenRouter недоступен'), '   ', 'уютное выживание', 'Уютная долина'],
    ['Извините, не могу помочь.', 'хоррор с туманом', 'хоррор с туманом', 'Туманный ужас'],
  ]) {
    const { self, named, later, runLater } = screen([ai], { answers: { generateModpack: answer }, state: { aiOpen: true, aiPrompt: prompt } });
    const asking = self.aiGenerate();
    await tick();
    assert.deepEqual(named('generateModpack').map((c) => c[1]), [asked]);
    assert.deepEqual([self.state.aiStatus, self.state.aiResult, later.map((l) => l.ms)], ['loading', null, [900]], asked);
    assert.match(self.state.aiNote, /^ИИ недоступен \(.+\) — показан готовый пресет\.$/);
    runLater(900);
    await asking;
    assert.deepEqual([self.state.aiStatus, self.state.aiResult.title, ai.vals(self).aiChipText], ['done', title, 'Готовый пресет'], asked);
  }
});

test('a request goes on while the dialog is closed and shows on reopening; a second ask waits for it', async () => {
  let answer;
  const { self, named } = screen([ai], { answers: { generateModpack: () => new Promise((ok) => (answer = ok)) }, state: { aiOpen: true } });
  const asking = self.aiGenerate('хоррор');
  self.closeAiDialog();
  await self.aiGenerate('пвп');
  assert.equal(named('generateModpack').length, 1);
  answer(fenced);
  await asking;
  self.openAiDialog();
  const v = ai.vals(self);
  assert.deepEqual([v.aiDone, v.aiTitle, v.aiLoader, v.aiVersion, v.aiChipText], [true, verbatim('Туман'), 'Forge', '1.20.1', 'ИИ подключен']);
  assert.deepEqual(v.aiGroups.map((g) => [g.title, g.count]), [['Оптимизация и ядро', '1 из 1 мода'], ['Графика и атмосфера', '1 из 1 мода'], ['Геймплей и контент', '1 из 1 мода']]);
});

test('the ticked mods install by name into a new instance, with progress that only rises', async () => {
  let report;
  const { self, named } = screen([ai], {
    answers: {
      generateModpack: fenced,
      installMods: (o) => {
        report = o.onProgress;
        return new Promise((ok) => setTimeout(() => ok({ installed: [{ name: 'Cave Dweller', file: 'cave.jar' }, { name: 'Oculus', file: 'oculus.jar' }, { name: 'x', file: 'lib.jar', dependency: true }], skipped: [] }), 5));
      },
    },
    state: { aiOpen: true },
  });
  const added = [];
  self.addInstance = (i) => added.push(i);
  await self.aiGenerate('хоррор');
  self.aiToggle('m1');
  assert.match(ai.vals(self).aiCount, /^Модов в сборке: 2 · Примерный вес: ≈\d+(,\d)? МБ$/);
  const t0 = Date.now();
  const installing = self.startDownload();
  await self.startDownload();
  assert.equal(named('installMods').length, 1, 'one install at a time');
  const [[, args]] = named('installMods');
  assert.ok(/^c\d+$/.test(args.instanceId) && Number(args.instanceId.slice(1)) >= t0);
  assert.deepEqual([args.instanceName, args.version, args.mods], ['Туман', 'Forge 1.20.1', [{ name: 'Cave Dweller' }, { name: 'Oculus' }]]);
  report({ percent: 60, label: 'Скачивание cave.jar' });
  report({ percent: 30, label: 'Поиск «Oculus»' });
  assert.deepEqual([self.state.dlProgress, self.state.dlStage], [60, 'Поиск «Oculus»']);
  self.aiToggle('m0');
  assert.equal(self.state.aiResult.mods[0].checked, true, 'ticks are locked while installing');
  await installing;
  assert.deepEqual(added, [{ id: args.instanceId, name: 'Туман', version: 'Forge 1.20.1', mods: 3 }]);
  assert.deepEqual([self.state.versionId, self.state.dlDone, ai.vals(self).aiInstalled], [args.instanceId, true, true]);
  const t = toastsOf(page).at(-1);
  assert.deepEqual([t.kind, t.title, t.text], ['success', 'Сборка «Туман» установлена', 'Скачано модов: 3, из них зависимостей: 1. Сборка выбрана в панели запуска.']);
});
