// The page's side of the repeated language switch in the real window: each
// document, with sounds on, asks the test to click its way to the language
// control (the Settings screen, its system section) and then on the other
// language, which reloads the page. Each click it asks for is answered before
// it asks for the next, so every line after a switch shows the new page alive.
(function () {
  'use strict';
  var shell = window.__OSTREL__;
  if (!shell) return;
  var KEY = 'ostrel.vizovide.v1';
  try {
    var stored = JSON.parse(localStorage.getItem(KEY) || 'null') || {};
    stored.opts = Object.assign({}, stored.opts, { sound: true });
    localStorage.setItem(KEY, JSON.stringify(stored));
  } catch (e) {}
  var n = Number(sessionStorage.getItem('ostrel.test.switches') || 0);

  function call(op, args) {
    var a = Object.assign({ op: op }, args || {});
    return shell.invoke('shell:selftest', a);
  }
  function say(line) { return call('say', { line: line }); }
  function waitFor(test, ms) {
    var end = Date.now() + ms;
    return new Promise(function (resolve) {
      (function poll() {
        var v;
        try { v = test(); } catch (e) { v = null; }
        if (v) return resolve(v);
        if (Date.now() > end) return resolve(null);
        setTimeout(poll, 100);
      })();
    });
  }
  function shown(el) {
    var r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && r.bottom > 0 && r.top < innerHeight;
  }
  function find(selector, pattern) {
    return Array.prototype.find.call(document.querySelectorAll(selector), function (el) {
      return shown(el) && pattern.test(el.textContent.trim());
    });
  }
  // The test's pointer clicks the element's middle; then `after` must come true.
  function click(what, el, after) {
    return call('window').then(function (g) {
      var r = el.getBoundingClientRect();
      return say({ step: 'click', what: what, n: n, x: g.x + Math.round(r.left + r.width / 2), y: g.y + Math.round(r.top + r.height / 2) });
    }).then(function () { return after ? waitFor(after, 60000) : true; });
  }
  function fail(what) { return say({ failed: what, n: n }); }

  window.addEventListener('load', function () {
    var nav = function () { return find('button.nav', /^(Настройки|Settings)/); };
    waitFor(nav, 120000).then(function (button) {
      if (!button) return fail('no Settings button');
      say({ document: n, lang: document.documentElement.lang });
      var section = function () { return find('[role=tab]', /^(Система|System)/); };
      return click('settings', button, section).then(function (tab) {
        if (!tab) return fail('the Settings screen did not open');
        var other = function () {
          return Array.prototype.find.call(document.querySelectorAll('[role=radio]'), function (el) {
            return shown(el) && /^(Русский|English)$/.test(el.textContent.trim()) && el.getAttribute('aria-checked') !== 'true';
          });
        };
        return click('system', tab, other).then(function (pick) {
          if (!pick) return fail('the system section did not open');
          sessionStorage.setItem('ostrel.test.switches', String(n + 1));
          return click('language', pick, null);
        });
      });
    });
  });
})();
