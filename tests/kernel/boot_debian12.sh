#!/bin/sh
# Boots Debian 12's own kernel (Linux 6.1) under qemu and checks there what
# this machine's newer kernel cannot show: that the capture helper's BPF
# programs and its task list pass 6.1's verifier with only
# cap_bpf,cap_perfmon (the list then read without any), and that
# `wendle --log --json`, run by an ordinary user, then names a program of a
# few milliseconds (Started with its name and path, then Stopped). A second
# case gives the helper cap_net_admin alone: the process connector's
# fallback on the same kernel.
#
#   boot_debian12.sh WENDLE_LOG HELPER PROBE CACHE_DIR
#
# PROBE is a static program run as `PROBE sleep MICROSECONDS`. The kernel
# package is fetched with apt-get download into CACHE_DIR and unpacked,
# never installed. Exit status 77 (skipped) where qemu, the tools or the
# package cannot be had, unless WENDLE_KERNEL_CHECK=required makes that a
# failure. WENDLE_KERNEL_PACKAGE names another package;
# WENDLE_QEMU_ACCEL=kvm uses the host's virtualisation instead of emulation.
set -eu

# CI sets WENDLE_KERNEL_CHECK=required: there a check that cannot run fails.
skip() {
  [ "${WENDLE_KERNEL_CHECK:-}" != required ] || fail "$* (WENDLE_KERNEL_CHECK=required)"
  echo "SKIPPED: $*"
  exit 77
}
fail() { echo "FAILED: $*"; exit 1; }

[ $# -eq 4 ] || { echo "usage: $0 WENDLE_LOG HELPER PROBE CACHE_DIR"; exit 2; }
wendle_log="$1" helper="$2" probe="$3" cache="$4"
here="$(cd "$(dirname "$0")" && pwd)"
# What it printed last stays in CACHE_DIR/last-run.log, for a log (CI's)
# that ctest would give only the status of a test that passed.
if [ -z "${WENDLE_KERNEL_RUN_LOG:-}" ]; then
  mkdir -p "$cache"
  status=0
  WENDLE_KERNEL_RUN_LOG=1 "$0" "$@" >"$cache/last-run.log" 2>&1 || status=$?
  cat "$cache/last-run.log"
  exit "$status"
fi
# Software emulation boots and runs the cases in 10 to 20 s here; the
# limit leaves room for a loaded machine.
limit="${WENDLE_QEMU_SECONDS:-150}"

for tool in qemu-system-x86_64 busybox setcap getcap bpftool jq cpio apt-cache apt-get dpkg-deb timeout ldd; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps installs it)"
done

# Debian 12's kernel as its metapackage names it today.
pkg="${WENDLE_KERNEL_PACKAGE:-$(apt-cache depends linux-image-amd64 2>/dev/null |
  sed -n 's/^ *Depends: \(linux-image-6\.1\.[^ ]*\)$/\1/p' | head -n 1)}"
[ -n "$pkg" ] || skip "apt offers no Debian 12 kernel here (linux-image-amd64 does not depend on a linux-image-6.1 package)"
version="$(apt-cache show --no-all-versions "$pkg" 2>/dev/null | sed -n 's/^Version: //p' | head -n 1)"
[ -n "$version" ] || skip "apt knows no package $pkg"
kernel="$cache/${pkg}_$version/vmlinuz"
mkdir -p "$cache"
if [ ! -s "$kernel" ]; then
  fetch="$(mktemp -d "$cache/fetch.XXXXXX")"
  # apt's download user cannot write into a root-owned build tree.
  sandbox=""
  [ "$(id -u)" -ne 0 ] || sandbox="-o APT::Sandbox::User=root"
  # shellcheck disable=SC2086
  (cd "$fetch" && apt-get download -q $sandbox "$pkg=$version" >download.log 2>&1) ||
    { cat "$fetch/download.log"; rm -rf "$fetch"; skip "apt-get download $pkg=$version failed"; }
  dpkg-deb --fsys-tarfile "$fetch"/*.deb | tar -x -C "$fetch" --wildcards './boot/vmlinuz-*'
  mkdir -p "$(dirname "$kernel")"
  mv "$fetch"/boot/vmlinuz-* "$kernel"
  rm -rf "$fetch"
fi

work="$(mktemp -d "$cache/run.XXXXXX")"
qemu_pid=""
cleanup() {
  [ -z "$qemu_pid" ] || kill "$qemu_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The initramfs: busybox, the programs with the libraries they load, the
# probe, and the users.
root="$work/root"
mkdir -p "$root/bin" "$root/sbin" "$root/etc" "$root/proc" "$root/sys" "$root/dev" "$root/opt" "$root/tmp" \
  "$root/payload" "$root/home"
# Copies a program and every library it loads, at their own paths.
with_libs() {
  cp -L "$1" "$root$2"
  { ldd "$1" 2>/dev/null || true; } | awk '/=> \// { print $3 } /^\t\/[^ ]+ \(/ { print $1 }' | while read -r lib; do
    [ -e "$root$lib" ] && continue
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
}
with_libs "$(command -v busybox)" /bin/busybox
for applet in $(busybox --list); do
  [ -e "$root/bin/$applet" ] || ln -s busybox "$root/bin/$applet"
done
with_libs "$(command -v setcap)" /sbin/setcap
with_libs "$(command -v getcap)" /sbin/getcap
with_libs "$(command -v jq)" /bin/jq
with_libs "$(command -v bpftool)" /sbin/bpftool
with_libs "$wendle_log" /payload/wendle-log
with_libs "$helper" /payload/wendle-proc-helper
with_libs "$probe" /payload/probe
cp "$here/guest_init.sh" "$root/init"
chmod 0755 "$root/init"
cat >"$root/etc/passwd" <<'EOF'
root:x:0:0:root:/root:/bin/sh
tester:x:1000:1000:tester:/home/tester:/bin/sh
EOF
cat >"$root/etc/group" <<'EOF'
root:x:0:
wendle:x:999:tester
tester:x:1000:
EOF
# The helper's capabilities in each case are guest_init.sh's; here, the
# tracepoints it must have attached its programs to.
cases="bpf connector"
tracepoints_of() {
  case "$1" in
    bpf) echo "sched_process_exec sched_process_exit sched_process_fork" ;;
    *) echo "" ;;
  esac
}
# A name longer than the kernel's 15 characters of comm, new in every run.
probe_name="wendle-vm-probe-$(od -An -N4 -tx4 /dev/urandom | tr -d ' ')"
cat >"$root/etc/wendle-vm.conf" <<EOF
PROBE=$probe_name
PROBES=5
CASES="$cases"
EOF
(cd "$root" && find . | cpio -o -H newc -R 0:0 --quiet) >"$work/initrd"

# Software emulation by default: a /dev/kvm that opens is no sign that it
# works (nested under another hypervisor, a guest may hang at its first
# instructions), and the verifier is the guest kernel's either way.
if [ "${WENDLE_QEMU_ACCEL:-tcg}" = kvm ]; then
  accel="-accel kvm -cpu host"
else
  accel="-accel tcg -cpu max"
fi
echo "== booting $pkg $version ($accel), probe $probe_name"
start="$(date +%s)"
# shellcheck disable=SC2086
timeout -k 5 "$limit" qemu-system-x86_64 $accel -m 768 -smp 2 -nodefaults -no-reboot -display none \
  -monitor none -kernel "$kernel" -initrd "$work/initrd" -append "console=ttyS0 panic=-1 quiet" \
  -serial "file:$work/console.log" -serial "file:$work/data.log" &
qemu_pid=$!
status=0
wait "$qemu_pid" || status=$?
qemu_pid=""
echo "== the machine's console ($(($(date +%s) - start)) s)"
tr -d '\r' <"$work/console.log"
tr -d '\r' <"$work/data.log" >"$work/data"
case "$status" in 124 | 137) fail "the machine did not finish within $limit s" ;; esac
[ "$status" -eq 0 ] || fail "qemu ended with status $status"
! grep '^guest-error: ' "$work/data" || fail "the guest could not run the check"
grep -q '^done$' "$work/data" || fail "the guest did not finish its cases"
kver="$(sed -n 's/^kernel //p' "$work/data")"
case "$kver" in 6.1.*) ;; *) fail "the guest ran kernel '$kver', not Linux 6.1" ;; esac

# Checks one case ($1) of the helper: every probe Started with its name and
# path, then Stopped with status 0, the log ended cleanly, and the user's
# programs attached to exactly the tracepoints $2. Says what failed and
# returns 1.
check_case() {
  name="$1"
  sed -n "/^case $name begin\$/,/^case $name end\$/p" "$work/data" >"$work/$name"
  if [ ! -s "$work/$name" ]; then
    echo "FAILED: $name: the guest gave no result"
    return 1
  fi
  echo "== $name: wendle-proc-helper --probe"
  sed -n 's/^helper //p' "$work/$name"
  if [ "$name" = bpf ] && ! grep -qx 'helper status 0' "$work/$name"; then
    echo "FAILED: $name: wendle-proc-helper --probe did not name its program"
    return 1
  fi
  # The task list's iterator loads there too, and reads without capabilities.
  if [ "$name" = bpf ] && ! grep -q '^helper wendle-proc-helper: task list: read (.*this one among them)$' "$work/$name"; then
    echo "FAILED: $name: the helper's task list did not load or read"
    return 1
  fi
  echo "== $name: the log's standard error"
  sed -n 's/^err //p' "$work/$name"
  sed -n 's/^log //p' "$work/$name" >"$work/$name.jsonl"
  pids="$(sed -n 's/^pids //p' "$work/$name")"
  status="$(sed -n 's/^status //p' "$work/$name")"
  if [ -z "$pids" ]; then
    echo "FAILED: $name: no probe ran (the log listed nothing); its lines:"
    cat "$work/$name.jsonl"
    return 1
  fi
  if ! problems="$(jq -rs --arg name "$probe_name" --arg path "/opt/probes/$probe_name" --arg pids "$pids" '
    . as $lines
    | ($pids | split(" ") | map(tonumber))[] as $p
    | [$lines | to_entries[] | select(.value.pid == $p)] as $mine
    | ($mine | map(select(.value.event == "Started" and (.value.name | ascii_downcase) == $name))) as $started
    | ($mine | map(select(.value.event == "Stopped"))) as $stopped
    | if ($started | length) != 1 then
        "probe \($p): \($started | length) Started lines name it; its lines: \($mine | map(.value))"
      elif $started[0].value.path != $path then "probe \($p): Started with path \($started[0].value.path)"
      elif ([$stopped[] | select(.key > $started[0].key)] | length) != 1 then
        "probe \($p): no single Stopped line after its Started one; its lines: \($mine | map(.value))"
      elif ($stopped[-1].value.exitCode) != 0 then "probe \($p): Stopped with exit code \($stopped[-1].value.exitCode)"
      else empty end' "$work/$name.jsonl")"; then
    echo "FAILED: $name: the log is not JSON Lines:"
    cat "$work/$name.jsonl"
    return 1
  fi
  if [ -n "$problems" ]; then
    echo "FAILED: $name:"
    echo "$problems"
    return 1
  fi
  # The probes' shell, as `ps` names each program its PID ran: su (busybox's
  # applet, run through /proc/self/exe), then the busybox sh applet it
  # execs. Only the kernel's programs read su, whose run lasts a moment, at
  # its exec; the connector's reader may meet its shell already. Nor is a
  # program named after the link it was run through ("exe").
  if ! problems="$(jq -rs --arg pids "$pids" --argjson kernel "$([ "$name" = bpf ] && echo true || echo false)" '
    . as $lines
    | [$lines[] | select(.pid == ($pids | split(" ")[0] | tonumber) and .event == "Started") | .parentPid][0] as $shell
    | [$lines[] | select(.pid == $shell and .event == "Started")] as $runs
    | [$runs[] | .name | ascii_downcase] as $all
    # A slow guest may exec su after the fork was held long enough: the
    # fork is then listed first, as its parent was named.
    | (if ($all | length) == 3 and $all[0] != "su" then $all[1:] else $all end) as $names
    | if ($runs | length) == 0 or ($runs[-1].name | ascii_downcase) != "sh" or $runs[-1].path != "/bin/busybox" then
        "the probes'"'"' shell \($shell) did not end as a Started line named sh with path /bin/busybox: \($runs)"
      elif $kernel and $names != ["su", "sh"] then "the probes'"'"' shell \($shell) ran \($all), not su, then sh"
      elif $kernel and ([$lines[] | select((.name | ascii_downcase) == "exe")] | length) > 0 then
        "programs named exe: \([$lines[] | select((.name | ascii_downcase) == "exe")])"
      else empty end' "$work/$name.jsonl")"; then
    echo "FAILED: $name: the names could not be checked"
    return 1
  fi
  if [ -n "$problems" ]; then
    echo "FAILED: $name: $problems"
    return 1
  fi
  if [ "$status" != 0 ]; then
    echo "FAILED: $name: the log ended with status $status"
    return 1
  fi
  # The tracepoints that programs loaded by the user (uid 1000) were
  # attached to while the log ran.
  progs="$(sed -n 's/^progs //p' "$work/$name")" links="$(sed -n 's/^links //p' "$work/$name")"
  if ! attached="$(jq -rn --argjson p "$progs" --argjson l "$links" \
    '[$l[] as $k | $p[] | select(.id == $k.prog_id and .uid == 1000 and $k.tp_name != null) | $k.tp_name] | sort | join(" ")')"; then
    echo "FAILED: $name: bpftool did not list the programs: $progs $links"
    return 1
  fi
  echo "== $name: BPF programs the user loaded, as bpftool lists them"
  jq -rn --argjson p "$progs" --argjson l "$links" '$l[] as $k | $p[] | select(.id == $k.prog_id)
    | "\(.name): \(.type), loaded by uid \(.uid), \(.bytes_xlated) bytes, attached to \($k.tp_name)"'
  [ -n "$attached" ] || echo "(none)"
  if [ "$attached" != "$2" ]; then
    echo "FAILED: $name: the user's programs are attached to '$attached', not '$2'"
    return 1
  fi
  echo "== $name: named every probe ($pids): Started with name and path, then Stopped"
  jq -c --arg path "/opt/probes/$probe_name" 'select(.path == $path)' "$work/$name.jsonl"
  echo "== $name: the probes' shell, named as ps names each program it ran"
  jq -sc --arg pids "$pids" '[.[] | select(.pid == ($pids | split(" ")[0] | tonumber))][0].parentPid as $s
    | .[] | select(.pid == $s and .event == "Started") | {name, event, pid, path, commandLine}' "$work/$name.jsonl"
}
result=0
for c in $cases; do
  check_case "$c" "$(tracepoints_of "$c")" || result=1
done
[ "$result" -eq 0 ] || exit 1
echo "PASSED: Linux $kver"
