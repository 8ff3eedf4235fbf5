#!/bin/sh
# Builds the Debian package, checks what it holds, installs it into a
# private root and removes it again.
set -eu
build="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; exit 1; }
deb="$(ls "$tmp"/out/*.deb)"
dpkg -c "$deb" >"$tmp/list"
for f in ./usr/lib/wendle/wendle ./usr/lib/wendle/wendle.chm ./usr/lib/wendle/wendle-help/index.html \
         ./usr/bin/wendle ./usr/share/applications/wendle.desktop \
         ./usr/share/icons/hicolor/scalable/apps/wendle.svg; do
  grep -q " $f\( \|$\)" "$tmp/list" || { echo "package lacks $f"; cat "$tmp/list"; exit 1; }
done
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || { echo "no dependency on Qt Widgets"; exit 1; }

root="$tmp/root"
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
: >"$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless -i "$deb" >/dev/null
test -x "$root/usr/lib/wendle/wendle"
test "$(readlink "$root/usr/bin/wendle")" = "../lib/wendle/wendle"
dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless -P wendle >/dev/null
test ! -e "$root/usr/lib/wendle" && test ! -e "$root/usr/bin/wendle" && test ! -e "$root/usr/share/applications/wendle.desktop"
echo "package ok: $(basename "$deb")"
