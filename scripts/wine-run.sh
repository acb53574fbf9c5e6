#!/usr/bin/env bash
# ctest's runner for the Windows build: the program under Wine, in the prefix `windows.sh test`
# made, with the cross-built DLLs on Wine's search path and Qt offscreen.
set -euo pipefail
wine=""
for c in /usr/lib/wine/wine64 /usr/bin/wine64 /usr/bin/wine; do
  if [ -x "$c" ]; then wine=$c; break; fi
done
[ -n "$wine" ] || { echo "Wine is not installed (scripts/install-deps.sh installs wine64)" >&2; exit 1; }
winpath() { local p=$1; echo "Z:${p//\//\\}"; }
dlls=""
IFS=';' read -ra dirs <<< "${KOVIRA_WINE_DLLS:-}"
for d in "${dirs[@]}"; do dlls+="$(winpath "$d");"; done
# Windows' C runtime reads TZ only in the POSIX form (name and offset), which Linux reads too.
if [ "${TZ:-}" = "Africa/Nairobi" ]; then export TZ=EAT-3; fi
export WINEPATH="$dlls" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [ -n "${KOVIRA_WINE_PLUGINS:-}" ]; then export QT_PLUGIN_PATH; QT_PLUGIN_PATH=$(winpath "$KOVIRA_WINE_PLUGINS"); fi
# A Qt test's own report does not reach a pipe from under Wine: it writes it to a file, shown
# after the run, so ctest shows which check failed.
if [[ "$(basename "${1:-}")" == tst_*.exe ]] && [[ " $* " != *" -o "* ]]; then
  report=$(mktemp /tmp/kovira-test-XXXXXX.txt)
  rc=0
  "$wine" "$@" -o "$(winpath "$report"),txt" || rc=$?
  tr -d '\r' < "$report"
  rm -f "$report"
  exit "$rc"
fi
exec "$wine" "$@"
