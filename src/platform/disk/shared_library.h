/*
** A library the program needs only for some disks, loaded the first time
** one of them is read: a run that reads none maps neither the library nor
** the many it brings with it.  Its calls are looked up once into a table of
** the prototypes its headers give.
*/
#ifndef JOINPAK_SHARED_LIBRARY_H
#define JOINPAK_SHARED_LIBRARY_H

#include <cstring>
#include <dlfcn.h>

/* The library of run-time name `soname`, or null where it is not installed
** (or is not the library it names). */
inline void *SharedLibraryOpen(const char *soname) {
  return dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

/* Puts the library's function `name` into `slot`; false without one. */
template <typename Function>
bool SharedLibraryFind(void *library, const char *name, Function *slot) {
  void *found = dlsym(library, name);
  if (!found) return false;
  static_assert(sizeof found == sizeof *slot, "a function's address as dlsym gives it");
  memcpy(slot, &found, sizeof found);
  return true;
}

/* Whether the libraries that `load` loads are there, tried the first time
** only: `tried` is 0 before, then 1 (loaded) or -1 (missing). */
inline bool LoadedOnce(signed char *tried, bool (*load)()) {
  if (*tried == 0) *tried = load() ? 1 : -1;
  return *tried > 0;
}

#endif
