#!/usr/bin/env bash
# Runs a command against the bundled simulators, each on a free port, so that several test runs
# can share the machine:
#   - the gateway simulator (HTTP);
#   - the PIN pad simulator over TCP with a swiped Visa card (scenario visa-swipe);
#   - a second PIN pad simulator on a pseudo-terminal, for the bare card read (serial only).
# The command runs in LOGDIR with ZTINGENICO_LOCAL_URL, ZTINGENICO_TERMINAL_PORT and
# ZTINGENICO_CARDREAD_PORT pointing at them; the simulators' output goes to LOGDIR too.
#
#   with_simulators.sh GATEWAY_SIM PINPAD_SIM LOGDIR COMMAND [ARGS...]
#
# Exits with the command's status, or 3 when a simulator does not start.
set -euo pipefail

if [ $# -lt 4 ]; then
  sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
gateway_sim=$1 pinpad_sim=$2 logdir=$3
shift 3

mkdir -p "$logdir"
cd "$logdir"

pids=()
stop() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop EXIT

# Starts a simulator with its output in NAME.out and NAME.log and waits until its first stdout
# line matching PATTERN (a sed -n expression) appears; puts what the expression prints in
# $started.
started=""
start() {  # name pattern program args...
  local name=$1 pattern=$2
  shift 2
  "$@" >"$name.out" 2>"$name.log" &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 1 200); do
    local found
    found=$(sed -n "$pattern" "$name.out")
    if [ -n "$found" ]; then
      started=$found
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.05
  done
  echo "with_simulators: $name did not start:" >&2
  cat "$name.out" "$name.log" >&2
  exit 3
}

start gateway 's/^zt-gateway-sim: listening on \(http:[^ ]*\).*/\1/p' \
  "$gateway_sim" --port 0 --journal gateway-journal.jsonl
export ZTINGENICO_LOCAL_URL=$started
start pinpad 's/^listening: .*:\([0-9][0-9]*\)$/\1/p' "$pinpad_sim" --port 0 --scenario visa-swipe
export ZTINGENICO_TERMINAL_PORT=$started
start cardread 's/^pty: //p' "$pinpad_sim" --pty --scenario visa-swipe
export ZTINGENICO_CARDREAD_PORT=$started

status=0
"$@" || status=$?
exit "$status"
