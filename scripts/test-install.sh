#!/usr/bin/env bash
# Installs the Debian package DEB on this machine and checks what the package promises: the user
# and the data folder made, the installed program serving a request as the unit runs it, the
# service under systemd (only where systemd runs), data kept by a reinstall and by remove, and
# everything gone after purge.
#
# It changes the system (a package, a user, /var/lib/lockgate), so it runs only as root, with
# CI=true (a throwaway CI machine) or LOCKGATE_INSTALL_TEST=1, and never where lockgate is already
# installed or has left data; elsewhere it says why it is skipped and exits 0.
set -euo pipefail
deb=$(realpath "${1:?usage: test-install.sh lockgate_VERSION_ARCH.deb}")

if [ "$(id -u)" -ne 0 ]; then
  echo "install test skipped: it installs a package, so it needs root"
  exit 0
fi
if [ "${CI:-}" != true ] && [ "${LOCKGATE_INSTALL_TEST:-}" != 1 ]; then
  echo "install test skipped: it changes this machine; it runs with CI=true or LOCKGATE_INSTALL_TEST=1"
  exit 0
fi

DATA=/var/lib/lockgate
fail() { echo "test-install: $*" >&2; exit 1; }

if dpkg-query -W -f='${Status}' lockgate 2>/dev/null | grep -qv 'not-installed'; then
  fail "lockgate is installed here already; this test would remove it and its data"
fi
[ ! -e "$DATA" ] || fail "$DATA exists; this test would remove it"
! getent passwd lockgate >/dev/null || fail "a user lockgate exists; this test expects to make it"

server=""
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  if dpkg-query -W lockgate >/dev/null 2>&1; then
    apt-get purge -y -qq lockgate >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT

apt() { DEBIAN_FRONTEND=noninteractive apt-get "$@" -y -qq >/dev/null; }
installed() { dpkg-query -W -f='${Status}' lockgate 2>/dev/null; }
owner() { stat -c '%U:%G %a' "$1"; }
sums() { sha256sum "$DATA/Option.ini" "$DATA/Client.db"; }

apt install "$deb"
[ "$(installed)" = "install ok installed" ] || fail "not installed: $(installed)"
[ "$(getent passwd lockgate | cut -d: -f6,7)" = "$DATA:/usr/sbin/nologin" ] || fail "user lockgate: $(getent passwd lockgate)"
[ "$(owner "$DATA")" = "lockgate:lockgate 750" ] || fail "$DATA: $(owner "$DATA")"
for file in Option.ini Client.db; do
  [ "$(owner "$DATA/$file")" = "lockgate:lockgate 640" ] || fail "$DATA/$file: $(owner "$DATA/$file")"
done
[ -r "$DATA/Db/EncodeMsg.ini" ] || fail "$DATA/Db/EncodeMsg.ini is not there"
[ -L /etc/systemd/system/multi-user.target.wants/lockgate.service ] || fail "the unit is not enabled"
echo "installed: user lockgate, $DATA prepared, unit enabled"

# What an administrator does first: a hotel code and, here, a port nobody uses.
port=""
for _ in $(seq 50); do
  candidate=$((20000 + RANDOM % 20000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
    port=$candidate
    break
  fi
done
[ -n "$port" ] || fail "no free port found"
sed -i -e "s/^DoorlockPortNo=.*/DoorlockPortNo=$port/" -e 's/^Sn=.*/Sn=0123456789ABCDEFGHIJ0123456789abcdefghij/' \
  "$DATA/Option.ini"

# Answers ReadCard with 200 within 10 s.
answers() {
  for _ in $(seq 100); do
    status=0
    lockctl --port "$port" read >/dev/null 2>&1 || status=$?
    [ "$status" -ne 3 ] && return "$status"
    sleep 0.1
  done
  return 3
}

if [ -d /run/systemd/system ]; then
  systemctl restart lockgate
  [ "$(systemctl is-active lockgate)" = active ] || fail "lockgate.service is $(systemctl is-active lockgate)"
  answers || fail "lockgate.service does not answer on port $port (lockctl exit $?)"
  systemctl stop lockgate
  echo "systemd: lockgate.service active and answering"
else
  echo "systemd part skipped: PID 1 is $(cat /proc/1/comm), not systemd, so the unit is not started here"
fi

# The unit's command line, user and environment, without its sandbox. setpriv execs the program
# itself, so the signal and the exit status are lockgate's own.
out=$(mktemp)
(cd "$DATA" && exec setpriv --reuid=lockgate --regid=lockgate --init-groups \
  env -i PATH=/usr/bin:/bin HOTELLOCK_SIM_FILE="$DATA/Db/EncoderSim.ini" \
  /opt/lockgate/lockgate --headless --dir "$DATA") >"$out" 2>&1 &
server=$!
answers || fail "the installed lockgate does not answer on port $port (lockctl exit $?): $(cat "$out")"
kill -TERM "$server"
status=0
wait "$server" || status=$?
server=""
[ "$status" -eq 0 ] || fail "lockgate ended with $status after SIGTERM: $(cat "$out")"
if ! grep -q '已经启动' "$out" || ! grep -q '已经停止' "$out"; then
  fail "start and stop lines missing: $(cat "$out")"
fi
[ "$(owner "$DATA/Db/EncoderSim.ini" | cut -d' ' -f1)" = lockgate:lockgate ] || fail "the encoder's state was not written as lockgate"
ls "$DATA"/*.LOG >/dev/null 2>&1 || fail "no log in $DATA"
rm -f "$out"
echo "headless as lockgate: answered ReadCard with 200, stopped cleanly on SIGTERM"

before=$(sums)
apt install --reinstall "$deb"
[ "$(sums)" = "$before" ] || fail "a reinstall changed Option.ini or Client.db"
echo "reinstall: Option.ini and Client.db unchanged"

apt remove lockgate
[ ! -e /opt/lockgate/lockgate ] || fail "remove left /opt/lockgate/lockgate"
[ "$(sums)" = "$before" ] || fail "remove changed or deleted the data"
getent passwd lockgate >/dev/null || fail "remove deleted the user lockgate"
echo "remove: programs gone, $DATA and the user kept"

apt purge lockgate
[ ! -e "$DATA" ] || fail "purge left $DATA"
! getent passwd lockgate >/dev/null || fail "purge left the user lockgate"
! getent group lockgate >/dev/null || fail "purge left the group lockgate"
[ -z "$(find /etc/systemd/system -name 'lockgate.service*' 2>/dev/null)" ] || fail "purge left links to the unit"
[ -z "$(installed)" ] || [ "$(installed)" = "unknown ok not-installed" ] || fail "after purge: $(installed)"
echo "purge: $DATA, the user and the unit's links gone"
