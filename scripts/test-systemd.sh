#!/usr/bin/env bash
# Runs scripts/test-install.sh on the Debian package DEB inside a minimal Debian booted with
# systemd, so that the unit itself is tested where PID 1 here is not systemd: installed, started,
# answering, sandboxed, restarted after a crash, given up after five failed starts, upgraded over
# itself with its data kept, the service's link attack refused, stopped, removed and purged.
#
# The root comes from the machine's own apt sources (mmdebstrap, about 200 MiB on a tmpfs); the
# package's dependencies are downloaded in a first run without boot, then the container boots
# without a network (systemd-nspawn --private-network) and commands go in through nsenter on its
# PID 1. Everything is removed on every exit. Needs root; takes a few
# minutes.
set -euo pipefail
deb=$(realpath "${1:?usage: test-systemd.sh lockgate_VERSION_ARCH.deb}")
here=$(cd "$(dirname "$0")" && pwd)

if [ "$(id -u)" -ne 0 ]; then
  echo "systemd test skipped: it boots a container, so it needs root"
  exit 0
fi

# nspawn keeps its state in /run/systemd/nspawn and refuses to clean it on a disk-backed /run: a
# tmpfs there, in a mount namespace of this script's own, which vanishes with the script.
if [ -z "${LOCKGATE_SYSTEMD_TEST_NS:-}" ]; then
  "$here/install-deps.sh"
  exec env LOCKGATE_SYSTEMD_TEST_NS=1 unshare --mount --propagation private "$0" "$deb"
fi
mkdir -p /run/systemd/nspawn
mount -t tmpfs -o mode=0700 tmpfs /run/systemd/nspawn

clock=$SECONDS
fail() { echo "test-systemd: $* ($((SECONDS - clock)) s)" >&2; exit 1; }
work=""
nspawn=""
# Until it is waited for, an ended child is a zombie, which kill -0 still finds.
running() { case $(ps -o stat= -p "$1") in '' | Z*) return 1 ;; esac; }
cleanup() {
  if [ -n "$nspawn" ]; then
    # SIGTERM asks the container's systemd to shut down; it gets 30 s.
    kill -TERM "$nspawn" 2>/dev/null || true
    for _ in $(seq 300); do
      running "$nspawn" || break
      sleep 0.1
    done
    kill -KILL "$nspawn" 2>/dev/null || true
    wait "$nspawn" 2>/dev/null || true
  fi
  if [ -n "$work" ]; then
    umount "$work" 2>/dev/null || true
    rmdir "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The root lives in memory: on this disk unpacking and deleting its files takes minutes.
work=$(mktemp -d /var/tmp/lockgate-systemd.XXXXXX)
mount -t tmpfs -o size=2g,mode=0700 tmpfs "$work"
root=$work/root

step() { echo "systemd test: $* ($((SECONDS - clock)) s)"; }

suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ ! -s "$file" ] || sources+=("$file")
done
[ ${#sources[@]} -gt 0 ] || fail "no apt sources in /etc/apt"
mmdebstrap --quiet --variant=minbase --dpkgopt=force-unsafe-io --include=systemd,systemd-sysv,dbus,iproute2,procps \
  "$suite" "$root" "${sources[@]}" >"$work/mmdebstrap.log" 2>&1 ||
  fail "mmdebstrap could not make the root: $(tail -20 "$work/mmdebstrap.log")"
step "root made: Debian $suite, $(du -sm "$root" | cut -f1) MiB"

# A throwaway root: dpkg need not sync what it unpacks.
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
cp "$deb" "$root/root/lockgate.deb"
cp "$here/test-install.sh" "$root/root/test-install.sh"
container=(systemd-nspawn --quiet --register=no --keep-unit --directory="$root")
"${container[@]}" --chdir=/root sh -c 'apt-get update -qq && apt-get install --download-only -y -qq ./lockgate.deb' \
  >"$work/download.log" 2>&1 || fail "the package's dependencies could not be downloaded: $(tail -20 "$work/download.log")"
step "dependencies downloaded"

# Started as a simple command, so that $! is nspawn itself and the cleanup's signal reaches it.
SYSTEMD_COLORS=0 "${container[@]}" --boot --private-network --console=passive >"$work/boot.log" 2>&1 </dev/null &
nspawn=$!
# The container's PID 1 is the process whose own PID in its namespace is 1, below nspawn.
leader=""
for _ in $(seq 300); do
  for child in $(pgrep -P "$nspawn" || true); do
    if awk '/^NSpid:/ { exit !($NF == 1) }' "/proc/$child/status" 2>/dev/null; then
      leader=$child
    fi
  done
  [ -z "$leader" ] || break
  running "$nspawn" || fail "the container did not boot: $(tail -20 "$work/boot.log")"
  sleep 0.1
done
[ -n "$leader" ] || fail "no PID 1 in the container after 30 s: $(tail -20 "$work/boot.log")"
inside() { nsenter --target "$leader" --all env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
# Found early, PID 1 may not yet be systemd, or not yet listen on its socket: systemctl then says
# "offline" at once. Once it listens, --wait waits for the boot to end.
state=""
for _ in $(seq 300); do
  state=$(inside timeout 60 systemctl is-system-running --wait 2>/dev/null || true)
  case "$state" in '' | offline) ;; *) break ;; esac
  running "$nspawn" || fail "the container stopped while booting: $(tail -20 "$work/boot.log")"
  sleep 0.1
done
case "$state" in
  running | degraded) ;;
  *) fail "the container's systemd is '$state' after booting: $(inside systemctl --failed --no-legend 2>&1)" ;;
esac
step "container booted ($state)"

inside env CI=true bash /root/test-install.sh /root/lockgate.deb ||
  fail "the install test failed under systemd; the unit's journal:
$(inside journalctl -q -u lockgate --no-pager | tail -30)"
step "install test passed under systemd"
