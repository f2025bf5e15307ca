/*
 * The page: the files a person gives become the disks of drive A (disks.js),
 * the program runs in its WebAssembly module (a fresh one for each run), its
 * screen is drawn from the PC's text memory, and the keys typed on the
 * screen go to it as the bytes a terminal sends, so that the program's own
 * key decoder decides what they are.  The page's swap key is Shift+F4 and
 * the Next disk button (Ctrl+F4 closes the tab in the browsers, before the
 * page sees it); Ctrl+F9 and Stop end the run.  VORLAN.QD1 can be saved once
 * the program has returned 0.
 */
(function () {
  'use strict';

  var COLOURS = ['#000', '#00a', '#0a0', '#0aa', '#a00', '#a0a', '#a50', '#aaa',
    '#555', '#55f', '#5f5', '#5ff', '#f55', '#f5f', '#ff5', '#fff'];
  var SWAP_KEY = '\x1b[1;2S'; /* Shift+F4 */
  var END_KEY = '\x1b[20;5~'; /* Ctrl+F9 */
  var LARGEST_INPUT = 256 * 1024 * 1024;

  var $ = function (id) { return document.getElementById(id); };
  var screen = $('screen'), statusLine = $('status'), log = $('log');
  var buttons = {start: $('start'), enter: $('enter'), next: $('next-disk'), stop: $('stop'), save: $('save')};

  var given = [];       /* the files given: {name, bytes} */
  var disks = [];       /* what they make (JoinpakDisks.disksOf) */
  var compiled = null;  /* the module, compiled once */
  var run = null;       /* the run going on */
  var result = null;    /* VORLAN.QD1 of the last complete join */
  var resultSaved = false;
  var glyphs = null;
  var encoder = new TextEncoder();

  /* ---------------------------------------------------------- the state */

  /* What the tests and the benchmark read: the run's state, its return code,
   * the errors the page met, and the program's own time in milliseconds
   * from its start to its end, without its waits for a key. */
  window.joinpakPage = {state: 'idle', returnCode: null, errors: [], busyMs: null};

  function setState(state, text) {
    window.joinpakPage.state = state;
    document.body.setAttribute('data-state', state);
    if (text !== undefined) statusLine.textContent = text;
  }

  function addLog(line) {
    log.textContent += (log.textContent ? '\n' : '') + line;
  }

  function setRunning(on) {
    buttons.enter.disabled = buttons.next.disabled = buttons.stop.disabled = !on;
    buttons.start.disabled = on || disks.length === 0;
    $('files').disabled = on;
  }

  /* ------------------------------------------------------------ the files */

  function readFiles(list) {
    var files = Array.prototype.slice.call(list), total = 0;
    files.forEach(function (f) { total += f.size; });
    if (total > LARGEST_INPUT) {
      setState('idle', 'These files are larger than any floppy set (' + Math.round(total / 1048576) +
        ' MB); choose the disk images themselves.');
      return;
    }
    Promise.all(files.map(function (f) {
      return f.arrayBuffer().then(function (b) { return {name: f.name, bytes: new Uint8Array(b)}; });
    })).then(function (read) {
      given = read;
      takeDisks();
    }, function (e) {
      setState('idle', 'The files could not be read: ' + e.message);
    });
  }

  function takeDisks() {
    var list = $('disk-list');
    list.textContent = '';
    log.textContent = '';
    try {
      disks = JoinpakDisks.disksOf(given);
    } catch (e) {
      if (!(e instanceof JoinpakDisks.Refusal)) throw e;
      disks = [];
      addLog('joinpak: ' + e.message);
      setState('idle', 'These files cannot be used: ' + e.message);
    }
    (disks.notes || []).forEach(function (line) { addLog('joinpak: ' + line); });
    disks.forEach(function (disk) {
      var item = document.createElement('li');
      item.textContent = disk.image ? disk.name :
        disk.name + ': ' + disk.files.map(function (f) { return f.name; }).join(', ');
      list.appendChild(item);
    });
    setRunning(false);
    if (disks.length)
      setState('ready', disks.length === 1 ? 'One disk ready. Press Start.' :
        disks.length + ' disks ready, in this order. Press Start.');
  }

  $('files').addEventListener('change', function (e) { if (e.target.files.length) readFiles(e.target.files); });
  var drop = $('drop');
  ['dragenter', 'dragover'].forEach(function (type) {
    document.addEventListener(type, function (e) {
      e.preventDefault();
      drop.classList.add('over');
    });
  });
  ['dragleave', 'drop'].forEach(function (type) {
    document.addEventListener(type, function (e) {
      e.preventDefault();
      drop.classList.remove('over');
      if (type === 'drop' && !run && e.dataTransfer && e.dataTransfer.files.length) readFiles(e.dataTransfer.files);
    });
  });

  /* ----------------------------------------------------------- the screen */

  function draw() {
    if (!run) return;
    var m = run.module, s = m._WebScreen() >> 2, heap = m.HEAPU32;
    var cells = heap[s], rows = heap[s + 1], columns = heap[s + 2];
    var cursorRow = heap[s + 3], cursorColumn = heap[s + 4], cursorShown = heap[s + 5];
    var bytes = m.HEAPU8, shown = run.shown;
    if (!glyphs) {
      glyphs = [];
      for (var b = 0; b < 256; ++b) glyphs.push(String.fromCharCode(m._WebGlyph(b)));
    }
    if (screen.childNodes.length !== rows || run.columns !== columns) {
      screen.textContent = '';
      for (var r = 0; r < rows; ++r) {
        var row = document.createElement('span');
        row.className = 'row';
        screen.appendChild(row);
      }
      run.columns = columns;
      shown = run.shown = [];
    }
    for (var y = 0; y < rows; ++y) {
      var at = cells + y * columns * 2, key = '';
      for (var i = 0; i < columns * 2; ++i) key += String.fromCharCode(bytes[at + i]);
      var cursorHere = cursorShown && cursorRow === y ? cursorColumn : -1;
      key += cursorHere;
      if (shown[y] === key) continue;
      shown[y] = key;
      screen.childNodes[y].innerHTML = rowHtml(bytes, at, columns, cursorHere);
    }
  }

  /* The program's "show the screen now" (at each line it writes, say):
   * the browser paints only once the program gives the thread back, so the
   * screen is drawn then, once, at the next frame.  Drawn at each call, the
   * first join spent some 1.5 ms of its 15 in Chromium on drawings nobody
   * saw.  A wait for a key draws at once. */
  var drawQueued = false;
  function drawSoon() {
    if (drawQueued) return;
    drawQueued = true;
    requestAnimationFrame(function () {
      drawQueued = false;
      draw();
    });
  }

  function escaped(text) {
    return text.replace(/&/g, '&amp;').replace(/</g, '&lt;');
  }

  function rowHtml(bytes, at, columns, cursor) {
    var html = '', text = '', attribute = -1;
    var close = function () {
      if (attribute >= 0) html += '<span style="color:' + COLOURS[attribute & 15] + ';background:' +
        COLOURS[(attribute >> 4) & 7] + '">' + escaped(text) + '</span>';
      text = '';
    };
    for (var c = 0; c < columns; ++c) {
      var a = bytes[at + 2 * c + 1];
      if (a !== attribute || c === cursor || c === cursor + 1) {
        close();
        attribute = a;
      }
      var glyph = glyphs[bytes[at + 2 * c]];
      text += c === cursor ? '\u0000' + glyph : glyph;
    }
    close();
    return html.replace(/\u0000(.)/, '<span class="cursor">$1</span>');
  }

  /* ------------------------------------------------------------- the keys */

  var NAMED = {Enter: '\r', Backspace: '\x7f', Escape: '\x1b', Insert: '\x1b[2~', Delete: '\x1b[3~',
    Home: '\x1b[H', End: '\x1b[F', PageUp: '\x1b[5~', PageDown: '\x1b[6~',
    ArrowUp: '\x1b[A', ArrowDown: '\x1b[B', ArrowRight: '\x1b[C', ArrowLeft: '\x1b[D'};
  var FUNCTION_KEYS = {F1: 'P', F2: 'Q', F3: 'R', F4: 'S', F5: 15, F6: 17, F7: 18, F8: 19, F9: 20,
    F10: 21, F11: 23, F12: 24};

  /* The bytes xterm sends for a key, or null for one the page leaves alone. */
  function keyBytes(e) {
    var modifier = 1 + (e.shiftKey ? 1 : 0) + (e.altKey ? 2 : 0) + (e.ctrlKey ? 4 : 0);
    var f = FUNCTION_KEYS[e.key];
    if (f !== undefined) {
      if (typeof f === 'string') return modifier > 1 ? '\x1b[1;' + modifier + f : '\x1bO' + f;
      return '\x1b[' + f + (modifier > 1 ? ';' + modifier : '') + '~';
    }
    if (NAMED[e.key]) return NAMED[e.key];
    if (e.key.length !== 1 || e.metaKey) return null;
    if (e.ctrlKey && !e.altKey) {
      var code = e.key.toUpperCase().charCodeAt(0);
      return code >= 64 && code < 96 ? String.fromCharCode(code - 64) : null;
    }
    return (e.altKey ? '\x1b' : '') + e.key;
  }

  function send(text) {
    if (!run || run.ended) return;
    var bytes = encoder.encode(text);
    for (var i = 0; i < bytes.length; ++i) run.input.push(bytes[i]);
    wake();
  }

  function wake() {
    if (run && run.waiting) {
      var done = run.waiting;
      run.waiting = null;
      later(done);
    }
  }

  /* The next turn of the page's events, without the clamp of setTimeout. */
  var channel = new MessageChannel(), turns = [];
  channel.port1.onmessage = function () {
    var turn = turns.shift();
    if (!turn) return;
    try {
      turn.f();
    } catch (e) { /* the run goes on in here: its end, or its fault, comes out */
      if (!(e && e.name === 'ExitStatus')) finish(turn.run, 255, e);
    }
  };
  function later(f) {
    turns.push({f: f, run: run});
    channel.port2.postMessage(0);
  }

  screen.addEventListener('keydown', function (e) {
    if (e.key === 'Tab' || !run) return; /* Tab leaves the screen, as everywhere */
    var bytes = keyBytes(e);
    if (bytes === null) return;
    e.preventDefault();
    send(bytes);
  });
  screen.addEventListener('click', function () { screen.focus(); });
  buttons.enter.addEventListener('click', function () { send('\r'); });
  buttons.next.addEventListener('click', function () { send(SWAP_KEY); });
  buttons.stop.addEventListener('click', function () { send(END_KEY); });

  /* ------------------------------------------------------------- the run */

  function loadModule() {
    if (compiled) return Promise.resolve(compiled);
    var bytes;
    if (window.JOINPAK_WASM) { /* the single-file page carries it */
      var text = atob(window.JOINPAK_WASM);
      bytes = new Uint8Array(text.length);
      for (var i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
      bytes = Promise.resolve(bytes);
    } else {
      bytes = fetch('joinpak.wasm').then(function (r) {
        if (!r.ok) throw new Error('joinpak.wasm: ' + r.status);
        return r.arrayBuffer();
      });
    }
    return bytes.then(function (b) { return WebAssembly.compile(b); }).then(function (m) {
      compiled = m;
      return m;
    });
  }

  function safeName(name) {
    name = name.replace(/[:/\\]/g, '_');
    return /^\.*$/.test(name) ? 'disk' + name : name;
  }

  /* The disks into the module's files, each under its own name at the top
   * (which the program's lines on standard error show), and drive A's
   * variable naming them. */
  function placeDisks(FS) {
    var taken = {c: true, dev: true, tmp: true, home: true, proc: true};
    var names = disks.map(function (disk, n) {
      var name = safeName(disk.name);
      if (taken[name]) name = (n + 1) + '-' + name;
      taken[name] = true;
      var at = '/' + name;
      if (disk.image) {
        FS.writeFile(at, disk.files[0].bytes);
        return at;
      }
      FS.mkdir(at);
      disk.files.forEach(function (f) { FS.writeFile(at + '/' + safeName(f.name), f.bytes); });
      return at;
    });
    FS.mkdirTree('/c');
    FS.chdir('/c');
    return names.join(':');
  }

  function start() {
    if (run || !disks.length) return;
    if (result && !resultSaved &&
        !window.confirm('The VORLAN.QD1 of the last join has not been saved. Start again and drop it?')) return;
    result = null;
    buttons.save.disabled = true;
    $('result').textContent = 'Ready after a complete join.';
    log.textContent = '';
    (disks.notes || []).forEach(function (line) { addLog('joinpak: ' + line); });
    window.joinpakPage.returnCode = null;
    setRunning(true);
    setState('running', 'Starting...');
    var thisRun = run = {input: [], waiting: null, ended: false, shown: [], columns: 0, module: null,
      started: 0, waited: 0};
    window.joinpakPage.busyMs = null;
    loadModule().then(function (wasm) {
      var options = {
        noInitialRun: true,
        instantiateWasm: function (imports, receive) {
          WebAssembly.instantiate(wasm, imports).then(function (instance) { receive(instance, wasm); });
          return {};
        },
        print: function (line) { addLog(line); },
        printErr: function (line) { if (!/^Aborted\(/.test(line)) addLog(line); }, /* a trap is told below */
        /* The program's end; the unwinding of a wait also passes by quit with
         * an ExitStatus, which only leaves the program's frames. */
        onExit: function (status) { finish(thisRun, status, null); },
        quit: function (status, thrown) {
          if (thrown && thrown.name === 'ExitStatus') throw thrown;
          finish(thisRun, 255, thrown); /* a trap: the module is dead */
        },
        preRun: [function (m) { m.ENV.JOINPAK_DRIVE_A = placeDisks(m.FS); }],
        joinpak: {
          present: drawSoon,
          takeInput: function (count) { return thisRun.input.splice(0, count); },
          waitInput: function (done) {
            draw();
            setState('waiting');
            var since = performance.now();
            thisRun.waiting = function () {
              thisRun.waited += performance.now() - since;
              setState('running');
              done();
            };
            if (thisRun.input.length) wake();
          },
          pause: function (done) { draw(); later(done); },
          terminal: terminalBytes,
        },
      };
      return JoinpakModule(options).then(function (m) {
        thisRun.module = m;
        setState('running', disks.length > 1 ? 'A: disk 1 of ' + disks.length + ', ' + disks[0].name :
          'A: ' + disks[0].name);
        screen.focus();
        thisRun.started = performance.now();
        m.callMain(['a:']);
      });
    }).catch(function (e) {
      if (thisRun.module) return finish(thisRun, 255, e);
      /* The module itself could not be had: from disk, only the one-file page brings it. */
      thisRun.ended = true;
      run = null;
      setRunning(false);
      addLog('joinpak: the program could not be loaded (' + faultText(e) + ')' + (location.protocol === 'file:' ?
        '; opened from disk, use the single-file page (site-single/index.html), or serve this folder' : ''));
      setState('failed', 'The program could not be loaded: see the messages.');
    });
  }

  /* The title the program gives the terminal names the disk in each drive. */
  function terminalBytes(bytes) {
    var text = new TextDecoder().decode(bytes), title = /\x1b\]2;([^\x07]*)\x07/.exec(text);
    if (title) statusLine.textContent = title[1];
  }

  /* What the engine says of a trap, without emscripten's words around it. */
  function faultText(thrown) {
    return String(thrown.message || thrown).replace(/^Aborted\((.*)\)\. Build with .*$/, '$1');
  }

  function finish(thisRun, status, thrown) {
    if (thisRun.ended) return;
    thisRun.ended = true;
    if (thrown && thrown.name !== 'ExitStatus') {
      addLog('joinpak: the page stopped the run: a fault in the program (' + faultText(thrown) + ')');
      status = 255;
    }
    if (thisRun.module) draw();
    if (thisRun.started) window.joinpakPage.busyMs = performance.now() - thisRun.started - thisRun.waited;
    run = null;
    setRunning(false);
    window.joinpakPage.returnCode = status;
    if (status === 0) {
      result = thisRun.module.FS.readFile('/c/VORLAN.QD1');
      resultSaved = false;
      buttons.save.disabled = false;
      $('result').textContent = 'VORLAN.QD1 is ready: ' + result.length.toLocaleString('en') +
        ' bytes. Save it, then copy it to the game\'s folder.';
      setState('done', 'Done: VORLAN.QD1 is complete. Press Save VORLAN.QD1.');
      buttons.save.focus();
    } else if (status === 130) {
      setState('ended', 'Stopped. Nothing was saved; press Start to run again.');
    } else {
      setState('failed', 'The join failed (return code ' + status + '): see the screen and the messages. ' +
        'Nothing was saved.');
    }
  }

  buttons.start.addEventListener('click', start);

  buttons.save.addEventListener('click', function () {
    if (!result) return;
    var url = URL.createObjectURL(new Blob([result], {type: 'application/octet-stream'}));
    var link = document.createElement('a');
    link.href = url;
    link.download = 'VORLAN.QD1';
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
    resultSaved = true;
    $('result').textContent = 'Saved as VORLAN.QD1 in your downloads. You can save it again.';
  });

  /* A result not saved yet is not lost by leaving the page unasked. */
  window.addEventListener('beforeunload', function (e) {
    if (!result || resultSaved) return;
    e.preventDefault();
    e.returnValue = '';
  });

  window.addEventListener('error', function (e) { window.joinpakPage.errors.push(String(e.message)); });
  setRunning(false);
})();
