// The page platform under the policy: the bundle runs, inline scripts and
// third-host pictures are refused, the file scope shows pictures only, sounds
// play, reduced motion follows GTK, and storage lasts across starts.
(function () {
  'use strict';
  var t = window.__ostrelSelftest, shell = window.__OSTREL__;
  if (!t || !shell) return;

  t.add('bundle', function () {
    // The placeholder fills #gamedir; the interface mounts into #app.
    return t.waitFor(function () {
      var app = document.getElementById('app'), gd = document.getElementById('gamedir');
      return (app && app.children.length > 0) || (gd && gd.textContent !== '…');
    }, 8000).then(function (ok) { return { ok: !!ok, detail: document.title }; });
  });

  t.add('inline-script', function () {
    window.__ostrelInlineRan = false;
    var s = document.createElement('script');
    s.textContent = 'window.__ostrelInlineRan = true;';
    document.body.appendChild(s);
    return t.waitFor(function () {
      return t.violations.some(function (v) { return /^script-src/.test(v.directive); });
    }, 2000).then(function (seen) {
      return { ok: window.__ostrelInlineRan === false && !!seen, detail: t.violations };
    });
  });

  var load = t.picture;

  t.add('third-host-picture', function () {
    var src = 'https://third-host.example/picture.png';
    var seen = function () {
      return t.violations.some(function (v) { return /^img-src/.test(v.directive) && v.blocked.indexOf('third-host.example') >= 0; });
    };
    // The report is queued as its own task and may come after the failed load.
    return load(src).then(function (shown) {
      return t.waitFor(seen, 3000).then(function (blocked) {
        return { ok: !shown && !!blocked, detail: { shown: shown, blocked: !!blocked } };
      });
    });
  });

  t.add('scope-picture', function () {
    return shell.invoke('game_dir_info').then(function (info) {
      return Promise.all([load(shell.fileSrc(info.path + '/selftest.png')), load(shell.fileSrc(info.path + '/selftest.txt')),
                          load(shell.fileSrc('/etc/hostname'))]);
    }).then(function (r) {
      return { ok: r[0] === true && r[1] === false && r[2] === false, detail: { picture: r[0], text: r[1], outside: r[2] } };
    });
  });

  t.add('opus', function () {
    var v = document.createElement('audio').canPlayType('audio/webm; codecs="opus"');
    return { ok: v === 'probably', detail: v };
  });

  t.add('reduced-motion', function () {
    var m = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
    return { ok: m === true, detail: m };
  });

  t.add('storage', function () {
    var key = 'ostrel.selftest.runs';
    var runs = (parseInt(localStorage.getItem(key) || '0', 10) || 0) + 1;
    localStorage.setItem(key, String(runs));
    return { ok: localStorage.getItem(key) === String(runs), detail: runs };
  });
})();
