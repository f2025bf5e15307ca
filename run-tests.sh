#!/usr/bin/env bash
# Installs what is missing, builds JOINPAK and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" # the job count, as CMake takes it
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJOINPAK_TESTS=ON -DJOINPAK_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
