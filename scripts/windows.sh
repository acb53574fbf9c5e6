#!/usr/bin/env bash
# The Windows program, cross-built on this machine: `make windows` and `make test-windows`.
#
#   scripts/windows.sh build <out>   deps (once) → kovira-pos.exe → <out>/dist → the setup program
#   scripts/windows.sh test <out> <linux-build>
#                                    the core tests built for Windows, run under Wine in a fresh
#                                    prefix, printing to a private CUPS scheduler that the Linux
#                                    build's kovira-test-cups starts
set -euo pipefail

CMD=${1:?usage: windows.sh build|test <out>}
OUT=$(realpath -m "${2:?usage: windows.sh build|test <out>}")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PREFIX=$OUT/prefix
APP=$OUT/app
DIST=$OUT/dist
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
VERSION=$(sed -n 's/^project(KoviraPOS VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
MINGW_GCC_DIR=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name 2>/dev/null || echo /usr/lib/gcc/x86_64-w64-mingw32/12-posix/x)")

configure_app() {
  bash "$ROOT/scripts/windows-deps.sh" "$OUT"
  export PKG_CONFIG_LIBDIR=$PREFIX/lib/pkgconfig PKG_CONFIG_PATH=
  if [ ! -f "$APP/build.ninja" ]; then
    cmake -S "$ROOT" -B "$APP" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_FIND_ROOT_PATH="$PREFIX" \
      -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
      -DKOVIRA_BUILD_BENCH=OFF -DKOVIRA_BUILD_TESTS=ON \
      -DCMAKE_CROSSCOMPILING_EMULATOR="$ROOT/scripts/wine-run.sh"
  fi
}

# Everything the executable loads, beside it: the cross-built DLLs, MinGW's runtime and the Qt
# plugins in the folders Qt looks for next to the program.
deploy() {
  rm -rf "$DIST" && mkdir -p "$DIST"
  cp "$APP/src/kovira-pos.exe" "$DIST/"
  cp "$PREFIX"/bin/*.dll "$DIST/"
  cp "$MINGW_GCC_DIR/libstdc++-6.dll" "$MINGW_GCC_DIR/libgcc_s_seh-1.dll" \
    /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$DIST/"
  for dir in platforms styles tls imageformats; do
    if [ -d "$PREFIX/plugins/$dir" ]; then
      mkdir -p "$DIST/$dir" && cp "$PREFIX/plugins/$dir"/*.dll "$DIST/$dir/"
    fi
  done
  x86_64-w64-mingw32-strip --strip-unneeded "$DIST"/*.dll "$DIST"/*/*.dll "$DIST/kovira-pos.exe"
}

case $CMD in
  build)
    configure_app
    cmake --build "$APP" -j "$JOBS" --target kovira-pos
    deploy
    (cd "$ROOT/packaging/windows" && makensis -V2 -DVERSION="$VERSION" -DDIST="$DIST" \
      kovira-pos.nsi "-XOutFile $OUT/KoviraPOS-$VERSION-setup.exe")
    echo "Built $DIST/kovira-pos.exe ($(du -sh "$DIST" | cut -f1) with its DLLs) and" \
      "$OUT/KoviraPOS-$VERSION-setup.exe ($(du -h "$OUT/KoviraPOS-$VERSION-setup.exe" | cut -f1))"
    ;;
  test)
    LINUX=$(realpath -m "${3:?usage: windows.sh test <out> <linux-build>}")
    configure_app
    cmake --build "$APP" -j "$JOBS" --target kovira-core-tests
    cmake --build "$LINUX" -j "$JOBS" --target kovira-test-cups
    export KOVIRA_WINE_DLLS="$PREFIX/bin;$MINGW_GCC_DIR;/usr/x86_64-w64-mingw32/lib"
    export KOVIRA_WINE_PLUGINS="$PREFIX/plugins"
    WINEPREFIX=$(mktemp -d /tmp/kovira-wine-XXXXXX)
    export WINEPREFIX
    trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
    # The queues the printing tests use exist before Wine's first start, which lists them.
    "$LINUX/tests/kovira-test-cups" kovira_test,kovira_a,kovira_b,kovira_empty bash -c \
      '"$0" wineboot -i >/dev/null 2>&1; cd "$1" && ctest --output-on-failure -j "$2" -LE gui' \
      "$ROOT/scripts/wine-run.sh" "$APP" "$JOBS"
    ;;
  *) echo "usage: windows.sh build|test <out>" >&2; exit 2 ;;
esac
