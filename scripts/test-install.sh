#!/usr/bin/env bash
# Installs the Debian package DEB on this machine and checks what the package promises: the user
# and the data folder made so that the service can neither rewrite its settings nor turn a link
# against the maintainer scripts, the installed program serving a request as the unit runs it, the
# service under systemd (only where systemd runs: started, answering, sandboxed, restarted after a
# crash, the hotel code and the password changed in its web console and in force after a restart,
# given up after five failed starts), data kept by an upgrade and by remove, an earlier
# package's data folder taken back without following the service's links, and everything gone
# after purge. scripts/test-systemd.sh runs it again inside a container booted with systemd.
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
out=""
target=""
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  [ -z "$out" ] || rm -f "$out"
  if dpkg-query -W lockgate >/dev/null 2>&1; then
    apt purge lockgate >/dev/null 2>&1 || true
  fi
  [ -z "$target" ] || rm -rf "$target"
}
trap cleanup EXIT

# Waits for another apt or dpkg to finish rather than failing on its lock.
apt() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@" -y -qq >/dev/null; }
installed() { dpkg-query -W -f='${Status}' lockgate 2>/dev/null; }
owner() { stat -c '%U:%G %a' "$1"; }
sums() { sha256sum "$DATA/Option.ini" "$DATA/Client.db"; }
# A command as the service's user, in the data folder, with the unit's environment but without
# its sandbox. setpriv and env exec the command itself, so a signal sent to it is its own.
as_service=(setpriv --reuid=lockgate --regid=lockgate --init-groups
            env -i --chdir="$DATA" PATH=/usr/bin:/bin HOTELLOCK_SIM_FILE="$DATA/Db/EncoderSim.ini")
systemd_runs() { [ -d /run/systemd/system ]; }

# The layout that leaves the service nothing to turn against root: it writes in the folders, but
# root owns them (sticky: nobody renames what is not theirs) and its settings.
check_layout() {
  local entry expected
  for entry in "$DATA:root:lockgate 1770" "$DATA/Db:root:lockgate 1770" "$DATA/Option.ini:root:lockgate 640"; do
    expected=${entry#*:}
    entry=${entry%%:*}
    [ ! -L "$entry" ] || fail "$entry is a link: $(ls -l "$entry")"
    [ "$(owner "$entry")" = "$expected" ] || fail "$entry: $(owner "$entry"), expected $expected"
  done
}

apt install "$deb"
[ "$(installed)" = "install ok installed" ] || fail "not installed: $(installed)"
[ "$(getent passwd lockgate | cut -d: -f6,7)" = "$DATA:/usr/sbin/nologin" ] || fail "user lockgate: $(getent passwd lockgate)"
check_layout
[ "$(owner "$DATA/Client.db")" = "root:lockgate 660" ] || fail "$DATA/Client.db: $(owner "$DATA/Client.db")"
[ -r "$DATA/Db/EncodeMsg.ini" ] || fail "$DATA/Db/EncodeMsg.ini is not there"
[ -L /etc/systemd/system/multi-user.target.wants/lockgate.service ] || fail "the unit is not enabled"
echo "installed: user lockgate, $DATA prepared (root:lockgate 1770, Option.ini 640), unit enabled"

# What an administrator does first: a hotel code and, here, ports nobody uses, one for the web
# console.
free_port() {
  local candidate
  for _ in $(seq 50); do
    candidate=$((20000 + RANDOM % 20000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
      echo "$candidate"
      return 0
    fi
  done
  fail "no free port found"
}
port=$(free_port)
webport=$(free_port)
[ "$webport" != "$port" ] || webport=$((port + 1))
sed -i -e "s/^DoorlockPortNo=.*/DoorlockPortNo=$port/" -e 's/^Sn=.*/Sn=0123456789ABCDEFGHIJ0123456789abcdefghij/' \
  -e "/^\[Web\]/,/^\[/ s/^Port=.*/Port=$webport/" "$DATA/Option.ini"
grep -qx "Port=$webport" "$DATA/Option.ini" || fail "the console's port could not be set in $DATA/Option.ini"

# One request to the web console on this machine: method $1, path $2, header lines $3 (each ended
# by CR LF), body $4 (ASCII). Prints the whole answer; the console closes after it.
console() {
  local body=${4:-}
  exec 3<>"/dev/tcp/127.0.0.1/$webport" || return 1
  printf '%s %s HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\nContent-Length: %s\r\n%s\r\n%s' \
    "$1" "$2" "$webport" "${#body}" "${3:-}" "$body" >&3
  cat <&3
  exec 3<&-
}
# Logs in with password $1 (waiting up to 10 s for the console) and prints the session cookie.
console_login() {
  local answer=""
  for _ in $(seq 100); do
    answer=$(console POST /login $'Content-Type: application/x-www-form-urlencoded\r\n' "password=$1" 2>/dev/null) && break
    sleep 0.1
  done
  printf '%s' "$answer" | grep -o 'lockgate_session=[0-9a-f]*' | head -1
}
# POSTs JSON $3 to path $2 in session $1; prints the answer.
console_change() {
  local csrf
  csrf=$(console GET /api/status "Cookie: $1"$'\r\n' | grep -o '"csrf":"[0-9a-f]*"' | cut -d'"' -f4)
  console POST "$2" "Cookie: $1"$'\r\n'"X-Lockgate-CSRF: $csrf"$'\r\n'$'Content-Type: application/json\r\n' "$3"
}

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
unit() { systemctl show -p "$1" --value lockgate; }
# Waits up to $2 seconds until the unit's property holds the value "$1" (PROPERTY=VALUE).
wait_unit() {
  local deadline=$((SECONDS + $2))
  until [ "$(unit "${1%%=*}")" = "${1#*=}" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "lockgate.service: ${1%%=*} is '$(unit "${1%%=*}")' after $2 s, not '${1#*=}'"
    sleep 0.2
  done
}

# The headless program as the unit runs it, without the sandbox: it starts although it may not
# write Option.ini, serves, and stops cleanly on SIGTERM.
start_by_hand() {
  out=$(mktemp)
  "${as_service[@]}" /opt/lockgate/lockgate --headless --dir "$DATA" >"$out" 2>&1 &
  server=$!
}
stop_by_hand() {
  kill -TERM "$server"
  status=0
  wait "$server" || status=$?
  server=""
  [ "$status" -eq 0 ] || fail "lockgate ended with $status after SIGTERM: $(cat "$out")"
  if ! grep -q '已经启动' "$out" || ! grep -q '已经停止' "$out"; then
    fail "start and stop lines missing: $(cat "$out")"
  fi
  rm -f "$out"
}

if systemd_runs; then
  systemctl restart lockgate
  [ "$(systemctl is-active lockgate)" = active ] || fail "lockgate.service is $(systemctl is-active lockgate)"
  answers || fail "lockgate.service does not answer on port $port (lockctl exit $?)"
  pid=$(unit MainPID)
  [ "$(stat -c %U "/proc/$pid")" = lockgate ] || fail "lockgate.service runs as $(stat -c %U "/proc/$pid")"
  for field in 'NoNewPrivs:	1' 'CapBnd:	0000000000000000' 'Seccomp:	2'; do
    grep -qx "$field" "/proc/$pid/status" || fail "lockgate.service lacks '$field': $(grep "^${field%%:*}:" "/proc/$pid/status")"
  done
  # Its view of the file system: the programs read-only, its own folder writable.
  if nsenter --target "$pid" --mount touch /opt/lockgate/probe 2>/dev/null; then
    fail "lockgate.service can write /opt/lockgate"
  fi
  nsenter --target "$pid" --mount sh -c "touch $DATA/probe && rm $DATA/probe" || fail "lockgate.service cannot write $DATA"
  echo "systemd: lockgate.service active and answering as lockgate, no capabilities, system calls filtered, /opt read-only"

  kill -KILL "$pid"
  wait_unit NRestarts=$(($(unit NRestarts) + 1)) 15
  wait_unit ActiveState=active 10
  answers || fail "lockgate.service does not answer after its restart (lockctl exit $?)"
  echo "systemd: restarted after a crash and answering"

  # The console changes the hotel code and the password of the running service, which keeps them
  # in its own Operator.ini: Option.ini stays root's and as it was, and both are in force after a
  # restart.
  options_before=$(sha256sum "$DATA/Option.ini")
  session=$(console_login vadiru)
  [ -n "$session" ] || fail "no console session with the installation's password"
  code=ZYXWVUTSRQPONMLKJIHGFEDCBA9876543210zyxw
  answer=$(console_change "$session" /api/hotelcode "{\"sn\":\"$code\"}")
  printf '%s' "$answer" | grep -q '"ok":true' || fail "the console could not change the hotel code: $answer"
  answer=$(console_change "$session" /api/password '{"current":"vadiru","new":"Neu 7","again":"Neu 7"}')
  printf '%s' "$answer" | grep -q '"ok":true' || fail "the console could not change the password: $answer"
  [ "$(owner "$DATA/Operator.ini" | cut -d' ' -f1)" = lockgate:lockgate ] || fail "$DATA/Operator.ini: $(owner "$DATA/Operator.ini")"
  [ "$(sha256sum "$DATA/Option.ini")" = "$options_before" ] || fail "the console's changes touched $DATA/Option.ini"
  systemctl restart lockgate
  answers || fail "lockgate.service does not answer after the restart (lockctl exit $?)"
  [ -z "$(console_login vadiru)" ] || fail "the old password still logs in after the restart"
  session=$(console_login 'Neu+7')
  [ -n "$session" ] || fail "the new password does not log in after the restart"
  console GET /api/hotelcode "Cookie: $session"$'\r\n' | grep -q "\"sn\":\"$code\"" ||
    fail "the console does not show the new hotel code after the restart"
  grep -qx "HotelCode=$code" "$DATA/Db/EncoderSim.ini" || fail "the encoder was not opened with the new hotel code"
  echo "systemd: hotel code and password changed in the console, kept in Operator.ini and in force after a restart"

  # A port taken by another program: every start fails, and systemd gives up after five.
  systemctl stop lockgate
  systemctl reset-failed lockgate
  start_by_hand
  answers || fail "the installed lockgate does not answer on port $port (lockctl exit $?): $(cat "$out")"
  since=$(date '+%Y-%m-%d %H:%M:%S')
  ! systemctl start lockgate 2>/dev/null || fail "lockgate.service started on a port in use"
  # "failed" only once no restart is pending any more.
  wait_unit ActiveState=failed 60
  # Each start that ran says why it failed; the journal may take a moment to receive the last.
  for _ in $(seq 50); do
    starts=$(journalctl -q -u lockgate --since "$since" | grep -c ': Could not bind socket' || true)
    [ "$starts" -lt 5 ] || break
    sleep 0.1
  done
  [ "$starts" = 5 ] || fail "lockgate.service gave up after $starts failed starts with the reason in the journal, not 5"
  stop_by_hand
  systemctl reset-failed lockgate
  systemctl start lockgate
  answers || fail "lockgate.service does not answer after reset-failed (lockctl exit $?)"
  echo "systemd: on a port in use, gave up after 5 starts with the reason in the journal; started again after reset-failed"
  systemctl stop lockgate
else
  echo "systemd part skipped: PID 1 is $(cat /proc/1/comm), not systemd, so the unit is not started here"
fi

start_by_hand
answers || fail "the installed lockgate does not answer on port $port (lockctl exit $?): $(cat "$out")"
stop_by_hand
[ "$(owner "$DATA/Db/EncoderSim.ini" | cut -d' ' -f1)" = lockgate:lockgate ] || fail "the encoder's state was not written as lockgate"
ls "$DATA"/*.LOG >/dev/null 2>&1 || fail "no log in $DATA"
echo "headless as lockgate: started with an Option.ini it may not write, answered ReadCard with 200, stopped cleanly on SIGTERM"

# What the service could try against its settings and against the maintainer scripts.
for attempt in 'mv Db Db.moved' 'mv Option.ini Option.moved' 'rm -f Option.ini' \
               'echo AllowedPeers= >>Option.ini' 'chmod 666 Option.ini'; do
  if "${as_service[@]}" sh -c "$attempt" 2>/dev/null; then
    fail "the service's user could: $attempt"
  fi
done
check_layout
echo "the service's user cannot move Db/ nor replace, change or remove Option.ini"

before=$(sums)
apt install --reinstall "$deb"
[ "$(sums)" = "$before" ] || fail "a reinstall changed Option.ini or Client.db"
check_layout
if systemd_runs; then
  [ "$(systemctl is-active lockgate)" = active ] || fail "lockgate.service is $(systemctl is-active lockgate) after the upgrade"
  answers || fail "lockgate.service does not answer after the upgrade (lockctl exit $?)"
fi
echo "upgrade over itself: Option.ini and Client.db unchanged$(systemd_runs && echo ', the service restarted and answering')"

# A data folder made by an earlier package was the service's own, so the service could have put a
# link where Db/ was. The upgrade takes the folder and Option.ini back and never follows the link.
systemd_runs && systemctl stop lockgate
target=$(mktemp -d /var/tmp/lockgate-target.XXXXXX)
chown lockgate:lockgate "$DATA" "$DATA/Db" "$DATA/Option.ini"
chmod 0750 "$DATA" "$DATA/Db"
"${as_service[@]}" sh -c "mv Db Db.moved && ln -s '$target' Db" || fail "the service's user could not replace its own Db/"
apt install --reinstall "$deb"
[ "$(owner "$target")" = "root:root 700" ] || fail "the upgrade followed the link $DATA/Db to $target: now $(owner "$target")"
[ -z "$(ls -A "$target")" ] || fail "the upgrade wrote through the link $DATA/Db into $target: $(ls -A "$target")"
[ "$(owner "$DATA")" = "root:lockgate 1770" ] || fail "the upgrade left $DATA $(owner "$DATA")"
[ "$(owner "$DATA/Option.ini")" = "root:lockgate 640" ] || fail "the upgrade left $DATA/Option.ini $(owner "$DATA/Option.ini")"
[ "$(sums)" = "$before" ] || fail "taking the data folder back changed Option.ini or Client.db"
rm "$DATA/Db"
mv -T "$DATA/Db.moved" "$DATA/Db"
apt install --reinstall "$deb"
check_layout
echo "upgrade from an earlier layout: $DATA and Option.ini taken back, the service's link left alone and not followed"

apt remove lockgate
[ ! -e /opt/lockgate/lockgate ] || fail "remove left /opt/lockgate/lockgate"
[ "$(sums)" = "$before" ] || fail "remove changed or deleted the data"
getent passwd lockgate >/dev/null || fail "remove deleted the user lockgate"
if systemd_runs; then
  [ "$(systemctl is-active lockgate)" != active ] || fail "lockgate.service still runs after remove"
fi
echo "remove: programs gone, $DATA and the user kept"

apt purge lockgate
[ ! -e "$DATA" ] || fail "purge left $DATA"
! getent passwd lockgate >/dev/null || fail "purge left the user lockgate"
! getent group lockgate >/dev/null || fail "purge left the group lockgate"
[ -z "$(find /etc/systemd/system -name 'lockgate.service*' 2>/dev/null)" ] || fail "purge left links to the unit"
[ -z "$(installed)" ] || [ "$(installed)" = "unknown ok not-installed" ] || fail "after purge: $(installed)"
echo "purge: $DATA, the user and the unit's links gone"
