#!/usr/bin/env bash
# Checks the layering of the sources: each folder includes only itself and the folders below it
# (base -> store, device -> protocol -> host; the demo window on base, device and the message box),
# and Qt stays in the forms, the demo window, the message box and the entries. Prints every include
# that breaks a rule; exits 1 when there is one.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

declare -A allowed=(
  [base]="base"
  [store]="base store"
  [device]="base device hotellock"
  [protocol]="base store device protocol"
  [host]="base store device protocol host"
  [demo]="base device host demo"
)

broken=0
for folder in "${!allowed[@]}"; do
  while IFS=: read -r file line include; do
    target=${include#*\"}
    target=${target%%/*}
    if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
      echo "$file:$line: $folder/ may not include $target/ ($include)"
      broken=1
    fi
  done < <(grep -Hn '^#include "[A-Za-z_]*/' "$folder"/*.h "$folder"/*.cpp 2>/dev/null || true)
done

# Qt only where the platform's windows are: the *Form classes, the message box, the entries.
while IFS=: read -r file line include; do
  case "$(basename "$file")" in
    *Form.h | *Form.cpp | MessageBox.h | MessageBox.cpp | API_Demo.h | API_Demo.cpp | main.cpp) ;;
    *) echo "$file:$line: Qt outside the forms and entries ($include)"; broken=1 ;;
  esac
done < <(grep -Hn '^#include <Q' base/* store/* device/* protocol/* host/* demo/* 2>/dev/null || true)

if [ "$broken" -eq 0 ]; then
  echo "layering: every include points down"
fi
exit "$broken"
