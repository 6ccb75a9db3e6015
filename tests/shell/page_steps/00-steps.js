// What the page scripts of the real-window tests share: the shell's test door,
// waiting on the page, finding what a person sees, and asking the test's pointer
// to click an element's middle (the test moves the real pointer there). Loaded
// before the script of each test, which finds it as window.__ostrelSteps.
(function () {
  'use strict';
  var shell = window.__OSTREL__;
  if (!shell) return;
  function call(op, args) { return shell.invoke('shell:selftest', Object.assign({ op: op }, args || {})); }
  function say(line) { return call('say', { line: line }); }
  // Until test() gives a truthy value (thrown errors count as not yet), or null after ms.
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
  function find(selector, pattern, scope) {
    return Array.prototype.find.call((scope || document).querySelectorAll(selector), function (el) {
      return shown(el) && pattern.test(el.textContent.trim());
    });
  }
  // The line `extra` plus {step: 'click', x, y} in the display's pixels.
  function click(el, extra) {
    return call('window').then(function (g) {
      var r = el.getBoundingClientRect();
      return say(Object.assign({ step: 'click', x: g.x + Math.round(r.left + r.width / 2), y: g.y + Math.round(r.top + r.height / 2) }, extra || {}));
    });
  }
  window.__ostrelSteps = { call: call, say: say, waitFor: waitFor, shown: shown, find: find, click: click };
})();
