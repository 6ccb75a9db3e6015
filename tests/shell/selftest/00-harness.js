// Test-only checks of the real window. The shell injects the files of this
// folder, in name order, when OSTREL_SHELL_SELFTEST=1 (test-server builds only).
// A file adds checks with __ostrelSelftest.add(name, fn[, ms]); fn returns (a
// promise of) {ok, detail}. After the page's load the harness runs them one by
// one and hands the report to the shell, which prints it as one JSON line
// {"selftest":"ok"|"failed","checks":{name:{ok,detail}}} and ends.
(function () {
  'use strict';
  if (window.__ostrelSelftest) return;
  var shell = window.__OSTREL__;
  // The interface then hands its compiled template to the checks (window.__OSTREL_DC__).
  window.__OSTREL_TEST__ = true;
  var checks = [];
  var violations = [];
  document.addEventListener('securitypolicyviolation', function (e) {
    violations.push({ directive: e.violatedDirective || e.effectiveDirective, blocked: String(e.blockedURI || '') });
  });

  function within(ms, promise, name) {
    return new Promise(function (resolve) {
      var timer = setTimeout(function () { resolve({ ok: false, detail: name + ': no result in ' + ms + ' ms' }); }, ms);
      Promise.resolve(promise).then(function (r) {
        clearTimeout(timer);
        resolve(r && typeof r === 'object' ? r : { ok: !!r });
      }, function (e) {
        clearTimeout(timer);
        resolve({ ok: false, detail: String(e && e.message || e) });
      });
    });
  }

  var api = {
    add: function (name, fn, ms) { checks.push({ name: name, fn: fn, ms: ms || 15000 }); },
    // The shell's test-only operations: ping (sends the shell-selftest event),
    // window (position, size, maximized; {icons: true} adds the window icons),
    // say (prints one line for the test), emit {event, payload} (an event as
    // the back end sends it), pixels {points: [{x, y}], save?} (the colours the display shows
    // there, from a snapshot), env {name}, and what the page asked of the shell
    // meanwhile: window-ops (recorded; minimize and close are not done) and
    // dialogs (recorded and answered null).
    shell: function (op, args) {
      var a = Object.assign({}, args || {});
      a.op = op;
      return shell.invoke('shell:selftest', a);
    },
    violations: violations,
    // Whether a picture at this address loads (shown in the page while it does).
    picture: function (src) {
      return new Promise(function (resolve) {
        var img = new Image();
        img.onload = function () { resolve(img.naturalWidth > 0); };
        img.onerror = function () { resolve(false); };
        img.src = src;
        document.body.appendChild(img);
      });
    },
    sleep: function (ms) { return new Promise(function (r) { setTimeout(r, ms); }); },
    waitFor: function (test, ms, step) {
      var end = Date.now() + (ms || 5000);
      return new Promise(function (resolve) {
        (function poll() {
          var v;
          try { v = test(); } catch (e) { v = false; }
          if (v) return resolve(v);
          if (Date.now() > end) return resolve(false);
          setTimeout(poll, step || 50);
        })();
      });
    }
  };
  Object.defineProperty(window, '__ostrelSelftest', { value: api });

  window.addEventListener('load', function () {
    if (!shell) return;
    var report = {};
    var i = 0;
    (function next() {
      if (i >= checks.length) {
        shell.invoke('shell:selftest', { op: 'report', checks: report });
        return;
      }
      var c = checks[i++];
      var run;
      try { run = c.fn(); } catch (e) { run = Promise.reject(e); }
      within(c.ms, run, c.name).then(function (r) {
        report[c.name] = { ok: !!r.ok, detail: r.detail === undefined ? null : r.detail };
        next();
      });
    })();
  });
})();
