#!/usr/bin/env bash
# Demo: four card sales through the ztIngenico library, against the bundled PIN pad simulator
# and gateway simulator; no PIN pad and no gateway account needed.
#
#   scripts/demo.sh [--windows] [--gateway-port N] [--pinpad-port N] [--help]
#
# Installs the Debian packages the build needs (scripts/install-deps.sh), builds the library,
# zt-host and both simulators into build/, starts the gateway simulator on its default port
# (60214, the library's local endpoint, URL code 2) and the PIN pad simulator on its default
# port (12000), then runs through zt-host:
#   1. a swiped Visa sale with a receipt (built-in scenario visa-swipe), printing the result and
#      the receipt;
#   2. a keyed sale with the ZIP code typed on the PIN pad (built-in scenario keyed);
#   3. a debit sale with PIN entry (built-in scenario debit-swipe);
#   4. a contact chip sale: the EMV dialogue with the card, the gateway's authorisation and the
#      final EMV data sent back to the gateway (built-in scenario chip);
# and stops both simulators. The trace and receipts go to build/demo/Logs and build/demo/Receipts.
# ZTINGENICO_DEMO_BUILD names another build folder than build/. ZTINGENICO_DEMO_WEB=PORT also
# serves the PIN pad's web page on http://127.0.0.1:PORT/, a live view of each sale.
#
# --windows runs the same sales through the Windows build, zt-host.exe and ztIngenico.dll under
# wine64 (cross-built by scripts/build-windows.sh), against the same simulators here.
# --gateway-port and --pinpad-port move the simulators off their default ports; the library then
# finds them through ZTINGENICO_LOCAL_URL and ZTINGENICO_TERMINAL_PORT.
. "$(dirname "${BASH_SOURCE[0]}")/strict.sh"

GATEWAY_PORT=60214
PINPAD_PORT=12000
windows=0
while [ $# -gt 0 ]; do
  case "$1" in
    --windows) windows=1 ;;
    --gateway-port) GATEWAY_PORT=${2:?--gateway-port needs a port}; shift ;;
    --pinpad-port) PINPAD_PORT=${2:?--pinpad-port needs a port}; shift ;;
    -h|--help) sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo: unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ZTINGENICO_DEMO_BUILD:-$ROOT/build}"
WEB_PORT="${ZTINGENICO_DEMO_WEB:-}"

# Demo credentials: the simulator accepts any; a real deployment gets its own from the gateway.
CREDENTIALS="<ZTCLIENTID>demo-client</ZTCLIENTID><ZTKEY>demo-key</ZTKEY>"
CREDENTIALS+="<ZTUSER>demo-user</ZTUSER><ZTPASS>demo-pass</ZTPASS>"

"$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja >/dev/null
GATEWAY_SIM="$BUILD/tools/gateway-sim/zt-gateway-sim"
PINPAD_SIM="$BUILD/tools/pinpad-sim/zt-pinpad-sim"
if [ "$windows" = 1 ]; then
  cmake --build "$BUILD" -j2 --target zt-gateway-sim zt-pinpad-sim
  "$ROOT/scripts/build-windows.sh" ztIngenico zt-host
  WINDOWS_BUILD="${ZTINGENICO_WINDOWS_BUILD:-$ROOT/build-windows}"
  . "$ROOT/scripts/wine-env.sh"
  ZTHOST=("$WINE" "$WINDOWS_BUILD/tools/zthost/zt-host.exe")
  LIBRARY="$WINDOWS_BUILD/ztIngenico.dll"
else
  cmake --build "$BUILD" -j2 --target ztIngenico zt-host zt-gateway-sim zt-pinpad-sim
  ZTHOST=("$BUILD/tools/zthost/zt-host")
  LIBRARY="$BUILD/libztIngenico.so"
fi
if [ "$GATEWAY_PORT" != 60214 ]; then
  export ZTINGENICO_LOCAL_URL="http://127.0.0.1:$GATEWAY_PORT/API/ztapi.aspx"
fi
if [ "$PINPAD_PORT" != 12000 ]; then
  export ZTINGENICO_TERMINAL_PORT="$PINPAD_PORT"
fi

port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

for port in "$GATEWAY_PORT" "$PINPAD_PORT"; do
  if port_answers "$port"; then
    echo "demo: port $port is already in use; stop whatever listens there first" >&2
    exit 1
  fi
done

DEMO_DIR="$BUILD/demo"
rm -rf "$DEMO_DIR"
mkdir -p "$DEMO_DIR/Logs" "$DEMO_DIR/Receipts"
cd "$DEMO_DIR"

GATEWAY_PID=""
PINPAD_PID=""
stop_pinpad() {
  if [ -n "$PINPAD_PID" ]; then
    kill "$PINPAD_PID" 2>/dev/null && wait "$PINPAD_PID" 2>/dev/null
    PINPAD_PID=""
  fi
  return 0
}
stop_all() {
  stop_pinpad
  if [ -n "$GATEWAY_PID" ]; then
    kill "$GATEWAY_PID" 2>/dev/null && wait "$GATEWAY_PID" 2>/dev/null
  fi
  if [ "$windows" = 1 ]; then wine_stop; fi
  return 0
}
trap stop_all EXIT

wait_for() {  # port pid log
  for _ in $(seq 1 100); do
    port_answers "$1" && return 0
    if ! kill -0 "$2" 2>/dev/null; then
      echo "demo: a simulator did not start:" >&2
      cat "$3" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "demo: nothing answers on port $1" >&2
  exit 1
}

"$GATEWAY_SIM" --port "$GATEWAY_PORT" --journal "$DEMO_DIR/gateway-journal.jsonl" \
  >"$DEMO_DIR/gateway-sim.log" 2>&1 &
GATEWAY_PID=$!
wait_for "$GATEWAY_PORT" "$GATEWAY_PID" "$DEMO_DIR/gateway-sim.log"

# One PIN pad simulator per sale, each with the card its scenario names.
start_pinpad() {
  "$PINPAD_SIM" --port "$PINPAD_PORT" --scenario "$1" ${WEB_PORT:+--web "$WEB_PORT"} \
    --journal "$DEMO_DIR/pinpad-journal.jsonl" >>"$DEMO_DIR/pinpad-sim.log" 2>&1 &
  PINPAD_PID=$!
  wait_for "$PINPAD_PORT" "$PINPAD_PID" "$DEMO_DIR/pinpad-sim.log"
}

sale() {  # title scenario amount extra-keys
  local params="<ZTTYPE>XML</ZTTYPE><TRANSTYPE>SALE</TRANSTYPE><CONNECTTO>127.0.0.1</CONNECTTO>"
  params+="$CREDENTIALS<AMOUNT>$3</AMOUNT><URL>2</URL><RECEIPT>1</RECEIPT>$4"
  echo
  echo "== $1 ($2, $3)"
  start_pinpad "$2"
  # Windows programs end their lines with CR LF; the results print the same either way.
  "${ZTHOST[@]}" ondemand --library "$LIBRARY" "$params" | tr -d '\r'
  stop_pinpad
}

sale "Swiped Visa sale" visa-swipe 12.50 "<INVOICE>DEMO-1</INVOICE>"
echo
echo "-- receipt"
cat "$DEMO_DIR"/Receipts/*

sale "Keyed sale with ZIP" keyed 23.40 "<ALLOWZIP>1</ALLOWZIP><INVOICE>DEMO-2</INVOICE>"
sale "Debit sale with PIN" debit-swipe 8.75 "<ISDEBIT>1</ISDEBIT><INVOICE>DEMO-3</INVOICE>"
sale "Contact chip sale" chip 31.20 "<INVOICE>DEMO-4</INVOICE>"

echo
echo "Trace: $DEMO_DIR/Logs   Receipts: $DEMO_DIR/Receipts"
echo "Simulator journals (card data masked): $DEMO_DIR/*-journal.jsonl"
