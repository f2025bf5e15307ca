#!/usr/bin/env bash
# Builds the Debian package, installs it with dpkg, uses the installed
# program (a real join from sample pieces with piped keys, --help, the man
# page) and removes it again, checking that every file it brought is gone.
#   scripts/package-test.sh
# Installing needs root (or sudo); without either the package is built and
# inspected, and the script ends with 77 (skipped) after saying so.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-package"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" # the job count, as CMake takes it
work="$(mktemp -d /tmp/joinpak-package.XXXXXX)"
trap 'rm -rf "$work"' EXIT

fail() { echo "package-test: $*" >&2; exit 1; }

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJOINPAK_TESTS=OFF -DJOINPAK_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs" --target joinpak joinpak_man joinpak_changelog >/dev/null
rm -f "$build"/joinpak_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls "$build"/joinpak_*.deb)"
echo "built $deb"

# What the package says of itself and holds.
for field in Package Version Architecture Maintainer Section Priority Depends Description; do
  value="$(dpkg-deb -f "$deb" "$field")"
  [ -n "$value" ] || fail "the package has no $field field"
done
[ "$(dpkg-deb -f "$deb" Package)" = joinpak ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
# The C library comes from dpkg-shlibdeps; libarchive and libdsk, which the
# program loads when a disk needs them, are named by the build that has
# their headers.
depends="$(dpkg-deb -f "$deb" Depends)"
grep -qE '(^|, )libc6( |,|$)' <<<"$depends" || fail "Depends does not name libc6"
[ ! -f /usr/include/archive.h ] || grep -qE '(^|, )libarchive13( |,|$)' <<<"$depends" ||
  fail "Depends does not name libarchive13: $depends"
[ ! -f /usr/include/libdsk.h ] || grep -qE '(^|, )libdsk4( |,|$)' <<<"$depends" ||
  fail "Depends does not name libdsk4: $depends"
expected=(/usr/bin/joinpak /usr/share/doc/joinpak/README.md
  /usr/share/doc/joinpak/changelog.Debian.gz /usr/share/doc/joinpak/copyright
  /usr/share/man/man1/joinpak.1.gz)
files="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort | xargs)"
[ "$files" = "${expected[*]}" ] || fail "the package holds: $files; expected: ${expected[*]}"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/man/man1/joinpak.1.gz | gzip -t ||
  fail "the man page is not gzip data"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/joinpak/README.md |
  cmp -s - "$root/README.md" || fail "the package's README.md is not the README"
# Debian's own checks of a package, where lintian is installed.  The one
# warning left is for packages uploaded to Debian: they close an ITP bug.
if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs "$deb" ||
    fail "lintian found faults in the package"
  echo "lintian: no errors or warnings"
else
  echo "lintian is not installed: Debian's checks of the package not run"
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo="sudo -n"
  else
    echo "SKIPPED: installing the package needs root or sudo; it was built and inspected only"
    exit 77
  fi
fi
if dpkg-query -W -f '${Status}' joinpak 2>/dev/null | grep -q ' installed$'; then
  fail "joinpak is installed already; this test installs and removes it, so remove it first"
fi

# dpkg waits for no one: when another apt or dpkg holds its lock, try again.
dpkg_() {
  local tries=0 out
  until out="$($sudo dpkg "$@" 2>&1)"; do
    tries=$((tries + 1))
    if ! grep -q 'lock' <<<"$out" || [ "$tries" -ge 60 ]; then
      echo "$out" >&2
      return 1
    fi
    sleep 2
  done
}

# Images built for containers often tell dpkg to leave out man pages and
# documents; these are asked for by name, as a user's own system would
# install them.
dpkg_ --path-include=/usr/share/man/man1/joinpak.1.gz --path-include='/usr/share/doc/joinpak/*' \
  -i "$deb"
removed=0
trap '[ "$removed" = 1 ] || $sudo dpkg -r joinpak >/dev/null 2>&1; rm -rf "$work"' EXIT
echo "installed: $(dpkg-query -W -f '${Package} ${Version} ${Status}' joinpak)"
dpkg -L joinpak >"$work/listed"
owned=()
while read -r path; do
  [ -d "$path" ] || owned+=("$path")
done <"$work/listed"
[ "$(printf '%s\n' "${owned[@]}" | sort | xargs)" = "${expected[*]}" ] ||
  fail "dpkg -L lists: ${owned[*]}"
for path in "${owned[@]}"; do
  [ -f "$path" ] || fail "$path is listed but not there"
done
verified="$(dpkg -V joinpak)" || fail "dpkg -V joinpak failed"
[ -z "$verified" ] || fail "dpkg -V joinpak: the installed files differ: $verified"

# The installed program, found on the PATH as a user finds it (and not one
# that `cmake --install` left in /usr/local).
joinpak() { PATH=/usr/bin:/bin command joinpak "$@"; }
[ "$(PATH=/usr/bin:/bin type -P joinpak)" = /usr/bin/joinpak ] || fail "no /usr/bin/joinpak"
joinpak --help >"$work/help" || fail "joinpak --help returned $?"
grep -q 'joinpak' "$work/help" || fail "joinpak --help printed: $(cat "$work/help")"

mkdir -p "$work/a" "$work/install"
head -c $((139 * 4096)) /dev/urandom >"$work/a/VQUAD1.QD"
head -c $((296 * 4096)) /dev/urandom >"$work/a/VQUAD2.QD"
head -c $((57 * 4096 + 1000)) /dev/urandom >"$work/a/VQUAD3.QD"
set +e
(cd "$work/install" && printf '\r\r' | JOINPAK_DRIVE_A="$work/a" joinpak a: >"$work/screen")
rc=$?
set -e
[ "$rc" -eq 0 ] || fail "the join returned $rc; its output: $(cat -v "$work/screen")"
cat "$work/a/VQUAD1.QD" "$work/a/VQUAD2.QD" >"$work/expected"
head -c $((57 * 4096)) "$work/a/VQUAD3.QD" >>"$work/expected"
cmp "$work/expected" "$work/install/VORLAN.QD1" || fail "VORLAN.QD1 is not the exact join"
grep -q 'Vorlanda is now installed.' "$work/screen" || fail "no completion line"
echo "joined $(stat -c %s "$work/install/VORLAN.QD1") bytes exactly, return code 0"

if command -v man >/dev/null 2>&1; then
  MANPAGER=cat MANWIDTH=80 man joinpak >"$work/man" 2>"$work/man-errors" ||
    fail "man joinpak returned $?: $(cat "$work/man-errors")"
  tr -s ' ' <"$work/man" | grep -q 'rebuild VORLAN.QD1' || fail "man joinpak showed: $(head -5 "$work/man")"
  echo "man joinpak: $(grep -c . "$work/man") lines"
  # What a package user cannot learn elsewhere: every kind of disk a drive
  # may name, the keys that swap and end, every exit status.  Wide, so that
  # no word is broken at a line's end.
  MANPAGER=cat MANWIDTH=1000 man joinpak 2>/dev/null | tr -s ' ' >"$work/man-wide"
  for text in 'a directory' 'a floppy image' 'a hard disk image' 'a list of disks' \
    'a block device' 'a zip, 7z or tar archive of disk images' \
    'a zip, 7z or tar archive of the pieces' 'a gzip, xz or bzip2 file of one image' \
    'an ImageDisk, TeleDisk or CopyQM file' 'Ctrl+F4' 'Ctrl+F9' 'EXIT STATUS' 'DIAGNOSTICS'; do
    grep -qF -- "$text" "$work/man-wide" || fail "man joinpak does not name: $text"
  done
  for status in 0 2 130 128+n 255; do
    grep -qE "^ +$(sed 's/+/\\+/' <<<"$status") +[A-Z]" "$work/man-wide" ||
      fail "man joinpak's EXIT STATUS does not give $status"
  done
else
  fail "man is not installed (apt-get install man-db)"
fi

dpkg_ -r joinpak
removed=1
for path in "${owned[@]}"; do
  [ ! -e "$path" ] || fail "$path is still there after dpkg -r"
done
[ -z "$(dpkg-query -W -f '${Status}' joinpak 2>/dev/null | grep ' installed$')" ] ||
  fail "joinpak is still installed"
echo "removed: ${#owned[@]} files gone"
