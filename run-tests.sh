#!/usr/bin/env bash
# Installs what is missing, builds JOINPAK and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" # the job count, as CMake takes it
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJOINPAK_TESTS=ON -DJOINPAK_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
rc=0
ctest --test-dir build --output-on-failure -j"$jobs" --output-junit test-results.xml \
  --test-output-size-passed 200000 || rc=$?
# What was skipped and why, and which DOS builds and machines were tested.
[ -f build/test-results.xml ] && python3 scripts/test_summary.py build/test-results.xml
exit $rc
