// The game console's sessions, without any page: the lines each run keeps, the chosen
// session, level filter and search, and the words of the header, footer and empty note.
// The view (console.js) asks this model what to show and draws it.
export const LIMIT = 5000;

export const LEVEL_TITLES = {
  info: 'Инфо', warn: 'Предупреждение', error: 'Ошибка', fatal: 'Критическая ошибка', trace: 'Стек вызовов', debug: 'Отладка',
};
export const FILTERS = [['all', 'Все'], ['warn', 'Предупреждения'], ['error', 'Ошибки']];
const KEEP = { warn: new Set(['warn', 'error', 'fatal']), error: new Set(['error', 'fatal', 'trace']) };
const STATUS = {
  starting: ['Подготовка запуска…', 'is-run'],
  running: ['Игра идёт', 'is-run'],
  exited: ['Игра закрыта', ''],
  crashed: ['Аварийное завершение', 'is-crash'],
  failed: ['Запуск не удался', 'is-crash'],
};

const defaultPlural = (n, one, few, many) => (n === 1 ? one : many);

export function createSessions({ plural = defaultPlural } = {}) {
  const sessions = new Map();
  const m = {
    sessions,
    selected: null,
    filter: 'all',
    search: '',
    // The chosen session's lines that pass the filter and search, oldest first, kept
    // up to date as batches land (`refresh` builds it anew); `visibleOf` its session.
    visible: [],
    visibleOf: null,

    session() {
      return m.selected == null ? null : sessions.get(m.selected) ?? null;
    },

    passes(line) {
      return (m.filter === 'all' || KEEP[m.filter].has(line.level))
        && (!m.search || String(line.text).toLowerCase().includes(m.search));
    },

    // `stock`: the name is the launcher's own (a built-in entry), shown in the page's language.
    begin(id, name, state, { stock = false } = {}) {
      const s = { id, name, stock, lines: [], skipped: 0, state, exit: null, failure: '' };
      sessions.delete(id);
      sessions.set(id, s);
      return s;
    },

    // Keeps the newest LIMIT lines. Answers the session, the lines of this batch that
    // can still show (at most LIMIT), how many of them pass into `visible` and whether
    // this batch ended the start.
    add(batch) {
      if (!batch || !Array.isArray(batch.lines)) return null;
      const id = batch.instanceId;
      const s = sessions.get(id) ?? m.begin(id, String(id ?? ''), 'running');
      const started = s.state === 'starting';
      if (started) s.state = 'running';
      const incoming = batch.lines.length > LIMIT ? batch.lines.slice(-LIMIT) : batch.lines;
      for (const line of incoming) s.lines.push(line);
      s.skipped += Number(batch.skipped) || 0;
      const dropped = s.lines.length > LIMIT ? s.lines.splice(0, s.lines.length - LIMIT) : [];
      let passed = 0;
      if (s === m.visibleOf) {
        let gone = 0;
        for (const line of dropped) if (m.passes(line)) gone++;
        if (gone) m.visible.splice(0, gone);
        for (const line of incoming) {
          if (m.passes(line)) {
            m.visible.push(line);
            passed++;
          }
        }
      }
      return { session: s, incoming, passed, started };
    },

    refresh() {
      const s = m.session();
      m.visibleOf = s;
      m.visible = s ? s.lines.filter(m.passes) : [];
      return m.visible;
    },

    fail(id, text) {
      const s = sessions.get(id) ?? m.begin(id, String(id ?? ''), 'failed');
      s.state = 'failed';
      s.failure = String(text ?? '');
      return s;
    },

    end(ev) {
      const id = ev.instanceId;
      const s = sessions.get(id) ?? m.begin(id, ev.instanceName || String(id ?? ''), 'running');
      s.state = ev.crashed ? 'crashed' : 'exited';
      s.exit = ev;
      return s;
    },

    // The session to show for `id`: that one when known, else the chosen one, else the newest.
    choose(id) {
      if (id != null && sessions.has(id)) m.selected = id;
      else if ((m.selected == null || !sessions.has(m.selected)) && sessions.size) m.selected = Array.from(sessions.keys()).pop();
      return m.session();
    },

    shown() {
      const s = m.session();
      return s ? s.lines.filter(m.passes) : [];
    },

    clear() {
      const s = m.session();
      if (!s) return false;
      s.lines = [];
      s.skipped = 0;
      return true;
    },

    // The filters hide the crash's line: both go, so the jump finds it.
    revealLine(n) {
      const s = m.session();
      if (!s || s.lines.some((l) => l.n === n && m.passes(l))) return false;
      m.filter = 'all';
      m.search = '';
      return true;
    },

    // Untranslated words of the view, given how many rows it shows.
    emptyText(count) {
      const s = m.session();
      if (count !== 0) return '';
      if (!s) return 'Здесь появится вывод игры. Включите «Консоль разработчика» в настройках, чтобы она открывалась при запуске.';
      if (s.lines.length === 0) return s.state === 'starting' ? 'Скачиваю файлы и запускаю Java…' : 'Пока пусто.';
      return 'Нет строк, подходящих под фильтр.';
    },

    footerParts(count) {
      const s = m.session();
      if (!s) return [];
      const n = s.lines.length;
      const parts = [`${n} ${plural(n, 'строка', 'строки', 'строк')} в памяти (последние ${LIMIT})`];
      if (m.filter !== 'all' || m.search) parts.push(`показано ${count}`);
      if (s.skipped > 0) parts.push(`пропущено при спаме: ${s.skipped} — они есть в полном логе`);
      return parts;
    },

    freshText(fresh) {
      return `${fresh} ${plural(fresh, 'новая строка', 'новые строки', 'новых строк')}`;
    },

    status() {
      const s = m.session();
      if (!s) return { text: 'Нет запущенных сессий', cls: '', broken: false };
      let [text, cls] = STATUS[s.state] ?? STATUS.exited;
      if (s.state === 'crashed' && s.exit && s.exit.code != null) text += ' · код ' + s.exit.code;
      return { text, cls, broken: s.state === 'crashed' || s.state === 'failed' };
    },
  };
  return m;
}
