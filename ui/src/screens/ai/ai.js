// The AI modpack dialog: asking, the preset fallback, ticking and the install into a
// new instance. A request or install goes on while the dialog is closed.
import { toast } from '../../panels/toasts.js';
import { formatDecimal, plural, translateText } from '../../i18n/index.js';
import { CHIPS, DEFAULT_PROMPT, FALLBACK_DELAY, doneToast, fallbackPack, groupMods, modSize, newInstance, packWeight, parsePack } from './ai-pack.js';
import { bridgeOf } from '../../logic/index.js';
import { errorText } from '../../bridge/transport.js';
import { verbatim } from '../../i18n/verbatim.js';

const logOf = (self) => (self.__env && self.__env.log) || globalThis.console;
const wait = (self, ms) => new Promise((r) => (self.later ? self.later(r, ms) : setTimeout(r, ms)));

export default {
  uses: {
    app: ['later'],
    content: ['refreshMods'],
    frame: ['setTab'],
    installs: ['addInstance'],
    store: ['loadInstances'],
  },
  state: () => ({ aiOpen: false, aiPrompt: '', aiStatus: 'idle', aiResult: null, aiNote: '', dlBusy: false, dlDone: false, dlProgress: 0, dlStage: '' }),
  methods: {
    openAiDialog() {
      this.setState({ aiOpen: true });
    },
    closeAiDialog() {
      this.setState({ aiOpen: false });
    },
    async aiGenerate(text) {
      if (this.state.aiStatus === 'loading') return;
      const prompt = String(text ?? this.state.aiPrompt).trim() || DEFAULT_PROMPT;
      this.setState({ aiStatus: 'loading', aiResult: null, aiNote: '', dlBusy: false, dlDone: false, dlProgress: 0, dlStage: '' });
      let result;
      try {
        const reply = await bridgeOf(this).generateModpack(prompt);
        result = parsePack(reply);
      } catch (e) {
        const why = errorText(e);
        this.setState({ aiNote: `ИИ недоступен (${why}) — показан готовый пресет.` });
        logOf(this).warn('[ostrel] generate_ai_modpack:', why);
        await wait(this, FALLBACK_DELAY);
        result = fallbackPack(prompt);
      }
      this.setState({ aiResult: result, aiStatus: 'done' });
    },
    aiChip(text) {
      this.setState({ aiPrompt: text });
      this.aiGenerate(text);
    },
    aiToggle(id) {
      this.setState((s) => {
        const r = s.aiResult;
        return !r || s.dlBusy ? null : { aiResult: { ...r, mods: r.mods.map((m) => (m.id === id ? { ...m, checked: !m.checked } : m)) } };
      });
    },
    async startDownload() {
      const r = this.state.aiResult;
      const b = bridgeOf(this);
      if (!r || this.state.dlBusy || !b) return;
      const picked = r.mods.filter((m) => m.checked);
      if (!picked.length) return;
      // A preset's install is named in the page's language; a model's title is its own.
      const inst = newInstance(r.preset ? { ...r, title: translateText(r.title) } : r, Date.now());
      this.setState({ dlBusy: true, dlDone: false, dlProgress: 0, dlStage: 'Поиск модов на Modrinth…' });
      const onProgress = (p) => {
        const pct = Math.round(Number(p && p.percent) || 0);
        const label = p && p.label;
        this.setState((s) => ({ dlProgress: Math.max(s.dlProgress, pct), dlStage: label || s.dlStage }));
      };
      try {
        const rep = await b.installMods({ instanceId: inst.id, instanceName: inst.name, version: inst.version, mods: picked.map((m) => ({ name: m.name })), onProgress });
        this.addInstance?.({ ...inst, mods: (rep.installed || []).length });
        this.setState({ dlBusy: false, dlDone: true, dlProgress: 100, dlStage: 'Готово', versionId: inst.id });
        this.loadInstances?.(false);
        this.refreshMods?.(inst.id);
        this.__env?.play?.('done');
        const t = doneToast(rep, inst.name);
        toast(t.message, { kind: t.kind, title: t.title, timeout: t.duration, notify: true, target: { tab: 'installs', instanceId: inst.id } });
      } catch (e) {
        this.setState({ dlBusy: false, dlProgress: 0, dlStage: '' });
        toast(errorText(e), { kind: 'error', title: 'Сборка не скачалась' });
      }
    },
    aiToInstalls() {
      this.setState({ aiOpen: false });
      this.setTab?.('installs');
    },
  },
  vals(self) {
    const s = self.state;
    const r = s.aiResult;
    const busy = s.dlBusy;
    const groups = r && s.aiOpen ? groupMods(r.mods) : [];
    const ticked = r ? r.mods.filter((m) => m.checked).length : 0;
    const weight = packWeight(r ? r.mods : []);
    // Enter in the field follows the rule of the button beside it.
    const askOff = s.aiStatus === 'loading' || busy;
    // The model's answer is data, shown as the service gave it; a preset and the words put
    // in for what the answer left out are the launcher's own.
    const own = !!(r && r.preset);
    const answer = (v, filler) => (own || v === filler ? v : verbatim(v));
    return {
      aiShow: !!s.aiOpen,
      aiClose: () => self.closeAiDialog(),
      aiStop: (e) => e.stopPropagation(),
      aiChipText: own ? 'Готовый пресет' : 'ИИ подключен',
      aiPromptVal: s.aiPrompt,
      onAiPrompt: (e) => self.setState({ aiPrompt: e.currentTarget.value }),
      onAiKey: (e) => e.key === 'Enter' && !askOff && self.aiGenerate(),
      aiAsk: () => self.aiGenerate(),
      aiAskLabel: s.aiStatus === 'loading' ? 'Подбираю…' : 'Собрать',
      aiAskOff: askOff,
      // The field takes the chip's text as shown, so an English page asks in English.
      aiChips: CHIPS.map((c) => ({ label: c, pick: () => self.aiChip(translateText(c)) })),
      aiIdle: s.aiStatus === 'idle',
      aiLoading: s.aiStatus === 'loading',
      aiSkel: [1, 2, 3, 4, 5],
      aiDone: s.aiStatus === 'done' && !!r,
      aiTitle: r ? answer(r.title, 'Сборка от ИИ') : '',
      aiDesc: r ? answer(r.description) : '',
      aiLoader: r ? r.loader : '',
      aiVersion: r ? r.version : '',
      aiOrigin: own ? 'Готовый пресет' : 'Подобрано ИИ',
      aiGroups: groups.map((g) => ({
        title: g.title,
        count: `${g.ticked} из ${g.mods.length} ${plural(g.mods.length, 'мода', 'модов', 'модов')}`,
        mods: g.mods.map((m) => ({ ...m, name: verbatim(m.name), category: answer(m.category, 'Разное'), description: answer(m.description), cls: 'aimod ' + (m.checked ? 'on' : 'off'), pressed: m.checked ? 'true' : 'false', toggle: () => self.aiToggle(m.id), off: busy, size: '≈' + formatDecimal(modSize(m), 1) + ' МБ' })),
      })),
      aiCount: `Модов в сборке: ${ticked} · Примерный вес: ≈${formatDecimal(weight.mb, weight.digits)} МБ`,
      aiBusy: busy,
      aiStage: s.dlStage,
      aiPct: s.dlProgress + '%',
      aiBar: `width: ${s.dlProgress}%`,
      aiInstalled: s.dlDone,
      aiCanInstall: !busy && !s.dlDone,
      aiInstallOff: !ticked,
      aiInstall: () => self.startDownload(),
      aiOpenInstalls: () => self.aiToInstalls(),
    };
  },
};
