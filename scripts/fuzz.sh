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
cmake --build "$build" -j"$jobs" --target fuzz_canonical_path fuzz_command_tail \
  fuzz_dos_names fuzz_key_decoder fuzz_fat_image >/dev/null
rm -f "$build"/*-crash-* "$build"/*-leak-* "$build"/*-timeout-* "$build"/*-oom-*
# One input runs in well under a millisecond; one that takes 10 s is a hang
# (libFuzzer's own limit is 20 minutes), and a hang, a leak or running out
# of memory fails the run as a crash does.
for name in canonical_path command_tail dos_names key_decoder fat_image; do
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  echo "fuzzing $name for ${seconds}s"
  "$build/fuzz_$name" -max_total_time="$seconds" -timeout=10 -max_len=400 -print_final_stats=1 \
    -artifact_prefix="$build/$name-" "$corpus" 2>&1 | grep -E "^(stat::number_of_executed_units|==.*ERROR|SUMMARY|Done)" || true
  found="$(ls "$build/$name-"{crash,leak,timeout,oom}-* 2>/dev/null || true)"
  if [ -n "$found" ]; then
    echo "fuzz_$name failed on: $found" >&2
    exit 1
  fi
done
