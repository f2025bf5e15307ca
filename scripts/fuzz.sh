#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   scripts/fuzz.sh [seconds per target]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
build="$root/build-fuzz"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" # the job count, as CMake takes it
CXX=clang++ cmake -S "$root" -B "$build" -DJOINPAK_FUZZ=ON -DJOINPAK_TESTS=OFF -DJOINPAK_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets="canonical_path command_tail dos_names key_decoder fat_image archive floppy_archive
  partition_table disk_list"
cmake --build "$build" -j"$jobs" $(for name in $targets; do echo "--target fuzz_$name"; done) \
  >/dev/null
rm -f "$build"/*-crash-* "$build"/*-leak-* "$build"/*-timeout-* "$build"/*-oom-*

# Seeds for the decoders: a small floppy made by mtools, packed by the
# archivers and converted by dsktrans (each where it is installed).
seeds="$build/seeds"
rm -rf "$seeds" && mkdir -p "$seeds/archive" "$seeds/floppy_archive"
if command -v mformat >/dev/null; then
  export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null
  (
    cd "$seeds"
    mformat -C -f 160 -i disk1.img :: && echo piece >VQUAD1.QD && mcopy -i disk1.img VQUAD1.QD ::
    cp disk1.img disk2.img
    ! command -v zip >/dev/null || zip -q archive/set.zip disk1.img disk2.img
    ! command -v 7z >/dev/null || 7z a -bd archive/set.7z disk1.img >/dev/null
    tar -cf archive/set.tar disk1.img disk2.img
    for tool in gzip xz bzip2; do
      ! command -v $tool >/dev/null || $tool -c disk1.img >archive/disk1.$tool
    done
    if command -v dsktrans >/dev/null; then
      for type in imd tele copyqm; do
        dsktrans -itype raw -otype $type disk1.img floppy_archive/disk1.$type >/dev/null 2>&1
      done
    fi
  )
fi

# One input runs in well under a millisecond; one that takes 10 s is a hang
# (libFuzzer's own limit is 20 minutes), and a hang, a leak or running out
# of memory fails the run as a crash does.  The decoders' inputs are whole
# files, so they may be longer.
for name in $targets; do
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  length=400
  case $name in archive | floppy_archive) length=20000 ;; esac
  echo "fuzzing $name for ${seconds}s"
  "$build/fuzz_$name" -max_total_time="$seconds" -timeout=10 -max_len=$length \
    -print_final_stats=1 -artifact_prefix="$build/$name-" "$corpus" \
    $([ -d "$seeds/$name" ] && echo "$seeds/$name") 2>&1 |
    grep -E "^(stat::number_of_executed_units|==.*ERROR|SUMMARY|Done)" || true
  found="$(ls "$build/$name-"{crash,leak,timeout,oom}-* 2>/dev/null || true)"
  if [ -n "$found" ]; then
    echo "fuzz_$name failed on: $found" >&2
    exit 1
  fi
done
