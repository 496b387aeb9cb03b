#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test lockgate. Idempotent and quiet
# when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-translations-l10n libgl-dev
  libasio-dev libpugixml-dev libsimpleini-dev
  libsoci-dev libsqlite3-dev sqlite3 libpq-dev postgresql
  libsodium-dev
  libgtest-dev libgmock-dev googletest
  fonts-wqy-microhei xvfb xauth
  clang libclang-rt-14-dev llvm
  # the layout check of changed lines (scripts/check-format.sh): Debian 12's clang-format, 14
  clang-format
  libsystemd-dev
  # the web console: its HTTP(S) server and JSON; its browser test (headless, through WebDriver)
  libcpp-httplib-dev libssl-dev nlohmann-json3-dev chromium chromium-driver
  # the room-key API's answers checked against their JSON schema
  python3-jsonschema
  # promtool, which checks a real scrape of the console's /metrics as Prometheus reads it
  prometheus
  # the Debian package: CPack's dependency list (dpkg-shlibdeps, file), the unit's check
  dpkg-dev file systemd
  # the package under a real systemd: a minimal Debian root booted in a container
  mmdebstrap systemd-container procps
  # the disk tests' small file systems (mkfs.ext4, mount -o loop)
  e2fsprogs mount
  # the Windows build (scripts/build-windows.sh): the cross compiler, the tools that build the
  # libraries from Debian's sources, wine to run the tests, wixl for the installer
  g++-mingw-w64-x86-64-posix dpkg-dev autoconf automake libtool wine64 msitools wixl locales
)

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
# Wine takes a Windows' ANSI code page from the locale: the Windows tests run as on a Chinese
# Windows (936, GBK) under zh_CN.UTF-8, which must exist for file names beyond ASCII to work.
zh_locale() {
  locale -a 2>/dev/null | grep -qix 'zh_CN.utf8' || $SUDO localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && { zh_locale; exit 0; }

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
zh_locale
