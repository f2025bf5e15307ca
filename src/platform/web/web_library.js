/*
 * The page's side of the program's calls (web.h), linked into the module by
 * emscripten (--js-library).  Each call goes to what the caller of the module
 * gave it as `Module.joinpak` (web/page.js, or the stream runner): present(),
 * takeInput(count) -> bytes, waitInput(done), pause(done), terminal(bytes).
 * The two waits give the thread back (Asyncify) until `done` is called.
 */
mergeInto(LibraryManager.library, {
  /*
   * Two costs of the in-memory file system that were half of a join's time
   * in the page.  It grows a file by an eighth once it is past 1 MB, copying
   * all of it each time: VORLAN.QD1, written 4 KB at a time, was copied some
   * 17 times.  Grown to twice its size from 1 MB on, the two copies and the
   * fresh buffers were still about 2 ms of a 16 ms join in Chromium; a file
   * that grows past its first write now gets 8 MB at once (a three-floppy
   * VORLAN.QD1 and more), which the engines map lazily, so that only the
   * pages written cost anything, and doubles past that.  And its reads and
   * writes copy between the module's memory as signed bytes and a file's as
   * unsigned ones, which the engines do a byte at a time: given the
   * unsigned view of the same memory, the copy is one block move.
   */
  $WebFiles__deps: ['$MEMFS', '$FS'],
  $WebFiles__postset: 'WebFiles();',
  $WebFiles: function () {
    MEMFS.expandFileStorage = function (node, needed) {
      var had = node.contents ? node.contents.length : 0;
      if (had >= needed) return;
      var grown = new Uint8Array(Math.max(needed, had * 2, 8388608));
      if (node.usedBytes > 0) grown.set(node.contents.subarray(0, node.usedBytes), 0);
      node.contents = grown;
    };
    var unsigned = function (call) {
      return function (stream, buffer, offset, length, position, canOwn) {
        if (buffer === HEAP8) buffer = HEAPU8;
        return call(stream, buffer, offset, length, position, canOwn);
      };
    };
    MEMFS.stream_ops.read = unsigned(MEMFS.stream_ops.read);
    MEMFS.stream_ops.write = unsigned(MEMFS.stream_ops.write);
    if (MEMFS.ops_table) {
      MEMFS.ops_table.file.stream.read = MEMFS.stream_ops.read;
      MEMFS.ops_table.file.stream.write = MEMFS.stream_ops.write;
    }
  },
  web_present__deps: ['$WebFiles'],
  web_present: function () {
    Module['joinpak'].present();
  },
  web_take_input: function (buffer, size) {
    var bytes = Module['joinpak'].takeInput(size);
    HEAPU8.set(bytes, buffer);
    return bytes.length;
  },
  web_wait_input: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['joinpak'].waitInput(wakeUp);
    });
  },
  web_yield: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['joinpak'].pause(wakeUp);
    });
  },
  web_terminal: function (bytes, length) {
    Module['joinpak'].terminal(HEAPU8.slice(bytes, bytes + length));
  },
});
