#!/usr/bin/env bash
# Checks the layering, in the sources and in the link graph:
# - each folder includes only itself and the folders below it (base -> store, device -> protocol
#   -> host -> web, the web console, which only the entry includes above it; the windows' widgets
#   apart; the demo window on base, device and the widgets), and Qt
#   stays in the forms, the widgets, the demo window and the entries;
# - each layer's library links only the layers below it and its own third-party libraries, and
#   lockdemo reaches neither the operator's forms nor the server's layers.
#
#   scripts/check-layers.sh [SOURCE_DIR [CMAKE_OPTION...]]
#
# The link graph comes from CMake's --graphviz output of a throwaway configuration made with the
# options given. Prints every include and link that breaks a rule; exits 1 when there is one.
set -euo pipefail
source_dir=$(cd "${1:-$(dirname "$0")/..}" && pwd)
shift || true
cd "$source_dir"

broken=0
complain() { echo "$*"; broken=1; }

declare -A includes=(
  [base]="base"
  [store]="base store"
  [device]="base device hotellock"
  [protocol]="base store device protocol"
  [host]="base store device protocol widgets host"
  [widgets]="widgets"
  [demo]="base device widgets demo"
  [web]="base store device protocol host web"
)
for folder in "${!includes[@]}"; do
  while IFS=: read -r file line include; do
    target=${include#*\"}
    target=${target%%/*}
    # The entry starts the web console beside the run.
    [[ "$file" == host/main.cpp && "$target" == web ]] && continue
    [[ " ${includes[$folder]} " == *" $target "* ]] ||
      complain "$file:$line: $folder/ may not include $target/ ($include)"
  done < <(grep -Hn '^#include "[A-Za-z_]*/' "$folder"/*.h "$folder"/*.cpp 2>/dev/null || true)
done

# Qt only where the platform's windows are: the *Form classes, the widgets, the entries.
while IFS=: read -r file line include; do
  case "$file" in
    widgets/* | *Form.h | *Form.cpp | */API_Demo.h | */API_Demo.cpp | */main.cpp) ;;
    *) complain "$file:$line: Qt outside the forms, widgets and entries ($include)" ;;
  esac
done < <(grep -Hn '^#include <Q' base/* store/* device/* protocol/* host/* demo/* web/* 2>/dev/null || true)

# What each library may link directly: lower layers, then its own third-party libraries (as
# patterns of CMake's target names and library paths).
qt="Qt6::*"
declare -A links=(
  [lockgate_base]=""
  [lockgate_store]="lockgate_base PkgConfig::SQLITE3 PkgConfig::SODIUM PkgConfig::LIBPQ */libsoci_*.so Threads::Threads"
  [lockgate_device]="lockgate_base HotelLock"
  [lockgate_protocol]="lockgate_store lockgate_device pugixml::pugixml"
  [lockgate_host]="lockgate_protocol PkgConfig::SYSTEMD"
  [lockgate_widgets]="$qt"
  [lockgate_ui]="lockgate_host lockgate_widgets $qt"
  [lockgate_web]="lockgate_host PkgConfig::HTTPLIB nlohmann_json::nlohmann_json PkgConfig::SODIUM"
  [lockdemo_ui]="lockgate_device lockgate_widgets $qt"
)
graph=$(mktemp -d)
trap 'rm -rf "$graph"' EXIT
cmake -S "$source_dir" -B "$graph" -DLOCKGATE_BUILD_TESTS=OFF "$@" --graphviz="$graph/links.dot" \
  >"$graph/configure.log" 2>&1 || { cat "$graph/configure.log"; exit 1; }
# An edge's line ends in a comment that names both ends: // from -> to
edges=$(sed -n 's|^ *"node[0-9]*" -> "node[0-9]*".*// \(.*\) -> \(.*\)$|\1 \2|p' "$graph/links.dot")
while read -r from to; do
  [ -n "${links[$from]+set}" ] || continue
  allowed=0
  for pattern in ${links[$from]}; do
    # shellcheck disable=SC2053 # a pattern on purpose
    [[ "$to" == $pattern ]] && allowed=1
  done
  [ "$allowed" -eq 1 ] || complain "link: $from may not link $to"
done <<<"$edges"

# Everything lockdemo reaches, through any number of links.
reached=" lockdemo "
grew=1
while [ "$grew" -eq 1 ]; do
  grew=0
  while read -r from to; do
    if [[ "$reached" == *" $from "* && "$reached" != *" $to "* ]]; then
      reached+="$to "
      grew=1
    fi
  done <<<"$edges"
done
for server in lockgate_ui lockgate_host lockgate_protocol lockgate_store; do
  [[ "$reached" != *" $server "* ]] || complain "link: lockdemo reaches $server"
done

if [ "$broken" -eq 0 ]; then
  echo "layering: every include and every link points down"
fi
exit "$broken"
