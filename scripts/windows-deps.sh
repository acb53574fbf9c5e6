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

# fresh <name> <version> <options>: true when the library must be (re)built.
fresh() { [ "$(cat "$STAMPS/$1" 2>/dev/null)" != "$2 $3" ]; }
stamp() { echo "$2 $3" > "$STAMPS/$1"; }

cmake_lib() { # <name> <source> <options...>   (an earlier build folder is reconfigured, not thrown away)
  local name=$1 src=$2; shift 2
  cmake -S "$src" -B "$WORK/$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX" \
    -DCMAKE_FIND_ROOT_PATH="$PREFIX;/usr/$HOST" "$@" >/dev/null
  cmake --build "$WORK/$name" -j "$JOBS"
  cmake --install "$WORK/$name" >/dev/null
}

autotools_lib() { # <name> <source> <configure options...>   (make's variables in $MAKEVARS)
  local name=$1 src=$2; shift 2
  rm -rf "$WORK/$name" && mkdir -p "$WORK/$name"
  if [ ! -x "$src/configure" ]; then (cd "$src" && autoreconf -fi >/dev/null 2>&1); fi
  (cd "$WORK/$name" && "$src/configure" --host=$HOST --prefix="$PREFIX" "$@" >/dev/null &&
    make -j "$JOBS" ${MAKEVARS:-} >/dev/null && make ${MAKEVARS:-} install >/dev/null)
}

build_zlib() {
  # Static: Debian's source leaves out win32/ (the DLL's resource script), and libpng and libharu
  # are its only users.
  local ver src opts="static -O2"
  ver=$(version zlib)
  fresh zlib "$ver" "$opts" || return 0
  src=$(unpack zlib)
  rm -rf "$WORK/zlib" && mkdir -p "$WORK/zlib" "$PREFIX/include" "$PREFIX/lib"
  (cd "$WORK/zlib" && for c in "$src"/*.c; do $CC -O2 -c "$c" -o "$(basename "$c" .c).o" & done; wait &&
    $AR rcs libz.a ./*.o)
  cp "$WORK/zlib/libz.a" "$PREFIX/lib/" && cp "$src/zlib.h" "$src/zconf.h" "$PREFIX/include/"
  stamp zlib "$ver" "$opts"
}

build_libpng() {
  local ver opts="-DPNG_SHARED=ON -DPNG_STATIC=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF"
  ver=$(version libpng1.6)
  fresh libpng "$ver" "$opts" || return 0
  # shellcheck disable=SC2086
  cmake_lib libpng "$(unpack libpng1.6)" $opts
  stamp libpng "$ver" "$opts"
}

build_sqlite() {
  # Debian's own compile-time options, and FTS5 (the product search's trigram index).
  local ver flags="-O2 -fno-strict-aliasing -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA
    -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE=1
    -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1
    -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_JSON1
    -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1 -DSQLITE_USE_URI=1
    -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_STMTVTAB"
  ver=$(version sqlite3)
  fresh sqlite "$ver" "$flags" || return 0
  # The amalgamation is generated by the source's own tools built for this machine, then
  # compiled for Windows into one DLL.
  local src
  src=$(unpack sqlite3)
  rm -rf "$WORK/sqlite" && mkdir -p "$WORK/sqlite" "$PREFIX/bin" "$PREFIX/lib" "$PREFIX/include"
  (cd "$WORK/sqlite" && env -u CC -u AR -u RANLIB "$src/configure" --disable-tcl >/dev/null &&
    env -u CC make sqlite3.c sqlite3.h >/dev/null)
  # shellcheck disable=SC2086
  $CC $flags -shared -o "$PREFIX/bin/libsqlite3-0.dll" "$WORK/sqlite/sqlite3.c" \
    -Wl,--out-implib,"$PREFIX/lib/libsqlite3.dll.a"
  cp "$WORK/sqlite/sqlite3.h" "$src/src/sqlite3ext.h" "$PREFIX/include/" 2>/dev/null ||
    cp "$WORK/sqlite/sqlite3.h" "$PREFIX/include/"
  stamp sqlite "$ver" "$flags"
}

build_libsodium() {
  local ver opts="--enable-shared --disable-static"
  ver=$(version libsodium)
  fresh libsodium "$ver" "$opts" || return 0
  # shellcheck disable=SC2086
  autotools_lib libsodium "$(unpack libsodium)" $opts
  stamp libsodium "$ver" "$opts"
}

build_libxcrypt() {
  # Every hash kind, as Debian builds it (stored $2x$/$2y$ hashes still verify); the bcrypt
  # salt comes from libsodium (libxcrypt's own random source is
  # /dev/urandom, which Windows lacks); symbol versioning is an ELF feature.
  local ver opts="--enable-shared --disable-static --disable-symvers --disable-werror
    --enable-obsolete-api=no --enable-hashes=all --disable-failure-tokens"
  ver=$(version libxcrypt)
  fresh libxcrypt "$ver" "$opts" || return 0
  # A DLL must resolve every symbol at link time (libtool insists on being told).
  # shellcheck disable=SC2086
  MAKEVARS="LDFLAGS=-no-undefined" autotools_lib libxcrypt "$(unpack libxcrypt)" $opts
  stamp libxcrypt "$ver" "$opts"
}

build_libharu() {
  local ver opts="-DLIBHPDF_SHARED=ON -DLIBHPDF_STATIC=OFF -DLIBHPDF_EXAMPLES=OFF"
  ver=$(version libharu)
  fresh libharu "$ver" "$opts" || return 0
  # shellcheck disable=SC2086
  cmake_lib libharu "$(unpack libharu)" $opts
  stamp libharu "$ver" "$opts"
}

build_qt() {
  local src ver opts
  # Only the modules the program and its tests use; the Windows TLS backend (Schannel); the
  # bundled zlib, PCRE2, HarfBuzz, FreeType and libpng that Debian's source still carries. No
  # tablet events: Debian's source leaves out the Wintab header they need.
  opts="-DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF
    -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_openssl=OFF -DFEATURE_schannel=ON
    -DFEATURE_tabletevent=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF
    -DFEATURE_testlib=ON -DFEATURE_concurrent=ON -DFEATURE_network=ON -DFEATURE_widgets=ON"
  ver=$(version qt6-base)
  opts="$opts fixes:$(cat "$ROOT"/packaging/windows/patches/qt6-base-*.patch | md5sum | cut -c1-12)"
  fresh qt "$ver" "$opts" || return 0
  src=$(unpack qt6-base)
  # Our own fixes to Debian's source, each applied once.
  for fix in "$ROOT"/packaging/windows/patches/qt6-base-*.patch; do
    if patch -d "$src" -p1 -N --dry-run -s < "$fix" >/dev/null 2>&1; then
      patch -d "$src" -p1 -N -s < "$fix"
    fi
  done
  # The build machine's own Qt (the same version) runs moc, rcc and uic for the cross-build.
  # shellcheck disable=SC2086
  cmake_lib qtbase "$src" ${opts% fixes:*} -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  stamp qt "$ver" "$opts"
}

ensure_tools
libs=("$@")
[ ${#libs[@]} -gt 0 ] || libs=(zlib libpng sqlite libsodium libxcrypt libharu qt)
for lib in "${libs[@]}"; do
  echo "== $lib"
  "build_$lib"
done
