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

  // The window's place once it has stopped moving (a move goes on after the
  // release): the same for three readings in a row.
  function settled() {
    var same = 0, last = null;
    return (function poll() {
      return t.shell('window').then(function (g) {
        var text = JSON.stringify(g);
        same = text === last ? same + 1 : 0;
        last = text;
        if (same >= 2) return g;
        return t.sleep(500).then(poll);
      });
    })();
  }

  // The window icons: every size of the embedded cube, green at its centre.
  t.add('window-icons', function () {
    return t.shell('window', { icons: true }).then(function (geo) {
      var icons = geo.icons || [];
      var sizes = icons.map(function (i) { return i.width + 'x' + i.height; });
      var green = icons.every(function (i) { return i.centre[1] > i.centre[0] + 60 && i.centre[1] > i.centre[2] + 40; });
      return { ok: sizes.join(' ') === '16x16 24x24 32x32 48x48 64x64 256x256' && green, detail: icons };
    });
  });

  // The interface's own title bar: a press on its drag region moves the window.
  t.add('drag-region', function () {
    var bar = document.querySelector('.titlebar .tb-title');
    if (!bar) return { ok: false, detail: 'no title bar' };
    var r = bar.getBoundingClientRect();
    var at = { x: Math.round(r.right - 40), y: Math.round(r.top + r.height / 2) };
    return t.shell('window').then(function (before) {
      return t.shell('say', { line: { step: 'drag', x: before.x + at.x, y: before.y + at.y } }).then(function () {
        return until(function (g) { return g.x !== before.x || g.y !== before.y; }, 15000);
      }).then(settled).then(function (after) {
        return t.shell('window-ops').then(function (ops) {
          return { ok: after.x > before.x && after.y > before.y && ops.indexOf('start_dragging') >= 0,
                   detail: { before: before, after: after, at: at, ops: ops } };
        });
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

  // A real XDND drop of a modpack and a picture: the veil shows the modpack
  // look while the files hover, the page gets both paths, nothing navigates.
  t.add('drop', function () {
    var seen = [], looks = [], href = location.href;
    var off = shell.listen('shell:drop', function (p) { seen.push(p); });
    var veil = document.querySelector('.drop-veil');
    var watch = veil && new MutationObserver(function () {
      if (veil.hidden) return;
      var card = veil.querySelector('.drop-card');
      looks.push({ title: card.querySelector('b').textContent, bad: card.classList.contains('is-bad') });
      // The test's pointer lets go once the veil has been seen.
      if (looks.length === 1) t.shell('say', { line: { seen: 'drop-veil' } });
    });
    if (watch) watch.observe(veil, { attributes: true, attributeFilter: ['hidden'] });
    return t.shell('window').then(function (geo) {
      var line = { step: 'drop', x: geo.x + Math.round(geo.width / 2), y: geo.y + Math.round(geo.height / 2) };
      return t.shell('say', { line: line });
    }).then(function () {
      return t.waitFor(function () { return seen.some(function (p) { return p.phase === 'drop'; }); }, 20000);
    }).then(function () {
      off();
      if (watch) watch.disconnect();
      var enter = seen.filter(function (p) { return p.phase === 'enter'; })[0];
      var drop = seen.filter(function (p) { return p.phase === 'drop'; })[0];
      var mrpack = looks.some(function (l) { return l.title === 'Отпустите, чтобы импортировать сборку' && !l.bad; });
      var ok = !!enter && !!drop && drop.paths.length === 2 && enter.paths.length === 2 && location.href === href &&
               mrpack && veil.hidden;
      return { ok: ok, detail: { events: seen, looks: looks } };
    });
  }, 30000);

  // A <select>'s list is GTK's own popup: the test opens it with a click, reads
  // its colours off the display and picks the second entry with the keys.
  t.add('select-popup', function () {
    var box = document.createElement('div');
    box.style.cssText = 'position:fixed;left:60px;top:90px;width:360px;height:340px;padding:24px;' +
        'background:#808080;z-index:2147483647';
    var sel = document.createElement('select');
    sel.style.cssText = 'width:240px;height:32px;font-size:15px';
    ['Один', 'Два', 'Три', 'Четыре', 'Пять'].forEach(function (name, i) {
      var o = document.createElement('option');
      o.value = String(i);
      o.textContent = name;
      sel.appendChild(o);
    });
    box.appendChild(sel);
    document.body.appendChild(box);
    var picked = null;
    sel.addEventListener('change', function () { picked = sel.value; });
    return t.shell('window').then(function (geo) {
      var r = sel.getBoundingClientRect();
      return t.shell('say', { line: { step: 'select', x: geo.x + Math.round(r.left + 20), y: geo.y + Math.round(r.top + r.height / 2),
                                      left: geo.x + Math.round(r.left), bottom: geo.y + Math.round(r.bottom), width: Math.round(r.width) } });
    }).then(function () {
      return t.waitFor(function () { return picked !== null; }, 20000);
    }).then(function () {
      box.remove();
      return { ok: picked === '1', detail: { picked: picked } };
    }, function (e) {
      box.remove();
      return { ok: false, detail: { picked: picked, error: String(e) } };
    });
  }, 30000);
})();
