/*
 * Holds the page's side of the bridge and fills in its two placeholders. invoke stores the
 * promise's two callbacks under a new id, then posts the token, load number, id and JSON
 * arguments. The answer comes back through _resolve, which ignores another load's number and
 * removes the entry before settling it, so a second answer to the same id does nothing. _emit
 * parses an event once and calls a snapshot of its listeners, so one may unlisten meanwhile, and
 * one that throws does not stop the rest. The script leaves at once when the bridge exists already
 * or the message handler is absent.
 */
#include "shell/bridge_script.h"

namespace ostrel::shell {

namespace {

// Answers and events arrive as JSON text (or Base64 for raw bytes) and are parsed
// here, so nothing the back end sends is ever evaluated as code.
constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  if (window.__OSTREL__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.ostrel) return;
  var post = handlers.ostrel.postMessage.bind(handlers.ostrel);
  var token = '@TOKEN@';
  // This document's load number: after a reload call ids start at 1 again, and
  // a late answer meant for the old page must not settle a call of this one.
  var load = @LOAD@;
  var pending = new Map();
  var listeners = new Map();
  var nextId = 1;

  function bytesOf(b64) {
    var s = atob(b64), out = new Uint8Array(s.length);
    for (var i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
    return out;
  }

  var api = {
    invoke: function (cmd, args) {
      return new Promise(function (resolve, reject) {
        var text;
        try {
          // The shell's own dialog words follow the page's language.
          if (cmd === 'shell:dialog' && args && typeof args === 'object' && args.lang === undefined)
            args = Object.assign({}, args, { lang: document.documentElement.lang || '' });
          text = args === undefined ? '' : JSON.stringify(args);
        } catch (e) {
          reject(String(e));
          return;
        }
        var id = nextId++;
        pending.set(id, { resolve: resolve, reject: reject });
        post({ t: token, load: load, id: id, cmd: String(cmd), args: text });
      });
    },
    listen: function (event, cb) {
      var name = String(event);
      var set = listeners.get(name);
      if (!set) {
        set = new Set();
        listeners.set(name, set);
      }
      var entry = { cb: cb };
      set.add(entry);
      return function () { set.delete(entry); };
    },
    // A local file as an address of the shell's file protocol.
    fileSrc: function (path) {
      return 'ostrel://asset/' + encodeURIComponent(String(path));
    }
  };
  Object.defineProperty(api, '_resolve', {
    value: function (headText, payload) {
      var head = JSON.parse(headText);
      if (head.load !== load) return;
      var p = pending.get(head.id);
      if (!p) return;
      pending.delete(head.id);
      var value;
      try {
        value = head.bytes ? bytesOf(payload) : JSON.parse(payload);
      } catch (e) {
        p.reject(String(e));
        return;
      }
      (head.ok ? p.resolve : p.reject)(value);
    }
  });
  Object.defineProperty(api, '_emit', {
    value: function (event, payload) {
      var set = listeners.get(event);
      if (!set || set.size === 0) return;
      var value;
      try {
        value = JSON.parse(payload);
      } catch (e) {
        return;
      }
      Array.from(set).forEach(function (entry) {
        try {
          entry.cb(value);
        } catch (e) {
          console.error(e);
        }
      });
    }
  });
  Object.freeze(api);
  Object.defineProperty(window, '__OSTREL__', { value: api, enumerable: true });
})();
)JS";

}  // namespace

// Works on a fresh copy of the template, so each document can get its own token and load number.
// The token lands unescaped between single quotes and must hold no quote, backslash or line break,
// which hex text meets. The load number becomes a bare number, which _resolve compares with ===.
std::string bridge_script(std::string_view token, uint64_t load) {
  std::string s(kScript);
  // 7 and 6 are the lengths of the placeholders. Each must stay in the template: replace throws
  // when find comes back with npos.
  s.replace(s.find("@TOKEN@"), 7, token);
  s.replace(s.find("@LOAD@"), 6, std::to_string(load));
  return s;
}

}  // namespace ostrel::shell
