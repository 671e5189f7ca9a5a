#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs the whole suite three times —
# a normal build, an AddressSanitizer+UndefinedBehaviorSanitizer build and a ThreadSanitizer
# build — then runs each fuzz target briefly. After the normal build's tests the short floor bench
# prints each call's time against its floor (a ratio above target is a warning, not a failure).
# The last stage is the Windows one (the DLL and the test programs cross-built, run under
# wine64: scripts/test-windows.sh). Any failure stops the run with a non-zero status.
#
#   scripts/test.sh               everything
#   scripts/test.sh --quick       the normal build only
#   scripts/test.sh --no-windows  everything but the Windows stage
. "$(dirname "${BASH_SOURCE[0]}")/strict.sh"
cd "$(dirname "$0")/.."

quick=0
windows=1
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    --no-windows) windows=0 ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh
jobs=$(nproc)
export ZTINGENICO_PAUSE_SCALE=${ZTINGENICO_PAUSE_SCALE:-0.01}

run_suite() {  # build-dir, cmake options... (a preset of CMakePresets.json)
  local dir=$1; shift
  echo "== $dir: configure and build"
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "== $dir: tests"
  rm -rf "$dir/test-artifacts"
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 600
  echo "== $dir: card data left by the tests"
  "$dir/tests/card_data_scan" "$dir/test-artifacts"
}

run_suite build --preset dev
[ "$quick" = 1 ] && exit 0
echo "== build: floor bench, short (a ratio above its target is a warning)" && build/bench/floor_bench --short

run_suite build-asan --preset asan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
  run_suite build-tsan --preset tsan

if [ -f tests/fuzz/CMakeLists.txt ]; then
  echo "== fuzz targets (clang, libFuzzer)"
  cmake -S . -B build-fuzz --preset fuzz >/dev/null
  cmake --build build-fuzz -j"$jobs"
  corpus=$(mktemp -d)
  trap 'rm -rf "$corpus"' EXIT
  for f in build-fuzz/tests/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    mkdir -p "$corpus/$name"
    if [ -d "tests/fuzz/seeds/$name" ]; then cp tests/fuzz/seeds/"$name"/* "$corpus/$name/"; fi
    echo "-- $name"
    "$f" -max_total_time="${FUZZ_SECONDS:-20}" -rss_limit_mb=2048 -print_final_stats=0 \
      "$corpus/$name" 2>&1 | tail -n 1
  done
fi

# Windows stage: the same suites against the Windows build, under wine64.
if [ "$windows" = 1 ]; then
  scripts/test-windows.sh
fi
echo "All test stages passed."
