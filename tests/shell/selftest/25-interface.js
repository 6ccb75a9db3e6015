// The interface itself in the window: the mounted template and its title bar
// buttons, the bridge in shell mode, the shell's dialogs in the page's
// language, the model on its pedestal, and pictures the screens show (an
// instance icon through the file scope, catalogue icons from the file CDN), and
// selects drawn in its own dark look, no screen scrolling sideways, and without a
// GPU no blur behind its surfaces.
(function () {
  'use strict';
  var t = window.__ostrelSelftest, shell = window.__OSTREL__;
  if (!t || !shell) return;

  function app() {
    var dc = window.__OSTREL_DC__;
    return dc && dc.handle && dc.handle.instance;
  }
  function mounted() {
    return t.waitFor(function () { return app() && window.OstrelBridge; }, 20000);
  }
  var load = t.picture;
  function centre(el) {
    var r = el.getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  }
  // Polls the display until `test` holds for the colours at `points()`: a
  // software-rendered window on a busy machine takes seconds a frame.
  function pollPixels(points, test, ms) {
    var end = Date.now() + ms, last = null;
    return (function poll() {
      var p = points();
      if (!p) return Promise.resolve(null);
      return t.shell('pixels', { points: p }).then(function (px) {
        last = { points: p, pixels: px };
        if (px.every(Boolean) && test(px)) return last;
        if (Date.now() > end) return null;
        return t.sleep(700).then(poll);
      });
    })().then(function (hit) { return hit || { failed: last }; });
  }
  var near = function (got, want, tol) {
    return got.every(function (c, i) { return Math.abs(c - want[i]) <= tol; });
  };

  // The whole template compiled in this engine (the test compares the hash with
  // Chromium's), and the three title bar buttons reaching shell:window.
  t.add('skeleton', function () {
    return mounted().then(function (ok) {
      if (!ok) return { ok: false, detail: 'the interface did not mount' };
      var shape = window.__OSTREL_DC__.shape();
      var buttons = document.querySelectorAll('.titlebar .tb-btn');
      // Maximise twice, so the window is as it was for the checks that follow.
      [0, 1, 1, 2].forEach(function (i) { if (buttons[i]) buttons[i].click(); });
      return t.sleep(300).then(function () { return t.shell('window-ops'); }).then(function (ops) {
        var want = ['minimize', 'toggle_maximize', 'toggle_maximize', 'close'];
        return {
          ok: buttons.length === 3 && JSON.stringify(ops.slice(-4)) === JSON.stringify(want) && /^[0-9a-f]{8}$/.test(shape.hash),
          detail: { shape: shape, ops: ops }
        };
      });
    });
  }, 30000);

  // OstrelBridge over the window's transport: a command, a game-log event shown
  // by the console panel (as text), and a picture through fileSrc.
  t.add('bridge-shell-mode', function () {
    var B = window.OstrelBridge, id = 'selftest-console';
    var first = '<b>selftest</b> line one', second = 'selftest line two';
    var texts = function () {
      return Array.prototype.map.call(document.querySelectorAll('.gc-l .gc-t'), function (e) { return e.textContent; });
    };
    var line = function (n, text) {
      return t.shell('emit', { event: 'game-log', payload: { instanceId: id, lines: [{ n: n, level: 'info', text: text }], skipped: 0 } });
    };
    var info;
    return B.gameDirInfo().then(function (v) {
      info = v;
      return line(1, first);
    }).then(function () {
      return t.sleep(200);
    }).then(function () {
      B.console.open(id);
      return t.waitFor(function () { return texts().indexOf(first) >= 0; }, 5000);
    }).then(function () {
      return line(2, second);
    }).then(function () {
      return t.waitFor(function () { return texts().indexOf(second) >= 0; }, 5000);
    }).then(function () {
      var shown = texts(), markup = document.querySelector('.gc-l .gc-t b') !== null;
      B.console.toggle(id);  // closed again: the panel would cover the stage
      return load(B.fileSrc(info.path + '/selftest.png')).then(function (picture) {
        return {
          ok: !!info && typeof info.path === 'string' && shown.indexOf(first) >= 0 && shown.indexOf(second) >= 0 &&
              !markup && picture && B.fileSrc('/a b').indexOf('ostrel://asset/') === 0,
          detail: { path: info && info.path, lines: shown, markup: markup, picture: picture }
        };
      });
    });
  }, 20000);

  // The shell's own dialog texts follow the page's language.
  t.add('dialog-lang', function () {
    var B = window.OstrelBridge, html = document.documentElement, was = html.lang;
    var ask = function (lang) {
      html.lang = lang;
      return B.saveMrpackDialog('Pack.mrpack').then(function (v) { html.lang = was; return v; });
    };
    return ask('en').then(function (a) {
      return ask('ru').then(function (b) {
        return t.shell('dialogs').then(function (list) {
          var last = list.slice(-2).map(function (d) { return [d.kind, d.lang, d.suggestedName]; });
          return {
            ok: a === null && b === null && JSON.stringify(last) === JSON.stringify([['save', 'en', 'Pack.mrpack'], ['save', 'ru', 'Pack.mrpack']]),
            detail: list
          };
        });
      });
    });
  });

  // The play screen: the model wears a skin of known colours and stands on the
  // pedestal. The pedestal's front side is read with and without the pedestal.
  t.add('play-model', function () {
    var a = app(), face = [0x2b, 0x7b, 0xc0];
    var cv = document.createElement('canvas');
    cv.width = cv.height = 64;
    var g = cv.getContext('2d');
    g.fillStyle = '#808080';
    g.fillRect(0, 0, 64, 64);
    g.fillStyle = 'rgb(' + face.join(',') + ')';
    g.fillRect(8, 8, 8, 8);
    [[32, 0, 32, 16], [16, 32, 40, 16], [0, 32, 16, 16], [0, 48, 16, 16], [48, 48, 16, 16]].forEach(function (r) {
      g.clearRect(r[0], r[1], r[2], r[3]);
    });
    a.setTab('play');
    a.setState({ skinUrl: cv.toDataURL('image/png'), skinKey: 'custom' });
    var pedestal = function () { return document.querySelectorAll('.ped3-side, .ped3-top, .ped3-glow, .ped3-tick'); };
    var frontSide = function () {
      // A side facing the viewer: of the widest ones low on the screen the second,
      // clear of the logo in front of the first.
      var sides = Array.prototype.map.call(document.querySelectorAll('.ped3-side'), function (el) {
        var r = el.getBoundingClientRect();
        return { el: el, score: r.width * 1000 + r.bottom };
      }).sort(function (a, b) { return b.score - a.score; });
      return sides.length > 1 ? sides[1].el : sides.length ? sides[0].el : null;
    };
    var greenness = function (c) { return c[1] - (c[0] + c[2]) / 2; };
    var hide = function (hidden) {
      Array.prototype.forEach.call(pedestal(), function (el) { el.style.visibility = hidden ? 'hidden' : ''; });
    };
    var headAt = function () {
      var head = document.querySelector('[data-part=head] > .f-front');
      return head ? [centre(head)] : null;
    };
    var sideAt = function () {
      var side = frontSide();
      return side ? [centre(side)] : null;
    };
    var detail = {};
    return t.waitFor(function () {
      return document.documentElement.style.getPropertyValue('--skin').indexOf('data:image/png') >= 0;
    }, 15000).then(function () {
      return pollPixels(headAt, function (px) { return near(px[0], face, 10); }, 90000);
    }).then(function (head) {
      detail.head = head;
      if (head.failed) return { ok: false, detail: detail };
      var side = frontSide(), headBox = document.querySelector('[data-part=head] > .f-front').getBoundingClientRect();
      detail.above = headBox.bottom < side.getBoundingClientRect().top;
      // A software-drawn window may show a frame before every layer is painted:
      // the side is read once it is there.
      return pollPixels(sideAt, function (px) { return greenness(px[0]) > 8; }, 30000).then(function (shown) {
        if (shown.failed) { detail.sideOn = shown.failed; return { ok: false, detail: detail }; }
        var on = shown.pixels;
        detail.sideOn = on[0];
        hide(true);
        var changed = function (px) { return px[0].some(function (c, i) { return Math.abs(c - on[0][i]) > 6; }); };
        return pollPixels(sideAt, changed, 30000).then(function (off) {
          hide(false);
          detail.sideOff = off.failed ? off.failed : off;
          if (off.failed) return { ok: false, detail: detail };
          var o = on[0], f = off.pixels[0];
          detail.greener = greenness(o) - greenness(f);
          return { ok: detail.above && detail.greener > 8, detail: detail };
        });
      });
    });
  }, 150000);

  // An instance icon of the game folder in the installs grid, through the file scope.
  t.add('installs-icon', function () {
    var a = app();
    a.setTab('installs');
    var icon = function () {
      var img = document.querySelector('img.inst-icon');
      return img && img.complete && img.naturalWidth > 0 ? img : null;
    };
    return t.waitFor(icon, 20000).then(function (img) {
      if (!img) {
        var any = document.querySelector('img.inst-icon');
        return { ok: false, detail: any ? any.src : 'no instance icon in the grid' };
      }
      var green = function (px) { return px[0][1] > 180 && px[0][0] < 80 && px[0][2] < 80; };
      return pollPixels(function () { return [centre(img)]; }, green, 30000).then(function (r) {
        return { ok: img.src.indexOf('ostrel://asset/') === 0 && !r.failed, detail: { src: img.src, pixels: r } };
      });
    });
  }, 60000);

  // Catalogue icons: one on the (overridden) Modrinth file CDN shows; one from
  // another host never loads, its card keeps the placeholder.
  t.add('catalogue-icons', function () {
    var a = app();
    return t.shell('env', { name: 'OSTREL_MODRINTH_CDN_URL' }).then(function (cdn) {
      if (!cdn) return { ok: false, detail: 'OSTREL_MODRINTH_CDN_URL is not set' };
      // The page's stand-in list for icon origins other than the real CDN's.
      window.__OSTREL_ICON_ORIGINS = [new URL(cdn).origin];
      a.setTab('mods');
      var srcs = function () {
        return Array.prototype.map.call(document.querySelectorAll('img'), function (i) { return i; })
          .filter(function (i) { return /icon-[ab]\.png/.test(i.src); });
      };
      return t.waitFor(function () {
        return srcs().some(function (i) { return i.src.indexOf(cdn) === 0 && i.complete && i.naturalWidth > 0; }) &&
               document.body.textContent.indexOf('Selftest B') >= 0;
      }, 30000).then(function (shown) {
        var imgs = srcs().map(function (i) { return { src: i.src, w: i.naturalWidth }; });
        var other = imgs.some(function (i) { return /icon-b\.png/.test(i.src) && i.w > 0; });
        a.setTab('play');
        return { ok: !!shown && !other, detail: imgs };
      });
    });
  }, 60000);

  // No screen scrolls sideways in this engine: WebKit counts some overflow that
  // Chromium does not (a select's long option text did).
  t.add('no-sideways-scroll', function () {
    var a = app(), wide = [];
    var views = [['play'], ['news'], ['installs'], ['skins'], ['cosmetics'], ['servers'], ['mods'], ['shots'], ['worlds'],
                 ['settings', 'bg'], ['settings', 'game'], ['settings', 'sys']];
    var step = function (i) {
      if (i >= views.length) {
        a.setTab('play');
        return { ok: wide.length === 0, detail: wide };
      }
      a.setTab(views[i][0]);
      if (views[i][1]) a.setSettingsTab(views[i][1]);
      return t.sleep(600).then(function () {
        var box = document.querySelector('.of-content');
        if (!box) wide.push({ view: views[i], detail: 'no content area' });
        else if (box.scrollWidth > box.clientWidth + 1) wide.push({ view: views[i], scrollWidth: box.scrollWidth, clientWidth: box.clientWidth });
        return step(i + 1);
      });
    };
    return step(0);
  }, 60000);

  // Without a GPU the window says so before the page's scripts: no surface blurs
  // what lies behind it, and the picture under the dim is a blurred copy made once.
  t.add('software-paint', function () {
    var blurring = function () {
      return Array.prototype.filter.call(document.querySelectorAll('*'), function (el) {
        var cs = getComputedStyle(el), b = cs.backdropFilter || cs.webkitBackdropFilter;
        return b && b !== 'none';
      }).length;
    };
    if (window.__OSTREL_PAINT__ !== 'software') return { ok: true, detail: { paint: 'gpu', blurring: blurring() } };
    var picture = function () {
      var el = document.querySelector('.bg-layer');
      return el && /^url\("blob:/.test(el.style.backgroundImage) ? el.style.backgroundImage : null;
    };
    // Scroll bars that stay take their own room; fading overlay ones take none.
    var bar = function () {
      var box = document.createElement('div');
      box.style.cssText = 'position:fixed;left:0;top:0;width:120px;height:60px;overflow-y:scroll;visibility:hidden';
      box.appendChild(document.createElement('div')).style.height = '600px';
      document.body.appendChild(box);
      var w = box.offsetWidth - box.clientWidth;
      box.remove();
      return w;
    };
    return t.waitFor(picture, 20000).then(function (p) {
      var n = blurring(), marked = document.documentElement.dataset.paint, w = bar();
      return { ok: !!p && n === 0 && marked === 'software' && w > 0,
               detail: { paint: 'software', blurring: n, marked: marked, picture: !!p, barWidth: w } };
    });
  }, 30000);

  // The interface's own sounds play to their end in this engine, with no click
  // before them (hovers and outcomes come without one), through the page's one
  // audio context: no media element is made for them.
  t.add('interface-sound', function () {
    var proto = AudioBufferSourceNode.prototype, realStart = proto.start, made = [];
    var media = HTMLMediaElement.prototype, realPlay = media.play, elements = 0;
    proto.start = function () { made.push(this); return realStart.apply(this, arguments); };
    media.play = function () { elements++; return realPlay.apply(this, arguments); };
    var probe = document.createElement('button');
    probe.setAttribute('data-sfx', 'toggle');
    probe.className = 'sr';
    document.body.appendChild(probe);
    var heard = function () {
      probe.click();
      var s = made[made.length - 1];
      if (!s) return Promise.resolve({ ok: false, detail: 'no clip was played' });
      return new Promise(function (resolve) {
        s.addEventListener('ended', function () {
          resolve({ ok: elements === 0, detail: { ended: true, state: s.context.state, mediaElements: elements } });
        });
        setTimeout(function () { resolve({ ok: false, detail: 'no end in 8 s, audio path ' + s.context.state }); }, 8000);
      });
    };
    var restore = function (r) { proto.start = realStart; media.play = realPlay; probe.remove(); return r; };
    // The clips are decoded a moment after the start; a click before that plays nothing.
    return t.waitFor(function () { probe.click(); return made.length > 0; }, 15000).then(function (ok) {
      if (!ok) return { ok: false, detail: 'the clips never loaded' };
      return t.sleep(300).then(heard);
    }).then(restore, restore);
  }, 30000);

  // Selects keep the interface's dark look in this engine: WebKitGTK draws a
  // select that keeps its native appearance as a light GTK box, under light text.
  t.add('native-controls', function () {
    var a = app();
    a.setTab('mods');
    var selects = function () {
      var list = Array.prototype.filter.call(document.querySelectorAll('select'), function (el) {
        return el.getBoundingClientRect().width > 0;
      });
      return list.length ? list : null;
    };
    return t.waitFor(selects, 20000).then(function (list) {
      if (!list) { a.setTab('play'); return { ok: false, detail: 'no select on the mods screen' }; }
      // Inside each box, in its left padding, where no text is drawn.
      var points = function () {
        return list.map(function (el) {
          var r = el.getBoundingClientRect();
          return { x: Math.round(r.left + 4), y: Math.round(r.top + r.height / 2) };
        });
      };
      var dark = function (px) { return px.every(function (c) { return c[0] < 110 && c[1] < 110 && c[2] < 110; }); };
      return pollPixels(points, dark, 30000).then(function (r) {
        a.setTab('play');
        return { ok: !r.failed, detail: { count: list.length, pixels: r } };
      });
    });
  }, 60000);
})();
