#!/usr/bin/env bash
# Cross-builds the libraries lockgate needs on Windows from Debian's own source packages into the
# prefix PREFIX (include/, lib/, bin/), for the MinGW-w64 toolchain (posix threads). Each library
# is built once: a stamp in PREFIX says it is there, so a second run on one machine takes seconds.
#   scripts/windows-deps.sh PREFIX
# The header-only libraries (Asio, SimpleIni, nlohmann-json) are copied from Debian's packages;
# GoogleTest is built from the sources Debian's googletest package installs.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 PREFIX" >&2; exit 2; }
mkdir -p "$1"
PREFIX="$(cd "$1" && pwd)"
SRC="$PREFIX/src"
HOST=x86_64-w64-mingw32
export CC=$HOST-gcc-posix CXX=$HOST-g++-posix AR=$HOST-ar RANLIB=$HOST-ranlib
JOBS="${JOBS:-$(nproc)}"
TOOLCHAIN="$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64-x86_64.cmake"
mkdir -p "$SRC" "$PREFIX/include" "$PREFIX/lib" "$PREFIX/bin"

# Debian's source packages need a deb-src line for the machine's own archive: the deb lines,
# copied.
ensure_sources() {
  if ! apt-get source --print-uris -qq sqlite3 >/dev/null 2>&1; then
    local list=/etc/apt/sources.list.d/lockgate-deb-src.sources
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$list"
    apt-get update -qq
  fi
}

# fetch PACKAGE: unpacks Debian's source of PACKAGE under $SRC once; prints its folder.
fetch() {
  local dir
  dir="$(find "$SRC" -maxdepth 1 -type d -name "$1-[0-9]*" | head -n 1)"
  if [ -z "$dir" ]; then
    ensure_sources
    (cd "$SRC" && apt-get source -qq "$1" >/dev/null 2>&1) || { echo "apt-get source $1 failed" >&2; exit 1; }
    dir="$(find "$SRC" -maxdepth 1 -type d -name "$1-[0-9]*" | head -n 1)"
  fi
  echo "$dir"
}

built() { [ -f "$PREFIX/.built-$1" ]; }
done_with() { touch "$PREFIX/.built-$1"; echo "  built $1"; }

build_sqlite() {
  built sqlite && return
  local dir; dir="$(fetch sqlite3)"
  # The amalgamation is made natively, then compiled for Windows with the options Debian's build
  # gives (URIs: the store opens "file:" names).
  (cd "$dir" && { [ -f sqlite3.c ] || { CC=gcc ./configure -q >/dev/null && make -s CC=gcc sqlite3.c >/dev/null; }; })
  local out="$SRC/sqlite-win"; mkdir -p "$out"
  $CC -O2 -DSQLITE_USE_URI=1 -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_THREADSAFE=1 \
      -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_RTREE -c "$dir/sqlite3.c" -o "$out/sqlite3.o"
  $AR rcs "$PREFIX/lib/libsqlite3.a" "$out/sqlite3.o"
  cp "$dir/sqlite3.h" "$dir/sqlite3ext.h" "$PREFIX/include/"
  write_pc sqlite3 "$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' "$dir/sqlite3.h")" -lsqlite3
  done_with sqlite
}

# write_pc NAME VERSION LIBS...: a pkg-config file for a library built here by hand.
write_pc() {
  local name="$1" version="$2"; shift 2
  mkdir -p "$PREFIX/lib/pkgconfig"
  cat > "$PREFIX/lib/pkgconfig/$name.pc" <<EOF
prefix=$PREFIX
Name: $name
Description: $name for Windows
Version: $version
Libs: -L\${prefix}/lib $*
Cflags: -I\${prefix}/include
EOF
}

build_sodium() {
  built sodium && return
  local dir; dir="$(fetch libsodium)"
  (cd "$dir" && { [ -x configure ] || autoreconf -fi >/dev/null 2>&1; } \
     && ./configure -q --host=$HOST --prefix="$PREFIX" --disable-shared --enable-static \
        --with-pic=no >/dev/null && make -s -j"$JOBS" >/dev/null && make -s install >/dev/null)
  done_with sodium
}

# cmake_build NAME SOURCE_DIR OPTIONS...: a CMake project, built and installed into the prefix.
cmake_build() {
  local name="$1" dir="$2"; shift 2
  cmake -S "$dir" -B "$SRC/$name-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX" \
        -DLOCKGATE_WINDOWS_DEPS="$PREFIX" "$@" >/dev/null
  cmake --build "$SRC/$name-build" --parallel "$JOBS" >/dev/null
  cmake --install "$SRC/$name-build" >/dev/null
}

build_pugixml() {
  built pugixml && return
  cmake_build pugixml "$(fetch pugixml)" -DBUILD_SHARED_LIBS=OFF -DPUGIXML_BUILD_TESTS=OFF
  done_with pugixml
}

build_openssl() {
  built openssl && return
  local dir; dir="$(fetch openssl)"
  (cd "$dir" && ./Configure mingw64 --cross-compile-prefix= --prefix="$PREFIX" --libdir=lib \
        no-shared no-tests >/dev/null \
     && make -s -j"$JOBS" build_libs >/dev/null 2>&1 && make -s install_dev >/dev/null)
  done_with openssl
}

# libpq alone from PostgreSQL's sources: its port and common parts, then the library, linked
# statically (its pkg-config file names what the static library needs).
build_libpq() {
  built libpq && return
  local dir; dir="$(fetch postgresql-15)"
  (cd "$dir" && ./configure -q --host=$HOST --prefix="$PREFIX" --without-readline --without-zlib \
        --without-icu --without-openssl --without-gssapi --without-ldap >/dev/null \
     && for part in src/port src/common src/interfaces/libpq; do make -s -j"$JOBS" -C $part >/dev/null 2>&1; done \
     && make -s -C src/include install >/dev/null && make -s -C src/interfaces/libpq install >/dev/null)
  cp "$dir/src/port/libpgport.a" "$dir/src/common/libpgcommon.a" "$PREFIX/lib/"
  # On Windows its libpq.a is the DLL's import library: the static one is made of its objects,
  # without the DLL's version resource and its own few pthread calls (the toolchain's serve).
  rm -f "$PREFIX/lib/libpq.a" "$PREFIX/lib/libpq.dll" "$PREFIX/bin/libpq.dll"
  (cd "$dir/src/interfaces/libpq" \
     && $AR rcs "$PREFIX/lib/libpq.a" $(ls ./*.o | grep -v -e win32ver.o -e pthread-win32.o))
  write_pc libpq "$(sed -n 's/^Version: //p' "$PREFIX/lib/pkgconfig/libpq.pc")" \
      -lpq -lpgcommon -lpgport -lshell32 -lws2_32 -lsecur32
  done_with libpq
}

build_soci() {
  built soci && return
  cmake_build soci "$(fetch soci)" -DSOCI_SHARED=OFF -DSOCI_STATIC=ON -DSOCI_TESTS=OFF \
      -DSOCI_CXX11=ON -DWITH_BOOST=OFF -DWITH_SQLITE3=ON -DSQLITE3_INCLUDE_DIR="$PREFIX/include" \
      -DSQLITE3_LIBRARY="$PREFIX/lib/libsqlite3.a" -DWITH_POSTGRESQL=ON \
      -DPOSTGRESQL_INCLUDE_DIR="$PREFIX/include" -DPOSTGRESQL_LIBRARY="$PREFIX/lib/libpq.a" -DWITH_MYSQL=OFF \
      -DWITH_ODBC=OFF -DWITH_ORACLE=OFF -DWITH_FIREBIRD=OFF -DWITH_DB2=OFF -DSOCI_EMPTY=OFF
  done_with soci
}

build_googletest() {
  built googletest && return
  cmake_build googletest /usr/src/googletest -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF
  done_with googletest
}

# The whole cpp-httplib header (Debian installs a split one with a shared library).
build_httplib() {
  built httplib && return
  local dir; dir="$(fetch cpp-httplib)"
  cp "$dir/httplib.h" "$PREFIX/include/httplib.h"
  done_with httplib
}

# Header-only libraries, as Debian installs them.
copy_headers() {
  built headers && return
  cp -r /usr/include/asio /usr/include/asio.hpp /usr/include/SimpleIni.h /usr/include/ConvertUTF.h \
        "$PREFIX/include/" 2>/dev/null || cp -r /usr/include/asio /usr/include/asio.hpp /usr/include/SimpleIni.h \
        "$PREFIX/include/"
  cp -r /usr/include/nlohmann "$PREFIX/include/"
  mkdir -p "$PREFIX/share/cmake"
  cp -r /usr/share/cmake/nlohmann_json "$PREFIX/share/cmake/" 2>/dev/null || true
  done_with headers
}

echo "Windows libraries in $PREFIX"
copy_headers
build_httplib
build_sqlite
build_pugixml
build_googletest
build_sodium &
sodium=$!
build_openssl
build_libpq
wait $sodium
build_soci
touch "$PREFIX/READY"
