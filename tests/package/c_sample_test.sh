#!/usr/bin/env bash
# The C sample against the simulators (run under with_simulators.sh): its built-in refund, a
# swiped sale, a declined sale and an error result, each with the exit status and the outcome
# line the sample gives. Usage: c_sample_test.sh SAMPLE
set -uo pipefail
sample=$1

credentials="<ZTCLIENTID>client</ZTCLIENTID><ZTKEY>key</ZTKEY><ZTUSER>user</ZTUSER><ZTPASS>pass</ZTPASS>"
sale() {  # amount
  echo "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>SALE</TRANSTYPE><CONNECTTO>127.0.0.1</CONNECTTO>$credentials<AMOUNT>$1</AMOUNT><URL>2</URL>"
}

failures=0
check() {  # why expected-status expected-last-line [parameters]
  local why=$1 status=$2 line=$3
  shift 3
  local out code
  out=$("$sample" "$@" 2>&1)
  code=$?
  if [ "$code" != "$status" ] || [ "$(tail -n 1 <<<"$out")" != "$line" ]; then
    echo "FAILED: $why: expected status $status and '$line', got status $code:"
    echo "$out"
    failures=$((failures + 1))
  else
    echo "ok: $why: $line"
  fi
}

check "the README's refund" 0 "approved 12.50"
check "swiped sale" 0 "approved 23.40" "$(sale 23.40)"
check "declined sale (amount .01)" 1 "not approved: DECLINED" "$(sale 23.01)"
check "error result" 2 "error 739: INVALID URL" \
  "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>REFUND</TRANSTYPE>$credentials<AMOUNT>5.00</AMOUNT><URL>no.such.host</URL>"
[ "$failures" = 0 ]
