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

  var steps = window.__ostrelSteps;
  var say = steps.say, waitFor = steps.waitFor, shown = steps.shown, find = steps.find;
  // The test's pointer clicks the element's middle; then `after` must come true.
  function click(what, el, after) {
    return steps.click(el, { what: what, n: n }).then(function () { return after ? waitFor(after, 60000) : true; });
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
