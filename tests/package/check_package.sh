#!/bin/sh
# Builds the Debian package and checks it as Debian would: what it holds,
# its control data and maintainer scripts, stripped and hardened programs,
# and lintian (where installed) without errors or warnings.
set -eu
build="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; exit 1; }
deb="$(ls "$tmp"/out/*.deb)"
dpkg -c "$deb" >"$tmp/list"
id=io.github.quistel.wendle
for f in ./usr/lib/wendle/wendle ./usr/lib/wendle/wendle-proc-helper ./usr/lib/wendle/wendle.chm \
         ./usr/lib/wendle/wendle-help/index.html ./usr/lib/wendle/translations/wendle_de.qm ./usr/bin/wendle \
         ./usr/share/applications/$id.desktop ./usr/share/metainfo/$id.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/$id.svg ./usr/share/icons/hicolor/48x48/apps/$id.png \
         ./usr/share/icons/hicolor/256x256/apps/$id.png \
         ./usr/share/man/man1/wendle.1.gz ./usr/share/man/man8/wendle-proc-helper.8.gz \
         ./usr/share/doc/wendle/copyright ./usr/share/doc/wendle/changelog.gz; do
  grep -q " $f\( \|$\)" "$tmp/list" || { cat "$tmp/list"; fail "package lacks $f"; }
done
# Nothing of the build tree's tests or benches.
! grep -E "tst_|test_|_bench|tiny" "$tmp/list" || fail "package holds test programs"

# Control data.
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "no dependency on Qt Widgets"
dpkg-deb -f "$deb" Depends | grep -q adduser || fail "postinst adds a group without depending on adduser"
test "$(dpkg-deb -f "$deb" Recommends)" = "xdg-utils, qt6-wayland, qt6-translations-l10n" \
  || fail "xdg-utils, qt6-wayland and qt6-translations-l10n not recommended"
test "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 4 || fail "no long description"
dpkg-deb -e "$deb" "$tmp/control"
for s in config postinst postrm; do
  test -x "$tmp/control/$s" || fail "no executable $s"
  sh -n "$tmp/control/$s" || fail "$s does not parse"
done
grep -q "^Template: wendle/grant-capture" "$tmp/control/templates" || fail "no debconf question"
grep -q "^Default: true" "$tmp/control/templates" || fail "capture is not granted by default"

# The changelog's newest entry is this version.
dpkg-deb -x "$deb" "$tmp/root"
version="$(dpkg-deb -f "$deb" Version)"
zcat "$tmp/root/usr/share/doc/wendle/changelog.gz" | head -1 | grep -q "^wendle ($version) " ||
  fail "changelog does not begin with $version"
test "$(readlink "$tmp/root/usr/bin/wendle")" = "../lib/wendle/wendle" || fail "wrong link on the PATH"

# Both programs stripped and hardened: position-independent, full RELRO
# with immediate binding, stack protector; fortified calls in Wendle (the
# helper's are all checked when compiled).
for p in wendle wendle-proc-helper; do
  elf="$tmp/root/usr/lib/wendle/$p"
  ! readelf -SW "$elf" | grep -qE "\.symtab|\.debug_|\.comment" || fail "$p not stripped"
  readelf -hW "$elf" | grep -q "DYN (Position-Independent" || fail "$p not PIE"
  readelf -lW "$elf" | grep -q GNU_RELRO || fail "$p without RELRO"
  readelf -dW "$elf" | grep -q "BIND_NOW" || fail "$p without immediate binding"
  readelf -sW --dyn-syms "$elf" | grep -q __stack_chk_fail || fail "$p without stack protector"
done
readelf -sW --dyn-syms "$tmp/root/usr/lib/wendle/wendle" | grep -q "__[a-z]*_chk" || fail "wendle not fortified"

if command -v lintian >/dev/null; then
  # Info tags are kept and explained in the packaging notes.
  lintian --fail-on error,warning "$deb" >"$tmp/lintian" 2>&1 || { cat "$tmp/lintian"; fail "lintian found errors or warnings"; }
else
  echo "lintian not installed: not run"
fi
echo "package ok: $(basename "$deb")"
