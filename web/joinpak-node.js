#!/usr/bin/env node
/*
 * JOINPAK's stream mode in node: the page's WebAssembly module run as the
 * Linux program runs with its input and output redirected.
 *
 *   JOINPAK_DRIVE_A=d1.img:d2.img:d3.img node joinpak-node.js a: < keys > screen
 *
 * The drives' variables name host files and directories as on Linux; each is
 * copied into the module's in-memory file system under the same path before
 * the program starts, a zip, gzip or tar taken apart first as the page does
 * (disks.js): a container that makes one disk is put at its own path, one
 * that makes several at PATH.d/N/NAME.  C: is the working directory: its
 * files with DOS names are copied in, and the ones the run changed copied
 * back.  Standard input, output and error are byte streams; the return code
 * is the program's, 255 with a line on standard error when the module traps.
 *
 * JOINPAK_WEB_FAULT=divide or trap makes that fault happen inside the program
 * at its first read of standard input (the tests' stand-in for a signal).
 */
'use strict';
var fs = require('fs');
var path = require('path');
var Disks = require('./site/disks.js');

var here = __dirname;
var stdoutBytes = [], stderrBytes = [];
var notes = []; /* the lines the program would add for a container, written at the end */
var program = null, ended = false, faultAsked = process.env.JOINPAK_WEB_FAULT || '';

function flush() {
  if (stdoutBytes.length) fs.writeSync(1, Buffer.from(stdoutBytes));
  if (stderrBytes.length) fs.writeSync(2, Buffer.from(stderrBytes));
  stdoutBytes = [];
  stderrBytes = [];
}

function readByte() {
  flush(); /* whoever feeds the input sees everything written before */
  if (faultAsked) {
    var kind = faultAsked === 'divide' ? 0 : 1;
    faultAsked = '';
    program._WebFault(kind);
  }
  var one = Buffer.alloc(1);
  for (;;) {
    try {
      return fs.readSync(0, one, 0, 1, null) === 1 ? one[0] : null;
    } catch (e) {
      if (e.code === 'EAGAIN') {
        Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 5);
        continue;
      }
      if (e.code === 'EOF') return null;
      throw e;
    }
  }
}

/* A host file or directory into the module's file system, at `at`. */
function copyIn(FS, from, at) {
  var status = fs.statSync(from);
  FS.mkdirTree(path.dirname(at));
  if (status.isDirectory()) {
    FS.mkdirTree(at);
    fs.readdirSync(from).forEach(function (name) {
      var inner = path.join(from, name), s = fs.lstatSync(inner);
      if (s.isFile() || s.isDirectory()) copyIn(FS, inner, path.join(at, name));
    });
  } else {
    FS.writeFile(at, fs.readFileSync(from));
  }
}

/* A drive's variable: its disks copied in, and the variable the program sees. */
function mapDrive(FS, value) {
  return value.split(':').map(function (entry) {
    var file = entry.replace(/@@[^@]*$/, ''), where = path.resolve(file);
    if (!entry || !fs.existsSync(where)) return entry; /* no disk there */
    if (fs.statSync(where).isFile()) {
      var bytes = new Uint8Array(fs.readFileSync(where));
      if (Disks.containerOf(bytes)) {
        var disks = Disks.disksOf([{name: entry, bytes: bytes}]);
        notes = notes.concat(disks.notes);
        if (disks.length === 1 && disks[0].image) {
          FS.mkdirTree(path.dirname(where));
          FS.writeFile(where, disks[0].files[0].bytes);
          return entry;
        }
        return disks.map(function (disk, n) {
          var at = where + '.d/' + (n + 1);
          FS.mkdirTree(at);
          disk.files.forEach(function (f) {
            FS.writeFile(at + '/' + f.name.replace(/[:/]/g, '_'), f.bytes);
          });
          return disk.image ? at + '/' + disk.files[0].name.replace(/[:/]/g, '_') : at;
        }).join(':');
      }
    }
    copyIn(FS, where, where);
    return entry;
  }).join(':');
}

var DOS_NAME = /^[^.\s]{1,8}(\.[^.\s]{1,3})?$/;

function copyBack(FS, cwd, before) {
  FS.readdir(cwd).forEach(function (name) {
    var at = cwd + '/' + name;
    if (name === '.' || name === '..' || !FS.isFile(FS.stat(at).mode)) return;
    var bytes = FS.readFile(at);
    var old = before[name];
    if (old && Buffer.compare(Buffer.from(old), Buffer.from(bytes)) === 0) return;
    fs.writeFileSync(path.join(process.cwd(), name), bytes);
  });
}

function run() {
  var cwd = process.cwd(), before = {};
  function end(status) {
    if (ended) return;
    ended = true;
    notes.forEach(function (line) {
      Array.prototype.push.apply(stderrBytes, Array.from(Buffer.from('joinpak: ' + line + '\n')));
    });
    flush();
    copyBack(program.FS, cwd, before);
    process.exit(status);
  }
  var options = {
    wasmBinary: fs.readFileSync(path.join(here, 'site', 'joinpak.wasm')),
    noInitialRun: true,
    stdin: function () { return null; }, /* replaced below */
    stdout: function (c) { stdoutBytes.push(c & 255); if (stdoutBytes.length > 65536) flush(); },
    stderr: function (c) { stderrBytes.push(c & 255); },
    printErr: function () {}, /* emscripten's own words on a trap: the line above says it */
    joinpak: {}, /* the page's calls: never made in the stream mode */
    onExit: function (status) { end(status); },
    quit: function (status, thrown) {
      if (thrown && thrown.name === 'ExitStatus') throw thrown; /* on its way to onExit */
      flush();
      var what = String(thrown.message || thrown).replace(/^Aborted\((.*)\)\. Build with .*$/, '$1');
      fs.writeSync(2, 'joinpak: the page stopped the run: a fault in the program (' + what + ')\n');
      end(255);
    },
    preRun: [function (m) {
      var FS = m.FS;
      FS.mkdirTree(cwd);
      fs.readdirSync(cwd).forEach(function (name) {
        var at = path.join(cwd, name);
        if (!DOS_NAME.test(name) || !fs.statSync(at).isFile()) return;
        before[name] = fs.readFileSync(at);
        FS.writeFile(at, before[name]);
      });
      FS.chdir(cwd);
      Object.keys(process.env).forEach(function (name) {
        if (/^JOINPAK_DRIVE_[A-Z]$/.test(name)) {
          try {
            m.ENV[name] = mapDrive(FS, process.env[name]);
          } catch (e) {
            if (!(e instanceof Disks.Refusal)) throw e;
            fs.writeSync(2, 'joinpak: ' + e.message + '\n');
            m.ENV[name] = '';
          }
        }
      });
    }],
  };
  require(path.join(here, 'site', 'joinpak.js'))(options).then(function (m) {
    program = m;
    /* The keys are read past emscripten's device, which would turn a
     * fault made in the read (JOINPAK_WEB_FAULT) into a failing read. */
    m.FS.getStream(0).stream_ops.read = function (stream, buffer, offset, length) {
      var got = 0, byte;
      while (got < length && (byte = readByte()) !== null) {
        buffer[offset + got++] = byte;
        if (byte === 10 || byte === 13) break;
      }
      return got;
    };
    m.callMain(process.argv.slice(2));
  });
}

run();
