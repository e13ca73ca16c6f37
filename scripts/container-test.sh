#!/usr/bin/env bash
# The package as an administrator meets it: a minimal Debian 12 (debootstrap --variant=minbase,
# cached between runs) booted with a real systemd in systemd-nspawn, the package installed with
# apt-get, and the service checked: "systemctl start" returns with the port open, a client is
# served, "systemctl reload" works, a restore keeps the service (its new main process has
# --service), an upgrade replaces sconn and rar, "journalctl -p err" shows a failed backup, and
# remove, purge and a new installation bring the database back.
#
#   scripts/container-test.sh [PACKAGE [UPGRADE_PACKAGE]]
#
# PACKAGE defaults to the newest build-headless/vevuvevod_*.deb. UPGRADE_PACKAGE, a package of
# a higher version built from another checkout, is installed over it for the upgrade's check;
# without it that check is skipped. Needs root, the packages systemd-container and debootstrap,
# and a kernel that lets systemd-nspawn boot a container (the host need not run systemd). Exit
# code 0 when every check passed, 1 when one failed, 77 when the machine cannot run the test
# (the reason on standard error). The cache: $CONTAINER_CACHE (default
# /var/cache/vevuvevod-container-test).
set -euo pipefail
cd "$(dirname "$0")/.."

skip() {
  echo "container-test: skipped: $*" >&2
  exit 77
}
leader=
fail() {
  echo "container-test: FAILED: $*" >&2
  if [ -n "$leader" ]; then
    echo "container-test: the service's journal:" >&2
    in_container 'journalctl -q --no-pager -u vevuvevod -n 30' >&2 || true
  fi
  exit 1
}
step() { echo "container-test: $*"; }

[ "$(id -u)" -eq 0 ] || skip "needs root"
command -v systemd-nspawn >/dev/null || skip "needs systemd-nspawn (apt-get install systemd-container)"
command -v debootstrap >/dev/null || skip "needs debootstrap (apt-get install debootstrap)"
command -v nsenter >/dev/null || skip "needs nsenter (util-linux)"

package=${1:-$(ls -t build-headless/vevuvevod_*.deb 2>/dev/null | head -1)}
upgrade=${2:-}
[ -f "$package" ] || skip "no package: build it with DESKTOP=OFF BUILD_DIR=build-headless scripts/build.sh deb"

cache=${CONTAINER_CACHE:-/var/cache/vevuvevod-container-test}
base=$cache/bookworm-minbase
mkdir -p "$cache"
# Runs at the same time make the tree once, one after the other.
exec 9>"$cache/.lock"
flock 9
if [ ! -x "$base/lib/systemd/systemd" ]; then
  step "making the minimal Debian 12 tree in $base (once)"
  rm -rf "$base.new"
  debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,ca-certificates \
    bookworm "$base.new" http://deb.debian.org/debian ||
    skip "debootstrap could not make the tree (is deb.debian.org reachable?)"
  mv "$base.new" "$base"
fi
flock -u 9

# The container is neither registered with nor placed by a service manager of the host
# (--register=no --keep-unit): the host need not run systemd, and nothing of its own changes.
nspawn=(systemd-nspawn --quiet --register=no --keep-unit)
tree=$(mktemp -d "$cache/run.XXXXXX")
boot_log=$tree.boot.log
nspawn_pid=
cleanup() {
  if [ -n "$nspawn_pid" ]; then
    # SIGTERM asks the container's systemd to shut down, and nspawn ends with it; a systemd that
    # is still starting does not hear it yet, so it is asked again, and ended after a minute.
    for _ in $(seq 1 30); do
      kill -TERM "$nspawn_pid" 2>/dev/null || break
      for _ in $(seq 1 20); do
        kill -0 "$nspawn_pid" 2>/dev/null || break 2
        sleep 0.1
      done
    done
    kill -KILL "$nspawn_pid" 2>/dev/null || true
    wait "$nspawn_pid" 2>/dev/null || true
  fi
  rm -rf "$tree" "$boot_log"
}
trap cleanup EXIT
cp -a "$base/." "$tree/"
cp "$package" "$tree/root/vevuvevod.deb"
[ -z "$upgrade" ] || cp "$upgrade" "$tree/root/vevuvevod-upgrade.deb"

# The packages that the package needs come through the host's network before the boot; the
# booted container has a network of its own (loopback only), so that its port 211 is its own.
step "fetching the packages it depends on"
# No package lists: the registry is out of reach, which the machine is to blame for, not the
# package; a dependency that cannot be had from the lists fails the test.
"${nspawn[@]}" --directory="$tree" /bin/sh -c "apt-get update -q" >"$tree/root/update.log" 2>&1 || true
ls "$tree"/var/lib/apt/lists/*_Packages >/dev/null 2>&1 ||
  skip "apt-get update found no package lists: $(tail -3 "$tree/root/update.log" | tr '\n' ' ')"
"${nspawn[@]}" --directory="$tree" /bin/sh -c \
  "apt-get install -y -q --download-only ./root/vevuvevod.deb" \
  >"$tree/root/download.log" 2>&1 || fail "apt-get --download-only: $(tail -20 "$tree/root/download.log")"
grep -h "additional disk space" "$tree/root/download.log" | sed 's/^/container-test: /' || true

step "booting the container"
"${nspawn[@]}" --private-network --boot --directory="$tree" >"$boot_log" 2>&1 &
nspawn_pid=$!
# The container's PID 1 is nspawn's child; commands run in its namespaces, with its environment.
for _ in $(seq 1 100); do
  leader=$(ps -o pid= --ppid "$nspawn_pid" | head -1 | tr -d ' ' || true)
  [ -n "$leader" ] && [ "$(readlink "/proc/$leader/ns/pid")" != "$(readlink /proc/self/ns/pid)" ] && break
  leader=
  kill -0 "$nspawn_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$leader" ] ||
  skip "systemd-nspawn could not boot the container on this machine: $(tail -3 "$boot_log" | tr '\n' ' ')"
in_container() {
  nsenter --target "$leader" --all env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    /bin/sh -c "$1"
}
booted=no
for _ in $(seq 1 300); do
  state=$(in_container 'systemctl is-system-running --wait 2>/dev/null' 2>/dev/null || true)
  case "$state" in
  running | degraded)
    booted=yes
    break
    ;;
  esac
  kill -0 "$nspawn_pid" 2>/dev/null || break
  sleep 0.2
done
[ "$booted" = yes ] ||
  skip "the container's systemd did not come up (state '$state'): $(tail -3 "$boot_log" | tr '\n' ' ')"
[ "$state" = running ] || step "the container runs degraded: $(in_container 'systemctl --failed --no-legend' | tr '\n' ' ')"

port_open() { in_container "bash -c 'exec 3<>/dev/tcp/127.0.0.1/211'" 2>/dev/null; }
main_pid() { in_container 'systemctl show -p MainPID --value vevuvevod'; }
install_package() {
  in_container "DEBIAN_FRONTEND=noninteractive apt-get install -y -q $1 >/tmp/apt.log 2>&1" ||
    fail "apt-get install $1: $(in_container 'tail -20 /tmp/apt.log')"
}

step "installing the package"
install_package /root/vevuvevod.deb

step "systemctl start returns once clients can connect"
in_container 'systemctl stop vevuvevod; systemctl start vevuvevod' || fail "systemctl start"
port_open || fail "systemctl start returned before port 211 was open"
in_container 'halvex-cli providers >/dev/null' || fail "no client served"
in_container 'halvex-cli call DOSQL "CREATE TABLE t_kept (n INT)" >/dev/null' ||
  fail "the client's statement failed"

step "systemctl reload"
in_container 'systemctl reload vevuvevod' || fail "systemctl reload"
in_container 'systemctl is-active --quiet vevuvevod' || fail "not active after the reload"
port_open || fail "port 211 closed after the reload"

step "a restore keeps the service"
before=$(main_pid)
backup=$(in_container 'vevuvevodctl backup') || fail "vevuvevodctl backup"
in_container "vevuvevodctl restore '$backup'" || fail "vevuvevodctl restore"
for _ in $(seq 1 150); do
  now=$(main_pid)
  [ "$now" != "$before" ] && [ "$now" != 0 ] && port_open && break
  sleep 0.2
done
[ "$now" != "$before" ] || fail "the restore's successor is not the main process"
in_container "tr '\\0' ' ' < /proc/$now/cmdline | grep -q -- '--service'" ||
  fail "the restore's successor runs without --service"

step "journalctl -p err shows a failed backup"
in_container 'echo BackupFolder=/usr/lib/vevuvevod-cannot-write >> /etc/vevuvevod/install.ini'
in_container 'vevuvevodctl backup' && fail "a backup into a folder it cannot write succeeded"
in_container 'journalctl -q -p err -u vevuvevod | grep -q 备份失败' ||
  fail "journalctl -p err does not show the failed backup"
in_container "sed -i '/^BackupFolder=/d' /etc/vevuvevod/install.ini"

if [ -n "$upgrade" ]; then
  step "an upgrade replaces sconn and rar"
  old=$(in_container 'cd /var/lib/vevuvevod/program && sha256sum sconn rar')
  install_package /root/vevuvevod-upgrade.deb
  port_open || fail "not serving after the upgrade"
  new=$(in_container 'cd /var/lib/vevuvevod/program && sha256sum sconn rar')
  [ "$old" != "$new" ] || fail "the upgrade left sconn and rar as they were"
  in_container '/var/lib/vevuvevod/program/sconn --version' || fail "sconn --version"
else
  step "the upgrade's check skipped: no UPGRADE_PACKAGE given"
fi

step "remove, purge and a new installation bring the database back"
in_container 'apt-get remove -y -q vevuvevod >/dev/null 2>&1' || fail "apt-get remove"
in_container '! test -e /var/lib/vevuvevod/program/sconn' || fail "remove left sconn"
in_container 'apt-get purge -y -q vevuvevod >/dev/null 2>&1' || fail "apt-get purge"
install_package /root/vevuvevod.deb
port_open || fail "not serving after the new installation"
in_container 'halvex-cli call DOSQL "SELECT COUNT(*) FROM t_kept" >/dev/null' ||
  fail "the new installation does not serve the old database"

step "every check passed"
