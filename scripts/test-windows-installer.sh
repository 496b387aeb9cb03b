#!/usr/bin/env bash
# The installer under wine, on a wine prefix of its own: installed quietly, the service running
# and answering on its port; upgraded by a later version with the settings and records kept;
# stopped and uninstalled, the programs and the service gone and the data left.
#   scripts/test-windows-installer.sh [BUILD_DIR]        (default: build-windows)
set -euo pipefail
BUILD="$(cd "${1:-build-windows}" && pwd)"
msi="$(ls "$BUILD"/lockgate-*.msi | head -n 1)"
work="$(mktemp -d /tmp/lockgate-msi-XXXXXX)"
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine="env LC_ALL=zh_CN.UTF-8 /usr/lib/wine/wine64"
cleanup() { /usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

fail() { echo "installer test: $*" >&2; exit 1; }
step() { echo "  $*"; }
# service_state: RUNNING, STOPPED, ... or NONE when no service of that name is registered.
service_state() {
  local out
  out="$(/usr/lib/wine/wine64 sc query lockgate 2>/dev/null | tr -d '\r')" || { echo NONE; return; }
  sed -n 's/.*STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p' <<<"$out" | head -n 1
}
wait_state() {
  for _ in $(seq 60); do [ "$(service_state)" = "$1" ] && return 0; sleep 0.5; done
  fail "the service is $(service_state), not $1, after 30 s"
}
# answers: the service's door-lock port gives a DoorResponse to a ReadCard.
answers() {
  python3 - "$1" <<'EOF'
import socket, sys
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=30) as peer:
    peer.sendall(b'<Request type="ReadCard"><RequestID/></Request>\0')
    answer = b""
    while chunk := peer.recv(4096):
        answer += chunk
sys.exit(0 if b"<DoorResponse>" in answer else 1)
EOF
}
wait_answers() {
  for _ in $(seq 60); do answers "$1" 2>/dev/null && return 0; sleep 0.5; done
  fail "nothing answers a ReadCard on port $1"
}

# A prefix of its own; its server and system processes hold no output of this script's open.
$wine wineboot --init </dev/null >/dev/null 2>&1
programs="$WINEPREFIX/drive_c/Program Files/lockgate"
data="$WINEPREFIX/drive_c/ProgramData/lockgate"

echo "installer test: $(basename "$msi")"
$wine msiexec /i "$(winepath -w "$msi" 2>/dev/null || echo "Z:$msi")" /qn || fail "msiexec /i ended $?"
[ -f "$programs/lockgate.exe" ] && [ -f "$programs/HotelLock.dll" ] && [ -f "$programs/Db/EncodeMsg.ini" ] \
  || fail "the programs are not in Program Files\\lockgate"
[ -f "$data/Option.ini" ] && [ -f "$data/Client.db" ] || fail "ProgramData\\lockgate has no Option.ini and Client.db"
# Windows starts the service from the install; wine keeps the service database locked meanwhile,
# and shows the service a moment after the install has ended.
start_if_stopped() {
  for _ in $(seq 30); do
    case "$(service_state)" in
      RUNNING) return ;;
      STOPPED) $wine net start lockgate >/dev/null 2>&1 || true ;;
    esac
    sleep 1
  done
}
start_if_stopped
wait_state RUNNING
wait_answers 8886
step "installed: the service runs and answers on 8886, the data in ProgramData\\lockgate"

# The operator's settings and the records survive an upgrade.
printf '; kept across upgrades\r\n' >> "$data/Option.ini"
sqlite3 "$data/Client.db" "insert into T_Room (RoomNo, LastCheckInTime) values ('0101', '2027-01-02 14:00:00')"
# wixl takes the sources relative to the description, at the top of the build.
sed "s/ Version=\"[0-9.]*\"/ Version=\"99.0.0.0\"/" "$BUILD/lockgate.wxs" > "$BUILD/lockgate-later.wxs"
(cd "$BUILD" && wixl -a x64 -o "$work/later.msi" lockgate-later.wxs); rm -f "$BUILD/lockgate-later.wxs"
$wine msiexec /i "Z:$work/later.msi" /qn || fail "the upgrade's msiexec /i ended $?"
grep -q "kept across upgrades" "$data/Option.ini" || fail "the upgrade replaced Option.ini"
[ "$(sqlite3 "$data/Client.db" "select count(*) from T_Room where RoomNo = '0101'")" = 1 ] \
  || fail "the upgrade lost the records of Client.db"
start_if_stopped
wait_state RUNNING
wait_answers 8886
step "upgraded: Option.ini and Client.db kept, the service runs again"

$wine net stop lockgate >/dev/null 2>&1 || fail "net stop lockgate failed"
wait_state STOPPED
step "stopped by the service manager"

$wine msiexec /x "Z:$work/later.msi" /qn || fail "msiexec /x ended $?"
[ ! -e "$programs/lockgate.exe" ] || fail "lockgate.exe is still in Program Files after the uninstall"
[ "$(service_state)" = NONE ] || fail "the service is still registered after the uninstall"
[ -f "$data/Option.ini" ] && [ -f "$data/Client.db" ] || fail "the uninstall removed the data"
step "uninstalled: the programs and the service gone, the data kept"
echo "installer test: passed"
