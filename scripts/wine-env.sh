# Sourced by the scripts that run the Windows programs: sets WINE to wine64 (and WINESERVER to
# its server, which `$WINESERVER -p` keeps running between programs) and makes it quiet,
# with its own prefix beside the Windows dependency cache, created without questions (no Mono
# or Gecko offers: nothing here needs them) on first use.
WINE=$(command -v wine64 || echo /usr/lib/wine/wine64)
WINESERVER=$(command -v wineserver64 || command -v wineserver || echo /usr/lib/wine/wineserver64)
export WINEPREFIX="${ZTINGENICO_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ztingenico-windows}/wine"
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== windows: creating the wine prefix $WINEPREFIX"
  "$WINE" wineboot --init >/dev/null 2>&1
fi
