// Many instances and many installed mods in the demo page, for the long-list checks and
// the page benchmark: the page's bridge answers the lists at once (the demo's own pause
// would be all that is measured) and switches a mod as the back end would.
export const modFile = (i) => `mod-${String(i).padStart(5, '0')}-1.${i % 9}.${i % 4}.jar`;

// `instanceId` gets `count` mods, every seventh switched off; answers once they are read.
export function manyMods(page, instanceId, count) {
  return page.evaluate(
    ([id, n]) => {
      const file = (i) => `mod-${String(i).padStart(5, '0')}-1.${i % 9}.${i % 4}.jar`;
      const list = Array.from({ length: n }, (_, i) => ({ file: file(i) + (i % 7 === 3 ? '.disabled' : ''), size: 40000 + i * 37, enabled: i % 7 !== 3 }));
      const b = window.OstrelBridge;
      const listMods = b.listMods;
      const setModEnabled = b.setModEnabled;
      b.listMods = (inst) => (inst === id ? Promise.resolve(list.map((m) => ({ ...m }))) : listMods(inst));
      b.setModEnabled = (o) => {
        if (o.instanceId !== id) return setModEnabled(o);
        const m = list.find((x) => x.file === o.file);
        if (!m) return Promise.reject('no such file');
        const base = m.file.replace(/\.disabled$/, '');
        m.enabled = !!o.enabled;
        m.file = o.enabled ? base : base + '.disabled';
        return Promise.resolve(m.file);
      };
      return n;
    },
    [instanceId, count],
  );
}

// `count` instances listed after the demo's own; answers once the page holds them.
export async function manyInstances(page, count) {
  await page.evaluate((n) => {
    const loaders = ['Fabric 1.21.4', 'Release 1.20.1', 'Forge 1.20.1', 'NeoForge 1.21.1'];
    const more = Array.from({ length: n }, (_, i) => ({
      id: `bulk-${String(i).padStart(4, '0')}`, name: `Сборка ${String(i).padStart(4, '0')}`, version: loaders[i % 4], pack: '', loaderVersion: '',
      mods: i % 50, playTime: i * 60, lastPlayed: null, lastBackup: null, lastExitCode: 0, icon: null, created: Date.UTC(2024, 0, 1),
    }));
    const b = window.OstrelBridge;
    const listInstances = b.listInstances;
    b.listInstances = () => Promise.resolve(listInstances()).then((own) => [...own, ...more.map((x) => ({ ...x }))]);
    window.__OSTREL_DC__.handle.instance.loadInstances(false);
  }, count);
  await page.waitForFunction((n) => (window.__OSTREL_DC__.handle.instance.state.instances || []).filter((x) => String(x.id).startsWith('bulk-')).length === n, count, { timeout: 60000 });
  return count;
}
