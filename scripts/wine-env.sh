# Sourced by the scripts that run the Windows programs: sets WINE to wine64 (and WINESERVER to
# its server, which `$WINESERVER -p` keeps running between programs) and makes it quiet, with a
# wine prefix created without questions (no Mono or Gecko offers: nothing here needs them) on
# first use, and wine_stop, which stops the prefix's wine server and removes a temporary prefix.
#
# The prefix: $ZTINGENICO_WINE_PREFIX when set; in CI (CI=true) a new one in a temporary folder
# on every run, so a step that only works once a prefix exists can never pass CI; otherwise
# one kept beside the Windows dependency cache.
WINE=$(command -v wine64 || echo /usr/lib/wine/wine64)
WINESERVER=$(command -v wineserver64 || command -v wineserver || echo /usr/lib/wine/wineserver64)
ZT_WINE_TEMP=""
if [ -n "${ZTINGENICO_WINE_PREFIX:-}" ]; then
  WINEPREFIX=$ZTINGENICO_WINE_PREFIX
elif [ "${CI:-}" = true ]; then
  ZT_WINE_TEMP=$(mktemp -d "${TMPDIR:-/tmp}/ztingenico-wine.XXXXXX")
  WINEPREFIX=$ZT_WINE_TEMP/wine
else
  WINEPREFIX="${ZTINGENICO_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ztingenico-windows}/wine"
fi
export WINEPREFIX WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

wine_stop() {
  "$WINESERVER" -k 2>/dev/null || true
  if [ -n "$ZT_WINE_TEMP" ]; then
    "$WINESERVER" -w 2>/dev/null || true
    rm -rf "$ZT_WINE_TEMP"
  fi
}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== windows: creating the wine prefix $WINEPREFIX"
  zt_wine_started=$SECONDS
  zt_wine_log=$(mktemp)
  zt_wine_status=0
  "$WINE" wineboot --init >"$zt_wine_log" 2>&1 || zt_wine_status=$?
  # wineboot leaves its wine server running for a few seconds after it returns, and that server
  # writes the registry files as it ends; a script that started a server of its own with `-p`
  # meanwhile would find this one there. Wait for it to end.
  "$WINESERVER" -w || true
  if [ "$zt_wine_status" != 0 ] || [ ! -f "$WINEPREFIX/system.reg" ]; then
    tail -n 20 "$zt_wine_log" >&2
    echo "wine-env: \"wineboot --init\" failed with exit status $zt_wine_status" \
      "(prefix $WINEPREFIX)" >&2
    rm -f "$zt_wine_log"
    [ -z "$ZT_WINE_TEMP" ] || rm -rf "$ZT_WINE_TEMP"
    exit 1
  fi
  rm -f "$zt_wine_log"
  echo "   created in $((SECONDS - zt_wine_started)) s"
fi
