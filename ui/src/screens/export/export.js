// The .mrpack export dialog.
import { toast } from '../../panels/toasts.js';
import { fmtBytes } from '../../i18n/index.js';
import { exportFileName } from './export-name.js';
import { GROUPS, entryName, exportSummary, groupState, toggleGroup } from './tree.js';
import { bridgeOf, patch } from '../../logic/index.js';
import { errorText } from '../../bridge/transport.js';
import { verbatim } from '../../i18n/verbatim.js';
import { installName } from '../../pure/versions.js';

const LIMITS = { name: 60, version: 32, author: 40, summary: 200 };

export default {
  fields: ['__expTicket', '__expc'],
  uses: { accounts: ['currentAccount'] },
  state: () => ({ exp: null }),
  methods: {
    async openExport(v) {
      const entry = { id: v.id, install: v.install, name: v.name };
      const ticket = {};
      this.__expTicket = ticket;
      this.setState({ instMenu: '', exp: { v: entry, phase: 'loading', err: '' } });
      try {
        const p = await bridgeOf(this).exportPreview(v.id);
        // An answer for a closed or re-opened dialog is dropped.
        if (this.__expTicket !== ticket || !this.state.exp) return;
        const entries = Array.isArray(p && p.entries) ? p.entries : [];
        const sel = {};
        for (const e of entries) sel[e.path] = !!e.selected;
        const acc = typeof this.currentAccount === 'function' ? this.currentAccount() : null;
        this.setState({
          exp: {
            v: entry, phase: 'form', err: '', entries, sel, open: {},
            label: (p && p.version) || '', loaderVersion: (p && p.loaderVersion) || '',
            name: (p && p.name) || v.install, version: '1.0.0', author: (acc && acc.name) || '', summary: '', pct: 0, stage: '',
          },
        });
      } catch (e) {
        if (this.__expTicket !== ticket || !this.state.exp) return;
        this.setState({ exp: { v: entry, phase: 'error', err: errorText(e) } });
      }
    },
    closeExport() {
      if (this.state.exp && this.state.exp.phase !== 'busy') this.__expTicket = null;
      patch(this, 'exp', (x) => (x && x.phase !== 'busy' ? null : x));
    },
    patchExp(p) {
      patch(this, 'exp', p);
    },
    async runExport() {
      const x = this.state.exp;
      if (!x || x.phase !== 'form') return;
      const name = x.name.trim();
      const version = x.version.trim();
      if (!name || !version) return this.patchExp({ err: 'Укажите название и версию сборки' });
      const include = x.entries.filter((e) => x.sel[e.path]).map((e) => e.path);
      if (!include.length) return this.patchExp({ err: 'Отметьте хотя бы один файл' });
      const b = bridgeOf(this);
      let dest;
      try {
        dest = await b.saveMrpackDialog(exportFileName(name, version));
      } catch (e) {
        return this.patchExp({ err: errorText(e) });
      }
      if (!dest) return;
      this.patchExp({ phase: 'busy', pct: 0, stage: 'Подготовка…', err: '' });
      try {
        const r = await b.exportMrpack({
          instanceId: x.v.id,
          dest,
          meta: { name, version, summary: x.summary.trim(), author: x.author.trim() },
          include,
          onProgress: (p) => this.patchExp({ pct: Math.round(Number(p && p.percent) || 0), stage: (p && p.label) || '' }),
        });
        this.__expTicket = null;
        this.setState({ exp: null });
        this.__env && this.__env.play && this.__env.play('done');
        const path = (r && r.path) || dest;
        toast(`С Modrinth: ${r && r.downloads} · в overrides: ${r && r.overrides} · ${fmtBytes(r && r.size)}\n${verbatim(path)}`, {
          kind: 'success',
          title: `«${verbatim(name)}» ${verbatim(version)} экспортирована`,
          timeout: 9000,
          actions: [{ label: 'Показать файл', onClick: () => b.openFolder(path) }],
        });
      } catch (e) {
        this.patchExp({ phase: 'form', err: errorText(e) });
      }
    },
  },
  vals(self) {
    // Closed, the dialog's values still exist (empty), so the template names only known values.
    const x = self.state.exp || { v: { install: '', name: '' }, phase: 'closed', entries: [], sel: {}, open: {}, name: '', version: '', author: '', summary: '' };
    const form = x.phase === 'form' || x.phase === 'busy';
    const busy = x.phase === 'busy';
    const field = (k) => (e) => self.patchExp({ [k]: e.currentTarget.value.slice(0, LIMITS[k]), err: '' });
    const groups = form
      ? GROUPS.filter(([g]) => x.entries.some((e) => e.group === g)).map(([g, label]) => {
          const st = groupState(x.entries, x.sel, g);
          const open = !!x.open[g];
          return {
            label,
            count: `${st.chosen} из ${st.total}`,
            boxCls: st.state === 'all' ? 'xp-box is-on' : st.state === 'some' ? 'xp-box is-some' : 'xp-box',
            aria: st.state === 'all' ? 'true' : st.state === 'some' ? 'mixed' : 'false',
            toggle: () => patch(self, 'exp', (cur) => cur && { ...cur, sel: toggleGroup(cur.entries, cur.sel, g) }),
            showLabel: 'Показать файлы: ' + label,
            open,
            expanded: open ? 'true' : 'false',
            caret: open ? '▾' : '▸',
            flip: () => patch(self, 'exp', (cur) => cur && { ...cur, open: { ...cur.open, [g]: !cur.open[g] } }),
            items: open
              ? x.entries.filter((e) => e.group === g).map((e) => ({
                  name: verbatim(entryName(e)),
                  path: verbatim(e.path),
                  boxCls: x.sel[e.path] ? 'xp-box is-on' : 'xp-box',
                  aria: x.sel[e.path] ? 'true' : 'false',
                  tag: e.modrinth ? 'Modrinth' : 'в overrides',
                  tagCls: e.modrinth ? 'xp-tag is-mr' : 'xp-tag',
                  size: fmtBytes(e.size),
                  flip: () => patch(self, 'exp', (cur) => cur && { ...cur, sel: { ...cur.sel, [e.path]: !cur.sel[e.path] } }),
                }))
              : [],
          };
        })
      : [];
    return {
      expOpen: !!self.state.exp,
      expTitle: `Экспорт «${installName(x.v)}»`,
      expSub: (x.label || x.v.name) + (x.loaderVersion ? ' · загрузчик ' + x.loaderVersion : '') + ' → .mrpack',
      expLoading: x.phase === 'loading',
      expError: x.phase === 'error',
      expErrText: x.err || '',
      expForm: form,
      expBusy: busy,
      expName: x.name,
      expVersion: x.version,
      expAuthor: x.author,
      expSummary: x.summary,
      onExpName: field('name'),
      onExpVersion: field('version'),
      onExpAuthor: field('author'),
      onExpSummary: field('summary'),
      expGroups: groups,
      expSumLine: form ? exportSummary(x.entries, x.sel, fmtBytes) : '',
      expBar: { width: (x.pct || 0) + '%' },
      expStage: x.stage || '',
      expRunLabel: busy ? `Экспорт… ${x.pct || 0}%` : 'Сохранить .mrpack',
      expRun: () => self.runExport(),
      expClose: () => self.closeExport(),
      expRetry: () => self.openExport(self.state.exp.v),
    };
  },
};
