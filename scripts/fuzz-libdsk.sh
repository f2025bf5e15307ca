#!/usr/bin/env bash
# Judges libdsk's readers of ImageDisk, TeleDisk and CopyQM files: builds
# libdsk from its source with the fuzzer's instrumentation, runs fuzz_libdsk
# (the readers in the target's own process) from dsktrans-made seeds, and
# counts the inputs that crash or hang it, per format.  This is why the
# program runs libdsk in a child process.
#   scripts/fuzz-libdsk.sh SOURCE [seconds per format]
# SOURCE is libdsk's unpacked source (apt-get source libdsk, with a deb-src
# line in the apt sources).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source="$(cd "${1:?the libdsk source directory}" && pwd)"
seconds="${2:-60}"
build="$root/build-fuzz-libdsk"
objects="$build/libdsk"
rm -rf "$objects" && mkdir -p "$objects"
cat >"$objects/config.h" <<'CONFIG'
#define HAVE_ASSERT_H 1
#define HAVE_BASENAME 1
#define HAVE_DIRENT_H 1
#define HAVE_ERRNO_H 1
#define HAVE_FCNTL_H 1
#define HAVE_FORK 1
#define HAVE_FTRUNCATE 1
#define HAVE_INTTYPES_H 1
#define HAVE_LIBGEN_H 1
#define HAVE_LIMITS_H 1
#define HAVE_LINUX_FDREG_H 1
#define HAVE_LINUX_FD_H 1
#define HAVE_MEMORY_H 1
#define HAVE_MKSTEMP 1
#define HAVE_PWD_H 1
#define HAVE_SLEEP 1
#define HAVE_STDINT_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRCASECMP 1
#define HAVE_STRERROR 1
#define HAVE_STRINGS_H 1
#define HAVE_STRING_H 1
#define HAVE_SYS_IOCTL_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_SYS_SYSMACROS_H 1
#define HAVE_SYS_TYPES_H 1
#define HAVE_TERMIOS_H 1
#define HAVE_TIME_H 1
#define HAVE_UNISTD_H 1
#define HAVE_UTIME_H 1
#define MAJOR_IN_SYSMACROS 1
#define STDC_HEADERS 1
#define PACKAGE "libdsk"
#define VERSION "1.5.9"
#define PACKAGE_VERSION "1.5.9"
CONFIG
flags="-g -O1 -fno-omit-frame-pointer -DHAVE_CONFIG_H -I$objects -I$source/include -I$source/lib"
for file in "$source"/lib/*.c; do
  sanitizers=fuzzer-no-link,address,undefined
  # Its driver-name lookup reads past the end of every name (the names are
  # meant to end in two zeros, and most end in one), whatever the input.
  [ "$(basename "$file")" = dskopen.c ] && sanitizers=fuzzer-no-link,undefined
  clang -c $flags -fsanitize=$sanitizers "$file" -o "$objects/$(basename "$file" .c).o" 2>/dev/null
done
ar rcs "$objects/libdsk.a" "$objects"/*.o
CXX=clang++ cmake -S "$root" -B "$build" -DJOINPAK_FUZZ=ON -DJOINPAK_TESTS=OFF \
  -DJOINPAK_LIBDSK_LIBRARY="$objects/libdsk.a" -DJOINPAK_LIBDSK_INCLUDE_DIR="$source/include" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target fuzz_libdsk >/dev/null
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null
for type in imd tele copyqm; do
  corpus="$build/corpus-$type" && rm -rf "$corpus" "$build/$type-"* && mkdir -p "$corpus"
  for kilobytes in 160 360 720; do
    mformat -C -f $kilobytes -i "$build/seed.img" :: && echo piece >"$build/piece"
    mcopy -i "$build/seed.img" "$build/piece" ::VQUAD1.QD
    dsktrans -itype raw -otype $type "$build/seed.img" "$corpus/seed$kilobytes" >/dev/null 2>&1
  done
  "$build/fuzz_libdsk" -fork=2 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=10 -max_len=20000 -artifact_prefix="$build/$type-" \
    "$corpus" >"$build/$type.log" 2>&1 || true
  echo "$type: $(ls "$build/$type-"crash-* 2>/dev/null | wc -l) crashing inputs," \
    "$(ls "$build/$type-"timeout-* 2>/dev/null | wc -l) hanging inputs in ${seconds}s"
done
