# Sourced first by every script here: stop at the first failing command, and say which command
# failed, where, and with what exit status before stopping (a bare `set -e` ends a script
# without a word). errtrace carries the report into functions and subshells.
set -Eeuo pipefail
trap 'zt_status=$?; echo "$(basename "$0"): line $LINENO: \"$BASH_COMMAND\" failed with exit status $zt_status" >&2' ERR
