#!/usr/bin/env bash
# Builds JOINPAK and runs a full join in this terminal from three floppy
# images made on the fly (mtools), given to drive A: as one disk set.
#
# You are the disk changer: at each prompt press Ctrl+F4 (or Shift+F4, where
# the desktop takes Ctrl+F4) to put the next image in the drive, then Enter;
# Ctrl+F9 (or Shift+F9) ends the run at any moment.
# The terminal's title shows which disk is in.  The pieces are random bytes;
# the result is checked at the end.  JOINPAK_BIN runs a program already built.
# The temporary folder goes away after a good run; after a bad one the
# script says where it is.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
binary="${JOINPAK_BIN:-}"
if [ -z "$binary" ]; then
  command -v mformat >/dev/null 2>&1 || export JOINPAK_EXTRA_PACKAGES=mtools
  "$root/scripts/install-deps.sh" build
  cmake -S "$root" -B "$root/build-demo" -DJOINPAK_TESTS=OFF >/dev/null
  cmake --build "$root/build-demo" --target joinpak -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
    >/dev/null
  binary="$root/build-demo/joinpak"
fi
if ! [ -t 0 ]; then
  echo "run-demo.sh: the disks are swapped with keys, so the keys must come from a terminal" >&2
  exit 1
fi

demo="$(mktemp -d "${TMPDIR:-/tmp}/joinpak-demo.XXXXXX")"
trap 'echo "run-demo.sh: the disks and the output of this run are kept in $demo" >&2' EXIT
mkdir -p "$demo/install"
head -c $((139 * 4096)) /dev/urandom >"$demo/VQUAD1.QD"
head -c $((296 * 4096)) /dev/urandom >"$demo/VQUAD2.QD"
head -c $((200 * 4096 + 123)) /dev/urandom >"$demo/VQUAD3.QD"
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null
for n in 1 2 3; do
  mformat -C -f 1440 -v "DISK$n" -i "$demo/disk$n.img" ::
  mcopy -i "$demo/disk$n.img" "$demo/VQUAD$n.QD" ::
done

echo "Three floppy images are in $demo; disk 1 is in drive A:."
echo "At each prompt press Ctrl+F4 (or Shift+F4) for the next disk, then Enter;"
echo "Ctrl+F9 (or Shift+F9) ends the run at any moment."
read -r -p "Swap Ctrl+F4, end Ctrl+F9. Press Enter to start. " _

set +e
(cd "$demo/install" &&
  JOINPAK_DRIVE_A="$demo/disk1.img:$demo/disk2.img:$demo/disk3.img" "$binary" a:)
rc=$?
set -e

echo "joinpak returned $rc"
if [ "$rc" -eq 0 ]; then
  expected="$demo/expected"
  cat "$demo/VQUAD1.QD" "$demo/VQUAD2.QD" >"$expected"
  head -c $((200 * 4096)) "$demo/VQUAD3.QD" >>"$expected"
  if cmp -s "$expected" "$demo/install/VORLAN.QD1"; then
    echo "VORLAN.QD1 was the exact join of the three pieces; the temporary folder is removed."
    trap - EXIT
    rm -rf "$demo"
  else
    echo "VORLAN.QD1 differs from the expected join" >&2
    exit 1
  fi
fi
exit "$rc"
