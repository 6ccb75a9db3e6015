// The whole road once: a command answered, an event pushed by the shell, and
// its nonce handed back in the report (the shell compares it).
(function () {
  'use strict';
  var t = window.__ostrelSelftest, shell = window.__OSTREL__;
  if (!t || !shell) return;
  t.add('bridge', function () {
    return shell.invoke('game_dir_info').then(function (info) {
      if (!info || typeof info.path !== 'string') return { ok: false, detail: 'game_dir_info: ' + JSON.stringify(info) };
      return new Promise(function (resolve) {
        var off = shell.listen('shell-selftest', function (payload) {
          off();
          resolve({ ok: typeof payload.nonce === 'string', detail: payload.nonce });
        });
        t.shell('ping');
      });
    });
  });
  // A refused page rule is an error value, not an exception of the shell.
  t.add('page-rules', function () {
    return shell.invoke('read_skin_png', { path: '/etc/passwd.png' }).then(
      function () { return { ok: false, detail: 'read a file that was never dropped' }; },
      function (e) { return { ok: typeof e === 'string' && e.length > 0, detail: e }; });
  });
  // Raw answers cross as bytes; shell names answer beside the commands.
  t.add('shell-names', function () {
    return shell.invoke('shell:mark', { name: 'selftest' }).then(function (v) {
      return shell.invoke('shell:message', {}).then(
        function () { return { ok: false, detail: 'shell:message answered' }; },
        function () { return { ok: v === null, detail: null }; });
    });
  });
})();
