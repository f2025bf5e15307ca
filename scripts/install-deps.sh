#!/usr/bin/env bash
# Installs what building and testing JOINPAK needs, when it is missing.
#   scripts/install-deps.sh          everything the tests use
#   scripts/install-deps.sh build    only what building the Linux program needs
# Runs apt-get as root, or through sudo when that is there.
set -euo pipefail
needed=()
have() { command -v "$1" >/dev/null 2>&1; }
have cmake || needed+=(cmake)
have g++ || needed+=(g++)
have make || needed+=(make)
# Disks in archives (libarchive) and in floppy archive formats (libdsk):
# both optional, but built in where they are.
[ -f /usr/include/archive.h ] || needed+=(libarchive-dev)
# gzip, bzip2 and xz are decoded by their own libraries, under libarchive.
[ -f /usr/include/zlib.h ] || needed+=(zlib1g-dev)
[ -f /usr/include/bzlib.h ] || needed+=(libbz2-dev)
[ -f /usr/include/lzma.h ] || needed+=(liblzma-dev)
[ -f /usr/include/libdsk.h ] || needed+=(libdsk4-dev)
if [ "${1:-}" != build ]; then
# The archives' and floppy formats' fixtures are made by the programs people use.
have dsktrans || needed+=(libdsk-utils)
have 7z || needed+=(p7zip-full)
have xz || needed+=(xz-utils)
have bzip2 || needed+=(bzip2)
have tmux || needed+=(tmux)
have strace || needed+=(strace)
have python3 || needed+=(python3)
[ -f /usr/include/gtest/gtest.h ] || needed+=(libgtest-dev)
# JOINPAK.COM's tests: DOSBox, floppy images, and a window for typed keys.
have dosbox || needed+=(dosbox)
have mcopy || needed+=(mtools)
have Xvfb || needed+=(xvfb)
have xdotool || needed+=(xdotool)
# FreeDOS in qemu: the emulator, a partition table, an MBR, fsck.fat, and
# nasm for our own boot sectors.
have qemu-system-i386 || needed+=(qemu-system-x86)
have nasm || needed+=(nasm)
have sfdisk || [ -x /sbin/sfdisk ] || [ -x /usr/sbin/sfdisk ] || needed+=(fdisk)
[ -f /usr/lib/syslinux/mbr/mbr.bin ] || needed+=(syslinux-common)
have fsck.fat || [ -x /sbin/fsck.fat ] || [ -x /usr/sbin/fsck.fat ] || needed+=(dosfstools)
# An ext2 file system, one of the kinds a drive tells apart from FAT.
have mkfs.ext2 || [ -x /sbin/mkfs.ext2 ] || [ -x /usr/sbin/mkfs.ext2 ] || needed+=(e2fsprogs)
# The DOS distribution (zip) and the Debian package (dpkg-shlibdeps, man).
have zip || needed+=(zip)
have unzip || needed+=(unzip)
have dpkg-shlibdeps || needed+=(dpkg-dev)
have man || needed+=(man-db)
# The web build and its page's tests: emscripten, and the browsers.
have emcmake || needed+=(emscripten)
have chromium || needed+=(chromium)
have firefox-esr || needed+=(firefox-esr)
fi
[ -n "${JOINPAK_EXTRA_PACKAGES:-}" ] && needed+=(${JOINPAK_EXTRA_PACKAGES})
[ ${#needed[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${needed[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${needed[@]}" >/dev/null
