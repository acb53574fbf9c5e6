#!/usr/bin/env bash
# Cross-compiles, once, what the Windows program links (Qt and the C libraries) from Debian's own
# source packages into <out>/prefix. Each library is rebuilt only when its Debian version or the
# options below change (a stamp per library in <out>/prefix/stamps).
#
#   scripts/windows-deps.sh <out> [library...]     (default: every library, Qt last)
set -euo pipefail

OUT=$(realpath -m "${1:?usage: windows-deps.sh <out> [library...]}")
shift
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SRC=$OUT/src
WORK=$OUT/deps
PREFIX=$OUT/prefix
STAMPS=$PREFIX/stamps
HOST=x86_64-w64-mingw32
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake
mkdir -p "$SRC" "$WORK" "$PREFIX" "$STAMPS"

# The posix thread model (std::thread, std::mutex), as the program's toolchain file picks.
export CC=$HOST-gcc-posix CXX=$HOST-g++-posix AR=$HOST-ar RANLIB=$HOST-ranlib RC=$HOST-windres
# Nothing of the build machine's own libraries may leak in through pkg-config.
export PKG_CONFIG_LIBDIR=$PREFIX/lib/pkgconfig PKG_CONFIG_PATH= PKG_CONFIG_SYSROOT_DIR=

# The packages, and the deb-src entry that serves their sources: the same archive the machine
# already uses for its binary packages, never another host.
ensure_tools() {
  bash "$ROOT/scripts/install-deps.sh"
  local need=()
  for p in dpkg-dev xz-utils bzip2 perl tcl autoconf automake libtool make fonts-wine xdotool imagemagick; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
  done
  local list=/etc/apt/sources.list.d/kovira-deb-src.sources
  if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    local uri suites
    uri=$(grep -h '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v security | head -1 | awk '{print $2}')
    if [ -z "$uri" ]; then
      uri=$(grep -h '^deb ' /etc/apt/sources.list 2>/dev/null | grep -v security | head -1 | awk '{print $2}')
    fi
    [ -n "$uri" ] || { echo "No Debian archive found in the APT sources" >&2; exit 1; }
    suites=$(. /etc/os-release && echo "$VERSION_CODENAME")
    printf 'Types: deb-src\nURIs: %s\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$uri" "$suites" "$suites" > "$list"
    apt-get update -qq
  fi
  if [ ${#need[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
  fi
}

# version <package>: the Debian version whose source the build uses.
version() { apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -V | tail -1; }

# unpack <package>: the upstream source of the package, unpacked once into $SRC/<package>-<version>
# with Debian's patches applied (when the archive serves the whole source package).
unpack() {
  local pkg=$1 ver dir
  ver=$(version "$pkg")
  dir=$SRC/$pkg-${ver#*:}   # no epoch: a colon breaks windres
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir" "$SRC/dl-$pkg" && mkdir -p "$SRC/dl-$pkg"
    (cd "$SRC/dl-$pkg" && apt-get source --download-only "$pkg=$ver" >/dev/null 2>&1 || true)
    if ls "$SRC/dl-$pkg"/*.debian.tar.* >/dev/null 2>&1; then
      (cd "$SRC/dl-$pkg" && dpkg-source --no-check -x ./*.dsc "$dir" >/dev/null)
    else
      # Only the upstream tarball is served (it happens): build it unpatched.
      local orig
      orig=$(ls "$SRC/dl-$pkg"/*.orig.tar.* | grep -v -- '-www' | head -1)
      [ -n "$orig" ] || { echo "No source served for $pkg $ver" >&2; exit 1; }
      mkdir -p "$dir" && tar xf "$orig" -C "$dir" --strip-components=1
    fi
    touch "$dir/.unpacked"
  fi
  echo "$dir"
}

# once <name> <Debian package> <options> <how...>: runs `<how...> <source> <options>` on the
# package's unpacked source unless the stamp already names this version and these options.
once() {
  local name=$1 pkg=$2 opts=$3 ver src
  shift 3
  ver=$(version "$pkg")
  [ "$(cat "$STAMPS/$name" 2>/dev/null)" != "$ver $opts" ] || return 0
  src=$(unpack "$pkg")
  "$@" "$src" "$opts"
  echo "$ver $opts" > "$STAMPS/$name"
}

cmake_lib() { # <name> <source> <options>   (an earlier build folder is reconfigured, not thrown away)
  # shellcheck disable=SC2086
  cmake -S "$2" -B "$WORK/$1" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX" \
    -DCMAKE_FIND_ROOT_PATH="$PREFIX;/usr/$HOST" ${3% fixes:*} ${EXTRA_CMAKE:-} >/dev/null
  cmake --build "$WORK/$1" -j "$JOBS"
  cmake --install "$WORK/$1" >/dev/null
}

autotools_lib() { # <name> <source> <configure options>   (make's variables in $MAKEVARS)
  rm -rf "$WORK/$1" && mkdir -p "$WORK/$1"
  if [ ! -x "$2/configure" ]; then (cd "$2" && autoreconf -fi >/dev/null 2>&1); fi
  # shellcheck disable=SC2086
  (cd "$WORK/$1" && "$2/configure" --host=$HOST --prefix="$PREFIX" $3 >/dev/null &&
    make -j "$JOBS" ${MAKEVARS:-} >/dev/null && make ${MAKEVARS:-} install >/dev/null)
}

# Static: Debian's source leaves out win32/ (the DLL's resource script), and libpng and libharu
# are its only users.
zlib_static() { # <source> <options>
  rm -rf "$WORK/zlib" && mkdir -p "$WORK/zlib" "$PREFIX/include" "$PREFIX/lib"
  (cd "$WORK/zlib" && for c in "$1"/*.c; do $CC -O2 -c "$c" -o "$(basename "$c" .c).o" & done; wait &&
    $AR rcs libz.a ./*.o)
  cp "$WORK/zlib/libz.a" "$PREFIX/lib/" && cp "$1/zlib.h" "$1/zconf.h" "$PREFIX/include/"
}

# The amalgamation is generated by the source's own tools built for this machine, then compiled
# for Windows into one DLL.
sqlite_dll() { # <source> <compiler flags>
  rm -rf "$WORK/sqlite" && mkdir -p "$WORK/sqlite" "$PREFIX/bin" "$PREFIX/lib" "$PREFIX/include"
  (cd "$WORK/sqlite" && env -u CC -u AR -u RANLIB "$1/configure" --disable-tcl >/dev/null &&
    env -u CC make sqlite3.c sqlite3.h >/dev/null)
  # shellcheck disable=SC2086
  $CC $2 -shared -o "$PREFIX/bin/libsqlite3-0.dll" "$WORK/sqlite/sqlite3.c" \
    -Wl,--out-implib,"$PREFIX/lib/libsqlite3.dll.a"
  cp "$WORK/sqlite/sqlite3.h" "$PREFIX/include/"
  if [ -f "$1/src/sqlite3ext.h" ]; then cp "$1/src/sqlite3ext.h" "$PREFIX/include/"; fi
}

# Our own fixes to Debian's source, each applied once; then the build machine's own Qt (the same
# version) runs moc, rcc and uic for the cross-build.
qt_build() { # <source> <options>
  for fix in "$ROOT"/packaging/windows/patches/qt6-base-*.patch; do
    if patch -d "$1" -p1 -N --dry-run -s < "$fix" >/dev/null 2>&1; then
      patch -d "$1" -p1 -N -s < "$fix"
    fi
  done
  EXTRA_CMAKE="-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake" \
    cmake_lib qtbase "$1" "$2"
}

build_zlib() { once zlib zlib "static -O2" zlib_static; }

build_libpng() {
  once libpng libpng1.6 "-DPNG_SHARED=ON -DPNG_STATIC=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF" cmake_lib libpng
}

# Debian's own compile-time options, and FTS5 (the product search's trigram index).
build_sqlite() {
  once sqlite sqlite3 "-O2 -fno-strict-aliasing -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA
    -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE=1
    -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1
    -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_JSON1
    -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1 -DSQLITE_USE_URI=1
    -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_STMTVTAB" sqlite_dll
}

build_libsodium() { once libsodium libsodium "--enable-shared --disable-static" autotools_lib libsodium; }

# Every hash kind, as Debian builds it (stored $2x$/$2y$ hashes still verify); the bcrypt salt
# comes from libsodium (libxcrypt's own random source is /dev/urandom, which Windows lacks);
# symbol versioning is an ELF feature. A DLL must resolve every symbol at link time (libtool
# insists on being told).
build_libxcrypt() {
  MAKEVARS="LDFLAGS=-no-undefined" once libxcrypt libxcrypt "--enable-shared --disable-static --disable-symvers --disable-werror
    --enable-obsolete-api=no --enable-hashes=all --disable-failure-tokens" autotools_lib libxcrypt
}

build_libharu() {
  once libharu libharu "-DLIBHPDF_SHARED=ON -DLIBHPDF_STATIC=OFF -DLIBHPDF_EXAMPLES=OFF" cmake_lib libharu
}

# Only the modules the program and its tests use; the Windows TLS backend (Schannel); the bundled
# zlib, PCRE2, HarfBuzz, FreeType and libpng that Debian's source still carries. No tablet
# events: Debian's source leaves out the Wintab header they need. The stamp also names our fixes.
build_qt() {
  once qt qt6-base "-DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF
    -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_openssl=OFF -DFEATURE_schannel=ON
    -DFEATURE_tabletevent=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF
    -DFEATURE_testlib=ON -DFEATURE_concurrent=ON -DFEATURE_network=ON -DFEATURE_widgets=ON fixes:$(cat "$ROOT"/packaging/windows/patches/qt6-base-*.patch | md5sum | cut -c1-12)" qt_build
}

ensure_tools
libs=("$@")
[ ${#libs[@]} -gt 0 ] || libs=(zlib libpng sqlite libsodium libxcrypt libharu qt)
for lib in "${libs[@]}"; do
  echo "== $lib"
  "build_$lib"
done
