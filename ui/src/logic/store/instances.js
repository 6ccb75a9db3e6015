// Reads the instance list; on the first read after start the instances that only the
// stored preferences know are created on disk first, all at once.
export async function loadInstanceList(bridge, getState, setState, migrate, log = console) {
  const read = async () => {
    try {
      const list = await bridge.listInstances();
      return Array.isArray(list) ? list : [];
    } catch (e) {
      log.error('[ostrel] list_instances:', e);
      setState({ instances: [] });
      return null;
    }
  };
  let list = await read();
  if (!list) return;
  if (!migrate) {
    setState({ instances: list });
    return;
  }
  const have = new Set(list.map((i) => i && i.id));
  const missing = (getState().customInstalls || []).filter((c) => !have.has(c.id));
  if (missing.length) {
    await Promise.allSettled(
      missing.map((c) => Promise.resolve().then(() => bridge.createInstance({ id: c.id, name: c.install, version: c.name }))),
    );
    list = await read();
    if (!list) return;
  }
  setState({ instances: list, customInstalls: [] });
}
