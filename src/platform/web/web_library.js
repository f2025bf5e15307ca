/*
 * The page's side of the program's calls (web.h), linked into the module by
 * emscripten (--js-library).  Each call goes to what the caller of the module
 * gave it as `Module.joinpak` (web/page.js, or the stream runner): present(),
 * takeInput(count) -> bytes, waitInput(done), pause(done), terminal(bytes).
 * The two waits give the thread back (Asyncify) until `done` is called.
 */
mergeInto(LibraryManager.library, {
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
