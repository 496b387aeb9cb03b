#!/usr/bin/env bash
# The lockgate service under wine, as an operator installs it by hand: --install-service on a data
# folder (which starts it), a ReadCard request on its port from here, `net stop lockgate`, a
# start again and `lockgate --stop` on its folder, --uninstall-service; each step checked with
# `sc query`. On a copy of the programs, in a wine
# prefix of its own that is removed at the end.
#   scripts/test-windows-service.sh BIN_DIR      (the build's bin folder, e.g. build-windows/bin)
# Exits non-zero, saying which step, on any failure.
set -euo pipefail
[ $# -eq 1 ] && [ -f "$1/lockgate.exe" ] || { echo "usage: $0 BIN_DIR (with lockgate.exe)" >&2; exit 2; }
bin_dir=$(cd "$1" && pwd)
wine=/usr/lib/wine/wine64
work=$(mktemp -d /tmp/lockgate-service-XXXXXX)
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "test-windows-service: $*" >&2
  [ -d "$work/data" ] && for log in "$work"/data/*.LOG; do [ -f "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }; done
  exit 1
}
# `sc query lockgate`'s STATE, e.g. RUNNING; empty when there is no such service.
state() { "$wine" sc query lockgate 2>/dev/null | tr -d '\r' | sed -n 's/^ *STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p'; }
# Waits, within 15 s (the service's stop waits 5 s for a request), until the service is in state $1.
wait_for() {
  local deadline=$((SECONDS + 15))
  while [ "$(state)" != "$1" ] && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
  [ "$(state)" = "$1" ]
}

"$wine" wineboot --init >/dev/null 2>&1
/usr/lib/wine/wineserver -w

# The programs where a service may run them from, the data folder apart; the simulated encoder's
# card in its default place beside the program.
cp -r "$bin_dir" "$work/bin"
mkdir -p "$work/data" "$work/bin/Db"
printf '[Encoder]\r\n[Card]\r\nSerial=1A2B3C4D\r\n' >"$work/bin/Db/EncoderSim.ini"
port=$((20000 + RANDOM % 12000))
printf '[SysOption]\r\nDoorlockPortNo=%s\r\n[DoorlockOption]\r\nSn=0123456789ABCDEFGHIJ0123456789abcdefghij\r\n' \
  "$port" >"$work/data/Option.ini"

"$wine" "$work/bin/lockgate.exe" --install-service --dir "Z:$work/data" || fail "--install-service failed"
[ "$(state)" = RUNNING ] || fail "the installed service is '$(state)', not RUNNING"

# Running means listening: the request is answered at once.
answer=$(python3 - "$port" <<'PY'
import socket, sys
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10) as s:
    s.settimeout(10)
    s.sendall(b'<Request type="ReadCard"/>\0')
    data = b""
    while chunk := s.recv(65536):
        data += chunk
print(data.rstrip(b"\0").decode("utf-8", "replace"))
PY
) || fail "no answer on port $port"
case "$answer" in
  *"<ResultCode>200</ResultCode>"*"<CardNo>439041101</CardNo>"*) ;;
  *) fail "unexpected answer on port $port: $answer" ;;
esac

"$wine" net stop lockgate >/dev/null 2>&1 || fail "net stop lockgate failed"
wait_for STOPPED || fail "the stopped service is '$(state)', not STOPPED"
# The folder's event stops the service as the service manager's stop does.
"$wine" net start lockgate >/dev/null 2>&1 || fail "net start lockgate failed the second time"
"$wine" "$work/bin/lockgate.exe" --stop --dir "Z:$work/data" >/dev/null || fail "lockgate --stop did not stop the service"
wait_for STOPPED || fail "the service stopped with lockgate --stop is '$(state)', not STOPPED"
grep -q "ReadCard" "$work"/data/*.LOG || fail "the service's daily log in the data folder has no request"
"$wine" "$work/bin/lockgate.exe" --uninstall-service || fail "--uninstall-service failed"
[ -z "$(state)" ] || fail "the service is still there after --uninstall-service: '$(state)'"
echo "test-windows-service: installed, started, answered on port $port, stopped (net stop, lockgate --stop), uninstalled"
