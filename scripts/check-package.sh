#!/usr/bin/env bash
# Builds the Debian package from a build folder (default: build) and inspects it: the exact file
# list, the programs finding their library through $ORIGIN, the empty database, the computed
# dependencies, the maintainer scripts and the systemd unit (systemd-analyze verify, where it
# works). Then hands over to scripts/test-install.sh, which installs the package only where that
# is allowed and skips otherwise. Prints each finding; exits 1 on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

fail() { echo "check-package: $*" >&2; exit 1; }

cmake --build "$build" --target package >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb="$build/lockgate_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb after building the package"
echo "package: $deb ($(du -h "$deb" | cut -f1))"

# Exactly these files: a developer's Option.ini, log or records in build/bin must never ship.
expected=(
  ./lib/systemd/system/lockgate.service
  ./opt/lockgate/Db/EncodeMsg.ini
  ./opt/lockgate/Setup.ini
  ./opt/lockgate/default/Client.db
  ./opt/lockgate/default/Option.ini
  ./opt/lockgate/libHotelLock.so
  ./opt/lockgate/lockctl
  ./opt/lockgate/lockgate
  ./usr/bin/lockctl
  ./usr/bin/lockgate
  ./usr/share/doc/lockgate/README.md
)
if grep -q '^LOCKGATE_GUI:BOOL=ON' "$build/CMakeCache.txt"; then
  expected+=(./opt/lockgate/lockdemo ./usr/bin/lockdemo)
fi
actual=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[ "$actual" = "$wanted" ] || fail "files differ from the expected list (< expected, > in the package):
$(diff <(echo "$wanted") <(echo "$actual") | grep '^[<>]')"
echo "files: ${#expected[@]}, as expected"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$root/DEBIAN"

for program in lockgate lockctl; do
  [ -x "$root/opt/lockgate/$program" ] || fail "/opt/lockgate/$program is not executable"
  [ "$(readlink "$root/usr/bin/$program")" = "/opt/lockgate/$program" ] || fail "/usr/bin/$program does not point to /opt/lockgate/$program"
done
readelf -d "$root/opt/lockgate/lockgate" | grep -q 'R.*PATH.*\[\$ORIGIN\]' || fail "lockgate has no RPATH \$ORIGIN"
library=$(ldd "$root/opt/lockgate/lockgate" | awk '/libHotelLock.so/ { print $3 }')
[ "$library" = "$root/opt/lockgate/libHotelLock.so" ] || fail "lockgate loads libHotelLock.so from '$library', not from beside it"
"$root/opt/lockgate/lockgate" --version | grep -qx "lockgate $version" || fail "lockgate --version does not say $version"
tables=$(sqlite3 "$root/opt/lockgate/default/Client.db" \
  "select name from sqlite_master where type = 'table' and name not like 'sqlite_%' order by name; select count(*) from T_Room; select count(*) from T_IssueCardRecord")
[ "$tables" = $'T_IssueCardRecord\nT_Room\n0\n0' ] || fail "default/Client.db is not the empty database: $tables"
echo "programs: RPATH \$ORIGIN, libHotelLock.so found beside them; default Client.db empty"

field() { dpkg-deb -f "$deb" "$1"; }
fields="$(field Package) $(field Version) $(field Architecture)"
[ "$fields" = "lockgate $version $arch" ] || fail "control fields: $fields"
depends=$(field Depends)
# Versioned libc6 and the record store's libraries only come from dpkg-shlibdeps.
for computed in 'libc6 (>= ' 'libsqlite3-0' 'libsoci-core' 'libsystemd0'; do
  [[ "$depends" == *"$computed"* ]] || fail "Depends lacks '$computed' (not computed?): $depends"
done
echo "Depends: $depends"

for script in postinst prerm postrm; do
  [ -x "$root/DEBIAN/$script" ] || fail "maintainer script $script missing or not executable"
  sh -n "$root/DEBIAN/$script" || fail "maintainer script $script does not parse"
done
echo "maintainer scripts: postinst prerm postrm"

# verify insists that ExecStart's program exists: it checks a copy of the unit that names the
# program inside the unpacked package, which also shows that the package holds it.
if ! command -v systemd-analyze >/dev/null; then
  echo "unit: systemd-analyze verify skipped: systemd-analyze is not installed"
else
  mkdir "$root/unit"
  sed "s#/opt/lockgate/#$root/opt/lockgate/#g" "$root/lib/systemd/system/lockgate.service" >"$root/unit/lockgate.service"
  if ! output=$(systemd-analyze verify "$root/unit/lockgate.service" 2>&1) || [ -n "$output" ]; then
    fail "systemd-analyze verify lockgate.service:
$output"
  fi
  echo "unit: systemd-analyze verify passed"
fi

exec scripts/test-install.sh "$deb"
