#!/usr/bin/env bash
# The Windows program, cross-built on this machine: `make windows` and `make test-windows`.
#
#   scripts/windows.sh build <out>   deps (once) → kovira-pos.exe → <out>/dist → the setup program
#   scripts/windows.sh shop <out>    the setup program installed silently under Wine, and the
#                                    installed program started as a shop would: first-run wizard,
#                                    owner signed in (screenshots in $KOVIRA_SCREENSHOT_DIR)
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

# A fresh Wine prefix in $WINEPREFIX, set up like a Windows machine's fonts: Wine's own Tahoma
# and friends in C:\windows\Fonts (Debian's Wine does not load them from its data folder, and
# Qt then draws every text in the first face it finds, a serif one), and the system's fonts
# without the folder of its colour-emoji font, a bitmap-only font whose advances Wine's GDI
# gives back as garbage (labels millions of pixels wide). Windows' own emoji font has outlines.
wine_prefix() {
  export FONTCONFIG_FILE=$WINEPREFIX/fonts.conf
  # Wine reads the folders from fontconfig and loads every file in them, so the emoji font's
  # folder is left out, not the font.
  {
    echo '<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>'
    { find /usr/share/fonts /usr/local/share/fonts -type f \( -name '*.tt[fc]' -o -name '*.otf' \) \
      -printf '%h\n' 2>/dev/null || true; } | sort -u | while read -r dir; do
      ls "$dir"/*ColorEmoji* >/dev/null 2>&1 || echo "  <dir>$dir</dir>"
    done
    echo "  <cachedir>$WINEPREFIX/fontconfig</cachedir></fontconfig>"
  } > "$FONTCONFIG_FILE"
  "$ROOT/scripts/wine-run.sh" wineboot -i >/dev/null 2>&1
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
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
    # The tests' own zone (wine-run.sh hands it to Windows in the form its C runtime reads).
    export WINEPREFIX TZ=Africa/Nairobi LC_ALL=C.UTF-8
    trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
    # The queues the printing tests use exist before Wine's first start, which lists them.
    export ROOT && export -f wine_prefix
    "$LINUX/tests/kovira-test-cups" kovira_test,kovira_a,kovira_b,kovira_empty bash -c \
      'wine_prefix && cd "$0" && ctest --output-on-failure -j "$1" -LE gui' "$APP" "$JOBS"
    ;;
  shop)
    SETUP=$OUT/KoviraPOS-$VERSION-setup.exe
    [ -f "$SETUP" ] || { echo "No setup program: run make windows first" >&2; exit 1; }
    SHOTS=${KOVIRA_SCREENSHOT_DIR:-$OUT/shots}
    mkdir -p "$SHOTS"
    WINEPREFIX=$(mktemp -d /tmp/kovira-wine-XXXXXX)
    # The Wine account's Documents (where PDF receipts go) inside the prefix, not this account's.
    HOME=$WINEPREFIX/home && mkdir -p "$HOME/Documents"
    export WINEPREFIX HOME QT_QPA_PLATFORM=windows
    display=:$((70 + RANDOM % 100))
    Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    export DISPLAY=$display
    trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
    run() { "$ROOT/scripts/wine-run.sh" "$@"; }
    shot() { sleep "${2:-1}"; import -window root "$SHOTS/windows-$1.png"; echo "  $SHOTS/windows-$1.png"; }
    # $window: the program's main window once it shows (up to a minute), else empty.
    main_window() {
      window=""
      for _ in $(seq 1 60); do
        window=$(xdotool search --onlyvisible --name "^Kovira POS Desktop$" 2>/dev/null | head -1 || true)
        [ -n "$window" ] && return
        sleep 1
      done
    }
    wine_prefix
    # A crash prints its backtrace here instead of waiting in a dialog.
    run reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 1 /f >/dev/null 2>&1
    echo "Installing $SETUP silently"
    run "$SETUP" /S
    installed="$WINEPREFIX/drive_c/Program Files/Kovira POS/kovira-pos.exe"
    [ -f "$installed" ] || { echo "The setup program installed nothing" >&2; exit 1; }
    # The setup program starts the installed program when it is done.
    main_window
    [ -n "$window" ] || { echo "The installed program showed no window" >&2; exit 1; }
    xdotool windowfocus "$window" 2>/dev/null || true
    shot 1-wizard 3
    keys() { xdotool key --delay 120 "$@"; }
    text() { xdotool type --delay 40 "$1"; }
    text "Duka la Mama"; keys Tab Tab Tab space; shot 2-admin
    text "Jane Wanjiku"; keys Tab; text "jane"; keys Tab Tab Tab; text "secret1"; keys Tab; text "secret1"
    keys Tab Tab space; shot 3-security
    keys Tab Tab space; shot 4-done
    keys space; shot 5-signed-in 4
    # Then a day's first sale, as the owner does it: receipts saved as PDF (Settings), one product
    # with a barcode that has a dash in it, a shift opened with a float, the barcode scanned (typed
    # as fast as a scanner), paid in cash with the amount typed as people type it. The places
    # clicked are the window's own, on this screen size.
    at() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep "${3:-1}"; }
    wheel() { xdotool mousemove --window "$window" 790 450; for _ in $(seq 1 "$1"); do xdotool click 5; sleep 0.05; done; sleep 1; }
    field() { at "$1" "$2" 0.3; xdotool key ctrl+a; text "$3"; }
    at 73 563 2; wheel 8; at 1050 373; shot 6-settings-pdf; wheel 30; at 327 643 2
    at 75 181 2; at 1256 112 2
    field 682 177 "Maziwa Fresh 500ml"; field 545 312 "1,000"; field 820 312 "80"; field 545 509 "24"
    field 820 509 "6161-1001"; shot 7-product; at 894 631 2
    at 65 372 2; at 344 159 2; text "5,000"; at 810 526 2
    at 88 102 2; xdotool type --delay 15 "6161-1001"; keys Return; sleep 1; keys F2; sleep 1
    text "1,500"; shot 8-payment; keys Return; shot 9-sale-complete 3
    # A backup to a USB stick through Windows' own folder dialog.
    usb=$WINEPREFIX/drive_c/usb && mkdir -p "$usb"
    keys Return; at 103 451 2; at 363 283 3
    dialog=$(xdotool search --onlyvisible --name "^Select Folder$" 2>/dev/null | head -1 || true)
    [ -n "$dialog" ] || { echo "The folder dialog did not open" >&2; exit 1; }
    xdotool mousemove --window "$dialog" 380 445 click 1; sleep 0.3
    text 'C:\usb'; keys Return; shot 10-backup 3
    copy=$(ls "$usb"/kovira-backup-*.db 2>/dev/null | head -1)
    [ -n "$copy" ] && [ "$(sqlite3 "file:$copy?mode=ro" "PRAGMA quick_check")" = ok ] &&
      [ "$(sqlite3 "file:$copy?mode=ro" "SELECT COUNT(*) FROM sales")" = 1 ] ||
      { echo "No sound backup holding the sale in $usb" >&2; exit 1; }
    echo "Backup: $copy"
    receipt="$HOME/Documents/Kovira POS/receipt-INV-00001.pdf"
    [ "$(head -c 5 "$receipt" 2>/dev/null)" = "%PDF-" ] || { echo "No PDF receipt at $receipt" >&2; exit 1; }
    echo "Receipt: $receipt ($(stat -c %s "$receipt") bytes)"
    # The program closes as a shop's power cut closes it; the sale is in the database.
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    sleep 1
    db=$(find "$WINEPREFIX/drive_c/users" -path "*/AppData/Roaming/ke.kovira.pos/kovira.db" | head -1)
    [ -n "$db" ] || { echo "No database under %APPDATA%" >&2; exit 1; }
    owner=$(sqlite3 "file:$db?mode=ro" "SELECT username || ' ' || role FROM users")
    echo "Database: $db"
    echo "Accounts: $owner"
    [ "$owner" = "jane owner" ] || { echo "The wizard did not make the owner account" >&2; exit 1; }
    sale=$(sqlite3 "file:$db?mode=ro" "SELECT sale_number || ' ' || total_amount || ' ' || change_given FROM sales")
    echo "Sales: $sale"
    [ "$sale" = "INV-00001 1000.0 500.0" ] || { echo "The sale is not in the database" >&2; exit 1; }
    # Started again, as after a power cut: the lock the stopped run left is taken over (Wine, like
    # Windows, hands the new process the same id at once) and the till opens at sign-in.
    run "$installed" > "$WINEPREFIX/again.log" 2>&1 &
    main_window
    if [ -z "$window" ] || grep -q "already open" "$WINEPREFIX/again.log"; then
      echo "The program did not start again after the hard stop:" >&2; cat "$WINEPREFIX/again.log" >&2; exit 1
    fi
    shot 11-started-again 3
    ;;
  *) echo "usage: windows.sh build|shop|test <out>" >&2; exit 2 ;;
esac
