#!/usr/bin/env bash
# Demo: a refund and its void through the ztIngenico library, against the bundled gateway
# simulator, no PIN pad and no gateway account needed.
#
#   scripts/demo.sh [--help]
#
# Installs the Debian packages the build needs (scripts/install-deps.sh), builds the library,
# zt-host and zt-gateway-sim into build/, starts the simulator on its default port (60214, the
# library's local endpoint, URL code 2), runs a REFUND of 12.50 and then a VOID of it through
# zt-host, prints both results and stops the simulator. The library's trace goes to
# build/demo/Logs (receipts, to build/demo/Receipts, come with card-present transactions).
# ZTINGENICO_DEMO_BUILD names another build folder than build/.
set -euo pipefail

if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ZTINGENICO_DEMO_BUILD:-$ROOT/build}"
SIM_PORT=60214

# Demo credentials: the simulator accepts any; a real deployment gets its own from the gateway.
CLIENT_ID="demo-client"
KEY="demo-key"
USER_NAME="demo-user"
PASSWORD="demo-pass"
CONNECT_TO="127.0.0.1"   # the PIN pad address; card-not-present transactions never use it

"$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" -j2 --target ztIngenico zt-host zt-gateway-sim

ZTHOST="$BUILD/tools/zthost/zt-host"
SIM="$BUILD/tools/gateway-sim/zt-gateway-sim"
LIBRARY="$BUILD/libztIngenico.so"

port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$SIM_PORT") 2>/dev/null; }

if port_answers; then
  echo "demo: port $SIM_PORT is already in use; stop whatever listens there first" >&2
  exit 1
fi

DEMO_DIR="$BUILD/demo"
mkdir -p "$DEMO_DIR/Logs" "$DEMO_DIR/Receipts"
cd "$DEMO_DIR"

# Answers at once, whatever the amount.
echo '{"slowReplyMs": 0}' >"$DEMO_DIR/gateway-scenario.json"
"$SIM" --port "$SIM_PORT" --scenario "$DEMO_DIR/gateway-scenario.json" \
  >"$DEMO_DIR/gateway-sim.log" 2>&1 &
SIM_PID=$!
trap 'kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
  port_answers && break
  if ! kill -0 "$SIM_PID" 2>/dev/null; then
    echo "demo: the gateway simulator did not start:" >&2
    cat "$DEMO_DIR/gateway-sim.log" >&2
    exit 1
  fi
  sleep 0.1
done
port_answers || { echo "demo: the gateway simulator does not answer on port $SIM_PORT" >&2; exit 1; }

# The refund in the tag format, endpoint code 2 (the local gateway).
REFUND="<ZTTYPE>XML</ZTTYPE><TRANSTYPE>REFUND</TRANSTYPE><AMOUNT>12.50</AMOUNT><URL>2</URL>"
REFUND+="<ZTCLIENTID>$CLIENT_ID</ZTCLIENTID><ZTKEY>$KEY</ZTKEY><ZTUSER>$USER_NAME</ZTUSER>"
REFUND+="<ZTPASS>$PASSWORD</ZTPASS><INVOICE>DEMO-1</INVOICE>"
echo "== REFUND 12.50"
REFUND_RESULT="$("$ZTHOST" ondemand "$REFUND" --library "$LIBRARY")"
echo "$REFUND_RESULT"

UNIQUE_ID="$(printf '%s' "$REFUND_RESULT" | sed -n 's/.*<ZTUNIQUEID>\([^<]*\)<\/ZTUNIQUEID>.*/\1/p')"
if [ -z "$UNIQUE_ID" ]; then
  echo "demo: the refund's reply carries no ZTUNIQUEID" >&2
  exit 1
fi

# The void in the positional format: type, PIN pad, client id, key, user, password, amount,
# URL code, time-out in seconds, then the unique id to void and the invoice.
VOID="VOID|$CONNECT_TO|$CLIENT_ID|$KEY|$USER_NAME|$PASSWORD|12.50|2|30|$UNIQUE_ID|DEMO-1"
echo
echo "== VOID of $UNIQUE_ID"
"$ZTHOST" ondemand "$VOID" --library "$LIBRARY"

echo
echo "The library's trace: $DEMO_DIR/Logs"
