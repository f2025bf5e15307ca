#!/usr/bin/env bash
# The code's own checks: formatting, include loops and the floors under src/
# (scripts/include_loops.py), and cppcheck.
# The system's code uses no standard library algorithms on purpose (it also
# builds for real-mode DOS), so cppcheck's advice to use them is off.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
files=$(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror $files
python3 scripts/include_loops.py
cppcheck --quiet --error-exitcode=1 --enable=warning,style,performance,portability \
  --std=c++17 --inline-suppr --suppress=missingIncludeSystem --suppress=useStlAlgorithm -U__WATCOMC__ \
  -I src src/driver src/console src/files src/runtime src/program src/platform/pc_model \
  src/platform/disk src/platform/host src/platform/sim src/platform/dos src/platform/web
