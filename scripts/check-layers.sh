#!/usr/bin/env bash
# Checks the layering, in the sources and in the link graph:
# - each folder includes only itself and the folders below it
#   (base -> net -> settings -> store, device -> cards -> server -> fias, roomkeys, web, ui -> app; the
#   windows' widgets apart; the demo window on base, settings, device and the widgets), only app/
#   includes ui/ and web/, and Qt stays in the forms, the widgets, the demo window and the entries;
# - each folder's library links only the libraries below it and its own third-party libraries,
#   and lockdemo reaches neither the operator's forms nor the server's layers.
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
  [net]="base net"
  [settings]="base net settings"
  [store]="base net settings store"
  [device]="base settings device hotellock"
  [cards]="base net settings store device cards"
  [server]="base net settings store device cards server"
  [fias]="base net settings store device cards server fias"
  [roomkeys]="base net settings store device cards server roomkeys"
  [web]="base net settings store device cards server web"
  [widgets]="widgets"
  [ui]="base net settings store device cards server widgets ui"
  [app]="base net settings store device cards server fias roomkeys web widgets ui app"
  [demo]="base settings device widgets demo"
)
for folder in "${!includes[@]}"; do
  while IFS=: read -r file line include; do
    target=${include#*\"}
    target=${target%%/*}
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
done < <(grep -Hn '^#include <Q' base/* net/* settings/* store/* device/* cards/* server/* fias/* roomkeys/* web/* ui/* app/* demo/* \
           2>/dev/null || true)

# What each library may link directly: lower layers, then its own third-party libraries (as
# patterns of CMake's target names and library paths).
qt="Qt6::*"
declare -A links=(
  [lockgate_base]=""
  [lockgate_net]="lockgate_base Threads::Threads"
  [lockgate_settings]="lockgate_net PkgConfig::LIBPQ"
  [lockgate_store]="lockgate_settings PkgConfig::SODIUM PkgConfig::LIBPQ SOCI::*"
  [lockgate_device]="lockgate_settings HotelLock"
  [lockgate_cards]="lockgate_store lockgate_device pugixml::pugixml"
  [lockgate_server]="lockgate_cards lockgate_settings lockgate_net PkgConfig::HTTPLIB OpenSSL::SSL"
  [lockgate_fias_records]="lockgate_base pugixml::pugixml"
  [lockgate_fias]="lockgate_fias_records lockgate_server"
  [lockgate_roomkeys]="lockgate_server PkgConfig::HTTPLIB OpenSSL::SSL nlohmann_json::nlohmann_json PkgConfig::SODIUM"
  [lockgate_web]="lockgate_server PkgConfig::HTTPLIB OpenSSL::SSL nlohmann_json::nlohmann_json PkgConfig::SODIUM"
  [lockgate_widgets]="$qt"
  [lockgate_ui]="lockgate_server lockgate_widgets $qt"
  [lockgate_app]="lockgate_server lockgate_roomkeys PkgConfig::SYSTEMD"
  [lockgate]="lockgate_app lockgate_fias lockgate_roomkeys lockgate_web lockgate_ui"
  [lockctl]="lockgate_fias_records lockgate_net pugixml::pugixml PkgConfig::SQLITE3 PkgConfig::HTTPLIB
             nlohmann_json::nlohmann_json Threads::Threads"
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
for server in lockgate_ui lockgate_server lockgate_cards lockgate_store; do
  [[ "$reached" != *" $server "* ]] || complain "link: lockdemo reaches $server"
done

if [ "$broken" -eq 0 ]; then
  echo "layering: every include and every link points down"
fi
exit "$broken"
