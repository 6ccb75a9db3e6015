// The frameless window with a real pointer: the test reads each "step" line
// this prints and acts with xdotool (and a small drop source window).
(function () {
  'use strict';
  var t = window.__ostrelSelftest, shell = window.__OSTREL__;
  if (!t || !shell) return;

  function until(changed, ms) {
    var end = Date.now() + ms;
    return (function poll() {
      return t.shell('window').then(function (geo) {
        if (changed(geo) || Date.now() > end) return geo;
        return t.sleep(100).then(poll);
      });
    })();
  }

  // The window's place once it has stopped moving (a move goes on after the release).
  function settled() {
    return t.shell('window').then(function (a) {
      return t.sleep(400).then(function () { return t.shell('window'); }).then(function (b) {
        return JSON.stringify(a) === JSON.stringify(b) ? b : settled();
      });
    });
  }

  t.add('drag-region', function () {
    var el = document.createElement('div');
    el.setAttribute('data-ostrel-drag-region', 'true');
    el.style.cssText = 'position:fixed;top:0;left:200px;width:400px;height:40px;z-index:2147483647';
    el.addEventListener('mousedown', function (e) {
      if (e.button === 0 && e.target === el) shell.invoke('shell:window', { op: 'start_dragging' });
    });
    document.body.appendChild(el);
    return t.shell('window').then(function (before) {
      return t.shell('say', { line: { step: 'drag', x: before.x + 400, y: before.y + 20 } }).then(function () {
        return until(function (g) { return g.x !== before.x || g.y !== before.y; }, 15000);
      }).then(settled).then(function (after) {
        el.remove();
        return { ok: after.x > before.x && after.y > before.y, detail: { before: before, after: after } };
      });
    });
  }, 25000);

  t.add('corner-drag', function () {
    return settled().then(function (before) {
      var line = { step: 'resize', x: before.x + before.width - 2, y: before.y + before.height - 2 };
      return t.shell('say', { line: line }).then(function () {
        return until(function (g) { return g.width !== before.width || g.height !== before.height; }, 15000);
      }).then(settled).then(function (last) {
        return { ok: last.width === 1024 && last.height === 640, detail: { before: before, after: last } };
      });
    });
  }, 25000);

  t.add('drop', function () {
    var seen = [], href = location.href;
    var off = shell.listen('shell:drop', function (p) { seen.push(p); });
    return t.shell('window').then(function (geo) {
      var line = { step: 'drop', x: geo.x + Math.round(geo.width / 2), y: geo.y + Math.round(geo.height / 2) };
      return t.shell('say', { line: line });
    }).then(function () {
      return t.waitFor(function () { return seen.some(function (p) { return p.phase === 'drop'; }); }, 20000);
    }).then(function () {
      off();
      var enter = seen.filter(function (p) { return p.phase === 'enter'; })[0];
      var drop = seen.filter(function (p) { return p.phase === 'drop'; })[0];
      var ok = !!enter && !!drop && drop.paths.length === 2 && enter.paths.length === 2 && location.href === href;
      return { ok: ok, detail: seen };
    });
  }, 30000);
})();
