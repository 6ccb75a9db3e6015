// The page's side of the toast checks in the real window: it asks the test's pointer
// to click its way through three actions that raise toasts (the news screen's
// «Обновить», «Бэкап всех миров» over several worlds, and an export from its dialog)
// and measures, in this window's own layout, each toast against the controls a
// person reaches for next: the header's, the screen's first row, the button that
// raised it and, while one is open, the dialog's. The pointer rests where it clicked.
(function () {
  'use strict';
  var shell = window.__OSTREL__;
  if (!shell) return;
  var CONTROLS = 'button, a[href], input, select, textarea, [role=button], [role=tab], [role=radio]';

  var steps = window.__ostrelSteps;
  var call = steps.call, say = steps.say, waitFor = steps.waitFor, shown = steps.shown, find = steps.find;
  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function box(el) {
    var r = el.getBoundingClientRect();
    return { left: Math.round(r.left), top: Math.round(r.top), right: Math.round(r.right), bottom: Math.round(r.bottom) };
  }
  function over(a, b) { return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom; }
  function nameOf(el) { return (el.getAttribute('aria-label') || el.textContent || el.tagName).trim().replace(/\s+/g, ' ').slice(0, 60); }

  // The controls a toast must leave free: the open dialog's, or else the header's and
  // the screen's first row; and the control that was clicked.
  function kept(pressed) {
    var out = [];
    var dialogs = document.querySelectorAll('[role=dialog][aria-modal=true]');
    var dialog = dialogs.length ? dialogs[dialogs.length - 1] : null;
    var add = function (el) { if (shown(el) && !el.closest('#toasts')) out.push(el); };
    if (dialog) Array.prototype.forEach.call(dialog.querySelectorAll(CONTROLS), add);
    else {
      Array.prototype.forEach.call(document.querySelectorAll('.of-header'), function (h) { Array.prototype.forEach.call(h.querySelectorAll(CONTROLS), add); });
      var content = document.querySelector('.of-content');
      if (content) {
        var top = content.getBoundingClientRect().top;
        Array.prototype.forEach.call(content.querySelectorAll(CONTROLS), function (el) { if (el.getBoundingClientRect().top < top + 72) add(el); });
      }
    }
    if (pressed && pressed.isConnected) add(pressed);
    return out;
  }
  // Every shown toast against every kept control: the names of those it lies over.
  function covered(pressed) {
    var hits = [];
    var toasts = Array.prototype.filter.call(document.querySelectorAll('#toasts .toast'), shown);
    kept(pressed).forEach(function (c) {
      toasts.forEach(function (t) { if (over(box(t), box(c))) hits.push(nameOf(c) + ' under «' + nameOf(t.querySelector('.toast-title') || t) + '»'); });
    });
    return hits;
  }
  function click(what, el) { return steps.click(el, { what: what }); }
  function toastTitled(pattern) { return find('#toasts .toast .toast-title', pattern); }
  function report(name, detail) { return say({ check: name, detail: detail }); }

  function news() {
    return waitFor(function () { return find('button.nav', /^Новости/); }, 120000).then(function (nav) {
      if (!nav) return report('news', { failed: 'no news button' });
      return click('news', nav)
        .then(function () { return waitFor(function () { return find('.of-header button, .of-content button', /^Обновить$/); }, 60000); })
        .then(function (refresh) {
          if (!refresh) return report('news', { failed: 'no «Обновить»' });
          return click('refresh', refresh)
            .then(function () { return waitFor(function () { return toastTitled(/^Новости$/); }, 60000); })
            .then(function (title) {
              if (!title) return report('news', { failed: 'no toast after «Обновить»' });
              return sleep(400).then(function () {
                var hits = covered(refresh);
                var since = Date.now();
                // The pointer has not moved since its click: the toast still goes on time.
                return waitFor(function () { return !title.isConnected; }, 15000).then(function (gone) {
                  return report('news', { covered: hits, closedAfterMs: gone ? Date.now() - since : null });
                });
              });
            });
        });
    });
  }

  function backups() {
    var most = 0;
    var count = function () {
      // Only the backups' own: a toast of something else the page said meanwhile does not count.
      var n = Array.prototype.filter.call(document.querySelectorAll('#toasts .toast .toast-title'), function (t) { return /^Бэкап/.test(t.textContent); }).length;
      if (n > most) most = n;
    };
    var nav = find('button.nav', /^Миры/);
    if (!nav) return report('burst', { failed: 'no worlds button' });
    return click('worlds', nav)
      .then(function () { return waitFor(function () { return document.querySelectorAll('.of-content article').length >= 3 && find('.of-content button', /^Бэкап всех миров$/); }, 60000); })
      .then(function (all) {
        if (!all) return report('burst', { failed: 'no worlds or no «Бэкап всех миров»' });
        var watch = new MutationObserver(count);
        watch.observe(document.getElementById('toasts') || document.body, { childList: true, subtree: true });
        return click('backup-all', all)
          .then(function () { return waitFor(function () { return toastTitled(/^Бэкапы созданы/); }, 120000); })
          .then(function (title) {
            count();
            watch.disconnect();
            if (!title) return report('burst', { failed: 'no «Бэкапы созданы»', most: most });
            return sleep(400).then(function () {
              return report('burst', { title: title.textContent, most: most, covered: covered(all) });
            });
          });
      });
  }

  function exported(dest) {
    var nav = find('button.nav', /^Установки/);
    if (!nav) return report('export', { failed: 'no installs button' });
    var inDialog = [];
    return click('installs', nav)
      .then(function () { return waitFor(function () { return document.querySelector('button[aria-label="Действия с «Selftest»"]'); }, 60000); })
      .then(function (menu) {
        if (!menu) return report('export', { failed: 'no card «Selftest»' });
        return click('menu', menu)
          .then(function () { return waitFor(function () { return find('[role=menu] [role=menuitem]', /^Экспорт в \.mrpack/); }, 30000); })
          .then(function (item) { return item && click('export-item', item); })
          .then(function () { return waitFor(function () { return document.querySelector('.xp-modal .xp-check') && document.querySelector('.xp-modal button.btn-emerald'); }, 60000); })
          .then(function (run) {
            if (!run) return report('export', { failed: 'the export dialog did not open' });
            return call('answer-dialog', { path: dest })
              .then(function () { return click('export-run', run); })
              .then(function () {
                // While the dialog is open its controls stay free of every toast.
                return waitFor(function () {
                  if (document.querySelector('.xp-modal')) {
                    covered(null).forEach(function (h) { if (inDialog.indexOf(h) < 0) inDialog.push(h); });
                    return false;
                  }
                  return toastTitled(/экспортирована$/);
                }, 120000);
              })
              .then(function (title) {
                if (!title) return report('export', { failed: 'no «…экспортирована» toast', inDialog: inDialog });
                return sleep(400).then(function () {
                  return report('export', { title: title.textContent, covered: covered(null), inDialog: inDialog });
                });
              });
          });
      });
  }

  window.addEventListener('load', function () {
    call('env', { name: 'OSTREL_TEST_EXPORT_TO' })
      .then(function (dest) {
        return news()
          .then(backups)
          .then(function () { return exported(dest); });
      })
      .then(function () { return say({ done: true }); }, function (e) { return say({ failed: String(e) }); });
  });
})();
