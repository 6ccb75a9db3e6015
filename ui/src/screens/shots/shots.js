// The screenshots screen: every instance's pictures and the shared folder's.
import { toast } from '../../panels/toasts.js';
import { fmtBytes, plural } from '../../i18n/index.js';
import { SHOT_EXAMPLES } from '../../pure/news-badge.js';
import { bridgeOf } from '../../logic/index.js';
import { errorText } from '../../bridge/transport.js';
import { verbatim } from '../../i18n/verbatim.js';


export default {
  uses: { play: ['currentEntry'] },
  state: { realShots: null },
  methods: {
    async loadShots() {
      const b = bridgeOf(this);
      if (!b || b.mode === 'demo') return;
      try {
        const list = await b.listScreenshots();
        if (list && list.length) this.setState({ realShots: list });
        else this.setState((s) => (s.realShots === null ? { realShots: [] } : null));
      } catch (e) {
        toast(errorText(e), { kind: 'error', title: 'Скриншоты не прочитались' });
      }
    },
    async copyShotPath(path) {
      try {
        await globalThis.navigator.clipboard.writeText(path);
      } catch (e) {
        toast(errorText(e), { kind: 'error', title: 'Путь не скопирован' });
        return;
      }
      toast(verbatim(path), { kind: 'success', title: 'Путь к снимку скопирован', timeout: 3000 });
    },
    openShotsFolder() {
      const e = this.currentEntry?.();
      const b = bridgeOf(this);
      // Every entry is an instance folder, the two fixed ones too (made at their first launch).
      if (b) b.openFolder(e && e.id ? `%MINECRAFT%/instances/${e.id}/screenshots` : '%MINECRAFT%/screenshots');
    },
  },
  vals(self) {
    const s = self.state;
    const b = bridgeOf(self);
    const real = b && b.mode !== 'demo' ? s.realShots : null;
    const cards = s.tab !== 'shots' ? [] : real
      ? real.map((x) => ({
          key: x.path,
          pic: b.fileSrc ? b.fileSrc(x.path) : '',
          name: verbatim(x.name),
          // Without an instance the folder is the shared one, named in the launcher's words.
          line: fmtBytes(Number(x.size) || 0) + (x.instanceName ? ' · ' + (x.instanceId ? verbatim(x.instanceName) : x.instanceName) : ''),
          actions: true,
          open: () => b.openFolder(x.path),
          copy: () => self.copyShotPath(x.path),
        }))
      : SHOT_EXAMPLES.map((x) => ({ key: x.file, pic: x.img, name: x.file, line: x.size + ' · ' + x.title, actions: false }));
    return {
      tab_shots: s.tab === 'shots',
      shotsHead: real ? `${real.length} ${plural(real.length, 'снимок', 'снимка', 'снимков')} · все установки и общая папка` : 'Пример · реальные снимки появятся в приложении',
      shotsCards: cards,
      shotsEmpty: !!real && !real.length,
      shotsFolder: () => self.openShotsFolder(),
    };
  },
};
