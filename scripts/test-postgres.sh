#!/usr/bin/env bash
# Runs a command beside a private PostgreSQL cluster made for it and removed after it, whatever its
# outcome: initdb in a temporary folder, the server's socket in that folder and no TCP port taken
# (so nothing on the machine can clash with it), run as an unprivileged user because the server
# refuses root. For the command it exports:
#   LOCKGATE_TEST_POSTGRES      the cluster's connection string (superuser, database "postgres")
#   LOCKGATE_TEST_POSTGRES_CTL  pg_ctl on the cluster, for tests that stop and start the server
# Usage: scripts/test-postgres.sh COMMAND [ARG...]; exits with the command's status.
set -euo pipefail

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bin/initdb" ] || { echo "test-postgres: PostgreSQL is not installed (scripts/install-deps.sh)" >&2; exit 1; }

if [ "$(id -u)" -eq 0 ]; then
  user=lockgate-pg
  id -u "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
  as_user="runuser -u $user --"
else
  user=$(id -un)
  as_user=""
fi

dir=$(mktemp -d /tmp/lockgate-pg.XXXXXX)
chmod 700 "$dir"
[ "$(id -u)" -eq 0 ] && chown "$user" "$dir"
ctl="$as_user $bin/pg_ctl -D $dir/data -l $dir/server.log -w"
cleanup() {
  $ctl stop -m immediate >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Any number serves as the port: it only names the socket file in the private folder.
port=$((20000 + RANDOM % 20000))
$as_user "$bin/initdb" -D "$dir/data" -U "$user" -E UTF8 --locale=C.UTF-8 --auth=trust >/dev/null
cat >>"$dir/data/postgresql.conf" <<CONF
port = $port
listen_addresses = ''
unix_socket_directories = '$dir'
max_connections = 100
CONF
$ctl start >/dev/null

export LOCKGATE_TEST_POSTGRES="postgresql://host=$dir port=$port dbname=postgres user=$user"
export LOCKGATE_TEST_POSTGRES_CTL="$ctl"
status=0
"$@" || status=$?
exit $status
