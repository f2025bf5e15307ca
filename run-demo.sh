#!/usr/bin/env bash
# Builds JOINPAK and runs a full join in this terminal on three sample disks.
#
# Drive A: is a symbolic link that points at one disk directory at a time.
# The "disk changer" below turns it to the next disk as soon as a phase has
# finished, the way a user would swap floppies; you press Enter at each
# prompt.  The pieces are random bytes; the result is checked at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/install-deps.sh" build
cmake -S "$root" -B "$root/build-demo" -DJOINPAK_TESTS=OFF >/dev/null
cmake --build "$root/build-demo" --target joinpak -j"$(nproc)" >/dev/null

demo="$(mktemp -d /tmp/joinpak-demo.XXXXXX)"
mkdir -p "$demo/disk1" "$demo/disk2" "$demo/disk3" "$demo/install"
head -c $((139 * 4096)) /dev/urandom >"$demo/disk1/VQUAD1.QD"
head -c $((296 * 4096)) /dev/urandom >"$demo/disk2/VQUAD2.QD"
head -c $((200 * 4096 + 123)) /dev/urandom >"$demo/disk3/VQUAD3.QD"
ln -s disk1 "$demo/drive-a"

switch_to() { ln -s "$1" "$demo/drive-a.new" && mv -T "$demo/drive-a.new" "$demo/drive-a"; }
size_of() { stat -c %s "$demo/install/VORLAN.QD1" 2>/dev/null || echo 0; }
(
  while [ "$(size_of)" -lt $((139 * 4096)) ]; do sleep 0.05; done
  switch_to disk2
  while [ "$(size_of)" -lt $((435 * 4096)) ]; do sleep 0.05; done
  switch_to disk3
) &
changer=$!

set +e
(cd "$demo/install" && JOINPAK_DRIVE_A="$demo/drive-a" "$root/build-demo/joinpak" a:)
rc=$?
set -e
kill "$changer" 2>/dev/null || true
wait "$changer" 2>/dev/null || true

echo "joinpak returned $rc"
if [ "$rc" -eq 0 ]; then
  expected="$demo/expected"
  cat "$demo/disk1/VQUAD1.QD" "$demo/disk2/VQUAD2.QD" >"$expected"
  head -c $((200 * 4096)) "$demo/disk3/VQUAD3.QD" >>"$expected"
  if cmp -s "$expected" "$demo/install/VORLAN.QD1"; then
    echo "VORLAN.QD1 is the exact join of the three pieces: $demo/install/VORLAN.QD1"
  else
    echo "VORLAN.QD1 differs from the expected join" >&2
    exit 1
  fi
fi
exit "$rc"
