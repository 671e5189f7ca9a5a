#!/usr/bin/env bash
# The programs' command lines, run under with_simulators.sh (whose simulators hold the ports
# that a second copy must be refused):
#   - --version of each program names the project's version; --help lists the exit statuses;
#   - "--name=value" and "--name value" are the same option;
#   - a simulator on a port another one listens on exits 1 (cpp-httplib's SO_REUSEPORT would
#     have let it share the port); a bad command line exits 2;
#   - zt-host --exit-by-outcome exits 0 approved, 1 declined, 2 error result.
# Usage: command_lines.sh VERSION ZT_HOST LIBRARY GATEWAY_SIM PINPAD_SIM
set -uo pipefail
version=$1 zthost=$2 library=$3 gateway_sim=$4 pinpad_sim=$5

failures=0
expect() {  # why expected-status command...
  local why=$1 status=$2
  shift 2
  local code=0
  "$@" >out.txt 2>&1 </dev/null || code=$?
  if [ "$code" != "$status" ]; then
    echo "FAILED: $why: expected exit $status, got $code:"
    cat out.txt
    failures=$((failures + 1))
  else
    echo "ok: $why (exit $code)"
  fi
}
expect_output() {  # why text: out.txt of the last expect holds text
  if ! grep -qF -- "$2" out.txt; then
    echo "FAILED: $1: no '$2' in:"
    cat out.txt
    failures=$((failures + 1))
  fi
}

for program in "$zthost" "$gateway_sim" "$pinpad_sim"; do
  name=$(basename "$program")
  expect "$name --version" 0 "$program" --version
  [ "$(cat out.txt)" = "$name $version" ] || {
    echo "FAILED: $name --version printed '$(cat out.txt)', not '$name $version'"
    failures=$((failures + 1))
  }
  expect "$name --help" 0 "$program" --help
  expect_output "$name --help lists the exit statuses" "Exit status"
  expect "$name with an unknown option" 2 "$program" --no-such-option
done

# Ports the simulators of with_simulators.sh listen on.
gateway_port=${ZTINGENICO_LOCAL_URL#http://127.0.0.1:}
gateway_port=${gateway_port%%/*}
pinpad_port=$ZTINGENICO_TERMINAL_PORT

expect "second gateway simulator on a taken port (--port N)" 1 \
  "$gateway_sim" --port "$gateway_port"
expect_output "the refusal says why" "zt-gateway-sim:"
expect "second gateway simulator on a taken port (--port=N)" 1 \
  "$gateway_sim" "--port=$gateway_port"
expect "gateway simulator with HTTPS on a taken port" 1 \
  "$gateway_sim" --port=0 "--tls-port=$gateway_port" --ca-dir=ca
expect "second PIN pad simulator on a taken port" 1 "$pinpad_sim" "--port=$pinpad_port"
expect "PIN pad simulator's page on a taken port" 1 \
  "$pinpad_sim" --port=0 "--web=$gateway_port"
expect "a port that is no port" 2 "$pinpad_sim" --port=12x

# "--port=0" starts as "--port 0" does: on a free port, until stopped.
for program in "$gateway_sim" "$pinpad_sim"; do
  name=$(basename "$program")
  started=$name-started.txt
  "$program" --port=0 >"$started" 2>/dev/null &
  pid=$!
  for _ in $(seq 1 200); do
    grep -q "listening.*:[1-9][0-9]*" "$started" 2>/dev/null && break
    sleep 0.05
  done
  if grep -q "listening.*:[1-9][0-9]*" "$started"; then
    echo "ok: $name --port=0: $(head -n 1 "$started")"
  else
    echo "FAILED: $name --port=0 did not start: $(cat "$started")"
    failures=$((failures + 1))
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
done

credentials="<ZTCLIENTID>c</ZTCLIENTID><ZTKEY>k</ZTKEY><ZTUSER>u</ZTUSER><ZTPASS>p</ZTPASS>"
refund() {  # amount [format]
  echo "<ZTTYPE>${2:-XML}</ZTTYPE><TRANSTYPE>REFUND</TRANSTYPE>$credentials<AMOUNT>$1</AMOUNT><URL>2</URL>"
}
sale() {  # amount
  echo "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>SALE</TRANSTYPE><CONNECTTO>127.0.0.1</CONNECTTO>$credentials<AMOUNT>$1</AMOUNT><URL>2</URL>"
}
expect "zt-host: a result, whatever it says, exits 0 by default" 0 \
  "$zthost" ondemand "$(sale 4.01)" --library "$library"
expect_output "declined" "DECLINED"
expect "zt-host --exit-by-outcome: approved refund" 0 \
  "$zthost" ondemand "$(refund 4.00)" "--library=$library" --exit-by-outcome
expect "zt-host --exit-by-outcome: approved VAZI refund" 0 \
  "$zthost" ondemand "$(refund 4.00 VAZI)" "--library=$library" --exit-by-outcome
expect_output "VAZI lines" "e_status=approved"
expect "zt-host --exit-by-outcome: declined swiped sale" 1 \
  "$zthost" --exit-by-outcome ondemand "$(sale 4.01)" --library "$library"
expect "zt-host --exit-by-outcome: error result" 2 \
  "$zthost" --exit-by-outcome ondemand "VOID|COM9|c|k|u|p|1.00|2|30||" --library "$library"
expect_output "the error result" "<ERRORCODE>739</ERRORCODE>"
expect "zt-host --exit-by-outcome: library not found" 2 \
  "$zthost" --exit-by-outcome ondemand "$(refund 4.00)" --library=no-such-library.so

[ "$failures" = 0 ]
