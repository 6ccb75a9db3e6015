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

  var watched = ['download-progress', 'game-log', 'game-exit', 'gamedir-progress', 'shell:drop'];
  watched.forEach(function (name) {
    shell.listen(name, function (payload) { logEvent(name, payload); });
  });

  shell.invoke('game_dir_info').then(
    function (info) { show(gamedir, info); },
    function (e) { show(gamedir, e, true); });
})();
