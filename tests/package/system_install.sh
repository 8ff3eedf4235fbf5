#!/bin/sh
# Installs the package on this machine with apt, as an administrator would,
# checks what the maintainer scripts did (group, owner, mode, capability),
# runs the helper as an ordinary user in and out of the group, answers the
# debconf question "no", then removes and purges the package.
#
# It changes the machine (a package, a group, two users for a moment): run
# it as root on a machine made for testing. The build's option
# WENDLE_SYSTEM_TESTS registers it with ctest.
set -eu
build="$1"
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 1; }
if dpkg-query -W -f='${Status}' wendle 2>/dev/null | grep -q installed; then
  echo "wendle is installed already: not touching it"; exit 1
fi
tmp="$(mktemp -d)"
member=wendle-member-$$
outsider=wendle-outsider-$$
cleanup() {
  userdel "$member" 2>/dev/null || true
  userdel "$outsider" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "$*"; exit 1; }
helper=/usr/lib/wendle/wendle-proc-helper

cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; exit 1; }
chmod 755 "$tmp" "$tmp/out"
deb="$(ls "$tmp"/out/*.deb)"

DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" >"$tmp/apt.log" 2>&1 ||
  { cat "$tmp/apt.log"; fail "apt could not install $deb"; }
getent group wendle >/dev/null || fail "no group wendle"
test "$(stat -c %U:%G:%a "$helper")" = root:wendle:750 || fail "helper is $(stat -c %U:%G:%a "$helper")"
caps_granted() { getcap "$helper" | grep -Eq "cap_net_admin,cap_perfmon,cap_bpf=ep"; }
caps_granted || fail "helper lacks its capabilities: $(getcap "$helper")"
test "$(readlink -f /usr/bin/wendle)" = /usr/lib/wendle/wendle || fail "wendle is not on the PATH"

# A member of the group receives events: the helper's first record comes
# once it has subscribed. An outsider may not run it at all.
useradd --no-create-home --groups wendle "$member"
useradd --no-create-home "$outsider"
bytes="$(runuser -u "$member" -- sh -c "timeout 5 $helper | head -c 1 | wc -c")"
test "$bytes" = 1 || fail "the helper did not subscribe for a member of the group"
runuser -u "$member" -- "$helper" --probe >"$tmp/probe.log" 2>&1 ||
  { cat "$tmp/probe.log"; fail "the helper's kernel programs did not name a probe for a member"; }
! runuser -u "$outsider" -- "$helper" </dev/null >/dev/null 2>&1 || fail "an outsider could run the helper"

# Answered "no", the capability goes; the group and mode stay.
echo "wendle wendle/grant-capture boolean false" | debconf-set-selections
DEBIAN_FRONTEND=noninteractive dpkg-reconfigure wendle >"$tmp/reconfigure.log" 2>&1 ||
  { cat "$tmp/reconfigure.log"; fail "reconfiguring failed"; }
test -z "$(getcap "$helper")" || fail "the capability stayed after the answer no"
echo "wendle wendle/grant-capture boolean true" | debconf-set-selections
DEBIAN_FRONTEND=noninteractive dpkg-reconfigure wendle >"$tmp/reconfigure.log" 2>&1
caps_granted || fail "the capabilities did not come back"

# Removing leaves nothing but the group; purging forgets the answer.
apt-get remove -y -q wendle >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log"; fail "apt could not remove"; }
for f in /usr/lib/wendle /usr/bin/wendle /usr/share/applications/io.github.quistel.wendle.desktop \
         /usr/share/metainfo/io.github.quistel.wendle.metainfo.xml /usr/share/doc/wendle \
         /usr/share/man/man1/wendle.1.gz; do
  test ! -e "$f" || fail "$f is left after remove"
done
getent group wendle >/dev/null || fail "the group went with the package"
apt-get purge -y -q wendle >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log"; fail "apt could not purge"; }
! dpkg-query -W wendle >/dev/null 2>&1 || fail "dpkg still knows wendle after purge"
test -z "$(debconf-show wendle 2>/dev/null)" || fail "debconf still holds answers after purge"
echo "install, reconfigure, remove and purge ok: $(basename "$deb")"
