#!/usr/bin/env bash
# The Windows stage of the test command: builds the Windows x64 DLL, zt-host.exe, the simulators
# and the test programs (scripts/build-windows.sh), then under wine64:
#   - runs the unit, flow and end-to-end test programs with the pauses scaled down, each judged
#     by its GoogleTest XML report (the report exists, no failures, no errors): a program that
#     crashes under wine can still exit 0;
#   - runs the C header test;
#   - drives the PIN pad simulator over the serial link: zt-host.exe reads a card and the
#     unit's identity through COM8, which wine maps to a pseudo-terminal that the simulator
#     (its build here, in build/) serves, so the Win32 serial port code runs too;
#   - scans what the tests left behind for card data in the clear;
# and checks ztIngenico.dll with objdump: it exports exactly the names of cmake/exports.txt, and
# the DLL and the programs import only Windows system DLLs.
#
#   scripts/test-windows.sh [--help]
#
# The wine prefix lives beside the dependency cache, or in CI (CI=true) in a temporary folder
# made afresh for the run (scripts/wine-env.sh).
. "$(dirname "${BASH_SOURCE[0]}")/strict.sh"

if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ZTINGENICO_WINDOWS_BUILD:-$ROOT/build-windows}"
started=$SECONDS

"$ROOT/scripts/build-windows.sh"

. "$ROOT/scripts/wine-env.sh"
# One wine server for the whole stage, rather than one starting and stopping per program; its
# own diagnostics (object dumps) are not the tests' output.
trap wine_stop EXIT
if ! "$WINESERVER" -p >/dev/null 2>&1; then
  # A server of an earlier program still runs for this prefix; the stage's programs use it.
  echo "   a wine server already runs for $WINEPREFIX; using it"
fi
export ZTINGENICO_PAUSE_SCALE=${ZTINGENICO_PAUSE_SCALE:-0.01}

failed=0
fail() { echo "FAILED: $*" >&2; failed=1; }

# --- test programs -----------------------------------------------------------------------------
REPORTS="$BUILD/test-reports"
rm -rf "$REPORTS" "$BUILD/test-artifacts"
mkdir -p "$REPORTS"

# Value of attribute $2 of the first <testsuites> element of report $1.
report_count() { sed -n "s/.*<testsuites [^>]*$2=\"\([0-9]*\)\".*/\1/p" "$1" | head -n 1; }

run_gtest() {  # program
  local name=$1 report="$REPORTS/$1.xml" log="$REPORTS/$1.log" t=$SECONDS status=0
  echo "== windows: $name"
  (cd "$BUILD" && timeout 1800 "$WINE" "tests/$name.exe" \
    --gtest_output="xml:test-reports/$name.xml") >"$log" 2>&1 || status=$?
  if [ ! -s "$report" ]; then
    tail -n 40 "$log" >&2
    fail "$name wrote no report (exit status $status)"
    return
  fi
  local tests failures errors skipped
  tests=$(report_count "$report" tests)
  failures=$(report_count "$report" failures)
  errors=$(report_count "$report" errors)
  skipped=$(grep -c 'result="skipped"' "$report" || true)
  echo "   $tests tests, $failures failures, $errors errors, $skipped skipped" \
    "($((SECONDS - t)) s; exit status $status)"
  if [ "${tests:-0}" -eq 0 ] || [ "$failures" != 0 ] || [ "$errors" != 0 ] || [ "$status" != 0 ]
  then
    grep -E '^\[  FAILED|Failure|Unhandled' "$log" | head -n 40 >&2 || true
    fail "$name (log: $log)"
  fi
}

run_gtest unit_tests
run_gtest flow_tests
run_gtest e2e_tests

echo "== windows: C header test"
# The test program finds ztIngenico.dll in the current folder.
out=$(cd "$BUILD" && "$WINE" tests/c_header_test.exe 2>&1 | tr -d '\r') ||
  fail "c_header_test exited with an error"
echo "$out" | sed 's/^/   /'
[ "$(echo "$out" | grep -c -- '-> <RESULT>ERROR</RESULT>')" = 2 ] ||
  fail "c_header_test did not print both results"

echo "== windows: serial link (COM8: a pseudo-terminal of the PIN pad simulator)"
LINUX_BUILD="${ZTINGENICO_LINUX_BUILD:-$ROOT/build}"
cmake -S "$ROOT" -B "$LINUX_BUILD" -G Ninja >/dev/null
cmake --build "$LINUX_BUILD" --target zt-pinpad-sim >/dev/null
COM8="$WINEPREFIX/dosdevices/com8"
"$LINUX_BUILD/tools/pinpad-sim/zt-pinpad-sim" --pty --scenario visa-swipe \
  >"$REPORTS/pinpad-pty.out" 2>"$REPORTS/pinpad-pty.log" &
pinpad=$!
trap 'kill "$pinpad" 2>/dev/null; rm -f "$COM8"; wine_stop' EXIT
pty=""
for _ in $(seq 1 50); do
  pty=$(sed -n 's/^pty: //p' "$REPORTS/pinpad-pty.out" 2>/dev/null || true)
  [ -n "$pty" ] && break
  sleep 0.1
done
if [ -z "$pty" ]; then
  fail "the PIN pad simulator served no pseudo-terminal: $(cat "$REPORTS/pinpad-pty.log")"
else
  ln -sfn "$pty" "$COM8"
  # The tracks hold the test card's number: checked here, not printed.
  status=0
  out=$(cd "$BUILD" && ZTINGENICO_CARDREAD_PORT=COM8 timeout 300 "$WINE" \
    tools/zthost/zt-host.exe cardread --library ztIngenico.dll 2>&1 | tr -d '\r') || status=$?
  if [[ "$out" =~ ^%B[0-9]+\^.*\|\;?[0-9]+=[0-9]+ ]]; then
    echo "   card read through COM8: tracks returned"
  else
    fail "card read through COM8 (exit status $status): ${out:0:200}"
  fi
  status=0
  out=$(cd "$BUILD" && timeout 300 "$WINE" tools/zthost/zt-host.exe custom 'GETINFO|COM8' \
    --library ztIngenico.dll 2>&1 | tr -d '\r') || status=$?
  if [[ "$out" == "<RESULT>SUCCESS</RESULT><UNITDATA>"* ]]; then
    echo "   GETINFO through COM8: ${out:0:100}..."
  else
    fail "GETINFO through COM8 (exit status $status): ${out:0:200}"
  fi
fi
{ kill "$pinpad" && wait "$pinpad"; } 2>/dev/null || true
rm -f "$COM8"
trap wine_stop EXIT

echo "== windows: card data left by the tests"
out=$(cd "$BUILD" && "$WINE" tests/card_data_scan.exe test-artifacts 2>&1 | tr -d '\r') ||
  fail "card data scan: $out"
echo "   $out" | tail -n 1
echo "$out" | grep -q ' 0 findings$' || fail "card data scan did not finish"

# --- the DLL's exports and imports ----------------------------------------------------------
echo "== windows: exports and imports"
OBJDUMP=x86_64-w64-mingw32-objdump
CXXFILT=x86_64-w64-mingw32-c++filt
command -v "$CXXFILT" >/dev/null || CXXFILT=c++filt
DLL="$BUILD/ztIngenico.dll"
expected=$(grep -v '^#' "$ROOT/cmake/exports.txt" | grep . |
  sed 's/std::string/std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >/g' |
  sort)
exported=$("$OBJDUMP" -p "$DLL" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/ s/^\s*\[ *[0-9]*\] //p' | "$CXXFILT" | sort)
if [ "$exported" = "$expected" ]; then
  echo "   ztIngenico.dll exports exactly the $(echo "$expected" | wc -l) names of cmake/exports.txt"
else
  diff <(echo "$expected") <(echo "$exported") | sed 's/^</   missing: /; s/^>/   extra:   /' |
    grep -E 'missing|extra' >&2 || true
  fail "ztIngenico.dll does not export exactly cmake/exports.txt"
fi
# Windows' own DLLs these programs may import; anything else would have to travel with them.
SYSTEM_DLLS="kernel32.dll msvcrt.dll advapi32.dll bcrypt.dll crypt32.dll ole32.dll ws2_32.dll
  secur32.dll user32.dll"
for program in ztIngenico.dll tools/zthost/zt-host.exe tools/pinpad-sim/zt-pinpad-sim.exe \
  tools/gateway-sim/zt-gateway-sim.exe; do
  imports=$("$OBJDUMP" -p "$BUILD/$program" | awk '/DLL Name:/ {print tolower($3)}' | sort -u)
  for dll in $imports; do
    case " $(echo $SYSTEM_DLLS) " in
      *" $dll "*) ;;
      *) fail "$program imports $dll, which is not a Windows system DLL" ;;
    esac
  done
  echo "   $program imports $(echo $imports)"
done
# Hardening: ASLR (with high entropy) and DEP flags, and the stack protector inside each image.
for program in ztIngenico.dll tools/zthost/zt-host.exe tools/pinpad-sim/zt-pinpad-sim.exe \
  tools/gateway-sim/zt-gateway-sim.exe; do
  header=$("$OBJDUMP" -p "$BUILD/$program")
  symbols=$("$OBJDUMP" -t "$BUILD/$program")
  for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
    grep -qw "$flag" <<<"$header" || fail "$program: DllCharacteristics without $flag"
  done
  for symbol in __stack_chk_fail __stack_chk_guard; do
    grep -q "$symbol" <<<"$symbols" || fail "$program: no $symbol (stack protector)"
  done
  echo "   $program: DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT, stack protector"
done

echo "== windows: stage took $((SECONDS - started)) s"
if [ "$failed" != 0 ]; then
  echo "The Windows stage failed." >&2
  exit 1
fi
echo "Windows stage passed."
