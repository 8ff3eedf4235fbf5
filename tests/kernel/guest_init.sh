#!/bin/sh
# The first process of the virtual machine that boot_debian12.sh starts.
# It runs `wendle --log --json` as an ordinary user, whose capture helper
# holds only the capabilities each case names, and starts the probe while
# the log runs. What the host checks goes to the second serial port; the
# first one is the console that the host prints.
export PATH=/bin:/sbin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
# A mount of its own: file capabilities live in extended attributes, which
# the initramfs cannot carry, and the kernel walks mounts to name a path.
mount -t tmpfs -o mode=0755 opt /opt
mount -t tmpfs -o mode=1777 tmp /tmp

stty -F /dev/ttyS1 raw -echo
exec 3>/dev/ttyS1
say() { echo "$*" >&3; }
# The kernel's limit ends a run that hangs; this ends one that cannot go on.
fail() {
  say "guest-error: $*"
  echo "guest-error: $*"
  poweroff -f
}

# shellcheck source=/dev/null
. /etc/wendle-vm.conf  # PROBE, PROBES, CASES
say "kernel $(uname -r)"
echo "guest: kernel $(uname -r), $(nproc) processors"
[ -r /sys/kernel/btf/vmlinux ] || fail "the kernel has no BTF"

mkdir -p /opt/wendle /opt/probes /home/tester
# The probe's path crosses two mounts on its way to the root.
mount -t tmpfs -o mode=0755 probes /opt/probes
cp /payload/wendle-log /payload/wendle-proc-helper /opt/wendle/ || fail "cannot copy the programs"
for p in "$PROBE" wendle-vm-ready; do
  cp /payload/probe "/opt/probes/$p" || fail "cannot copy the probe"
done
chown tester:tester /home/tester
# As the package installs it: only members of the group may run the helper.
chown root:wendle /opt/wendle/wendle-proc-helper
chmod 0750 /opt/wendle/wendle-proc-helper

# Runs the log as the user until every probe has stopped or the wait runs
# out, then hands the host its lines, its standard error and the probes'
# PIDs. $1: the case's name, $2: the helper's capabilities, $3: how long
# each probe lives (microseconds).
run_case() {
  name="$1" caps="$2" probe_us="$3"
  setcap "$caps+ep" /opt/wendle/wendle-proc-helper || fail "setcap $caps failed"
  echo "guest: case $name: helper holds $(getcap /opt/wendle/wendle-proc-helper | sed 's/^[^ ]* //')"
  log="/tmp/$name.jsonl" err="/tmp/$name.err"
  # The helper on its own first: what its kernel feed reads of one program.
  su -s /bin/sh tester -c "/opt/wendle/wendle-proc-helper --probe" >"/tmp/$name.probe" 2>&1
  echo "status $?" >>"/tmp/$name.probe"
  su -s /bin/sh tester -c "cd /home/tester && exec /opt/wendle/wendle-log --json" >"$log" 2>"$err" &
  logger=$!
  # The log takes its events once it has started its feed: wait for a
  # program of its own to be listed (a file receives lines within a second).
  ready=""
  for _ in $(seq 60); do
    su -s /bin/sh tester -c "/opt/probes/wendle-vm-ready sleep 100000"
    if grep -q '"path":"/opt/probes/wendle-vm-ready"' "$log"; then ready=1; break; fi
    kill -0 "$logger" 2>/dev/null || break
    sleep 0.4
  done
  if [ -z "$ready" ]; then
    say "case $name not-ready"
    echo "guest: case $name: the log listed nothing in 40 s"
  fi
  pids=""
  if [ -n "$ready" ]; then
    # Started by the user's shell: a fork, then the probe's exec.
    su -s /bin/sh tester -c "for i in \$(seq $PROBES); do /opt/probes/$PROBE sleep $probe_us & echo \$!; wait; done" \
      >"/tmp/$name.pids"
    pids="$(tr '\n' ' ' <"/tmp/$name.pids" | sed 's/ $//')"
    # Every probe's Stopped line, or give up after 20 s.
    for _ in $(seq 40); do
      jq -se --arg pids "$pids" '($pids | split(" ") | map(tonumber)) - [.[] | select(.event == "Stopped") | .pid]
        | length == 0' "$log" >/dev/null && break
      sleep 0.5
    done
  fi
  # What the kernel holds loaded while the log runs.
  bpftool -j prog show >"/tmp/$name.progs" 2>&1
  bpftool -j link show >"/tmp/$name.links" 2>&1
  kill -TERM "$logger" 2>/dev/null
  wait "$logger"
  status=$?
  echo "guest: case $name: log ended with status $status; probes $pids"
  say "case $name begin"
  say "pids $pids"
  say "status $status"
  while IFS= read -r line; do say "helper $line"; done <"/tmp/$name.probe"
  while IFS= read -r line; do say "err $line"; done <"$err"
  while IFS= read -r line; do say "log $line"; done <"$log"
  say "progs $(cat "/tmp/$name.progs")"
  say "links $(cat "/tmp/$name.links")"
  say "case $name end"
  sed "s/^/guest: $name stderr: /" "$err"
}

for c in $CASES; do
  case "$c" in
    bpf) run_case bpf cap_bpf,cap_perfmon 1000 ;;
    connector) run_case connector cap_net_admin 300000 ;;
  esac
done
say "done"
echo "guest: done"
poweroff -f
