// The placeholder page: one command through the bridge, and the events as they come.
(function () {
  'use strict';
  var shell = window.__OSTREL__;
  var gamedir = document.getElementById('gamedir');
  var events = document.getElementById('events');

  function show(el, value, isError) {
    el.textContent = typeof value === 'string' ? value : JSON.stringify(value, null, 2);
    el.classList.toggle('error', !!isError);
  }

  function logEvent(name, payload) {
    var li = document.createElement('li');
    li.textContent = name + ' ' + JSON.stringify(payload);
    events.appendChild(li);
  }

  if (!shell) {
    show(gamedir, 'нет связи с оболочкой (страница открыта вне приложения)', true);
    return;
  }

  var selftest = new URLSearchParams(location.search).get('selftest') === '1';
  var watched = ['download-progress', 'game-log', 'game-exit', 'gamedir-progress', 'shell-selftest'];
  watched.forEach(function (name) {
    shell.listen(name, function (payload) { logEvent(name, payload); });
  });

  var first = shell.invoke('game_dir_info');
  first.then(
    function (info) { show(gamedir, info); },
    function (e) { show(gamedir, e, true); });

  if (selftest) {
    // The shell answers the first call with an event; the second call joins the
    // first answer's folder and the event's nonce, so the shell sees both arrived.
    var report = document.getElementById('selftest');
    report.hidden = false;
    report.textContent = 'самопроверка…';
    shell.listen('shell-selftest', function (payload) {
      first.then(function (info) {
        return shell.invoke('check_game_dir', { path: info.path + '/' + payload.nonce });
      }).then(
        function () { report.textContent = 'самопроверка пройдена'; },
        function (e) { report.textContent = 'самопроверка: ' + e; });
    });
  }
})();
