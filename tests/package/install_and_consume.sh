#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as a POS developer would: builds the C
# sample twice against the installed library, once with find_package(ztIngenico) and once with
# pkg-config, and runs both (a refund) and the installed zt-host against the installed
# simulators.
#
#   install_and_consume.sh BUILD_DIR SOURCE_DIR WORK_DIR LOG_DIR C_COMPILER
#
# WORK_DIR gets the prefix and the builds, LOG_DIR what the simulators and programs print.
set -euo pipefail
build=$1 source=$2 work=$3 logdir=$4 cc=$5

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

# No path into the build or source tree may reach the installed package files.
if grep -rl -e "$build" -e "$source" "$prefix"/lib*/cmake "$prefix"/lib*/pkgconfig; then
  echo "FAILED: the installed package files above name the build or source tree" >&2
  exit 1
fi

libdir=$(dirname "$(find "$prefix" -name libztIngenico.so -print -quit)")
echo "installed library folder: $libdir"

# 1. CMake: find_package through CMAKE_PREFIX_PATH, as a consumer project does.
cmake -S "$source/samples/c" -B "$work/with-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_BUILD_TYPE=Release >"$work/with-cmake.log"
cmake --build "$work/with-cmake" >>"$work/with-cmake.log"

# 2. pkg-config, the one-line build of the sample's header comment.
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046  # the flags are meant to split
"$cc" "$source/samples/c/sample.c" $(pkg-config --cflags --libs ztIngenico) \
  -o "$work/with-pkg-config"

# Both must run against the installed library, not the build tree's.
for consumer in "$work/with-cmake/sample" "$work/with-pkg-config"; do
  loaded=$(LD_LIBRARY_PATH=$libdir ldd "$consumer" | sed -n 's/.*libztIngenico\.so\.[0-9]* => \([^ ]*\).*/\1/p')
  if [ "$(realpath "$loaded")" != "$(realpath "$libdir/libztIngenico.so")" ]; then
    echo "FAILED: $consumer loads '$loaded'" >&2
    exit 1
  fi
done

# Against the installed simulators: each consumer runs its refund; zt-host, called with no
# library option and no ZTINGENICO_LIBRARY, must find the installed library by itself.
unset ZTINGENICO_LIBRARY
cat >"$work/consume.sh" <<SCRIPT
set -eu
trap 'echo "FAILED: \$step" >&2' ERR
step="find_package consumer: refund approved"
"$work/with-cmake/sample" | tail -n 1 | grep -qx "approved 12.50"
echo "ok: \$step"
step="pkg-config consumer: refund approved"
LD_LIBRARY_PATH="$libdir" "$work/with-pkg-config" | tail -n 1 | grep -qx "approved 12.50"
echo "ok: \$step"
step="installed zt-host: refund approved"
LD_DEBUG=files "$prefix/bin/zt-host" ondemand "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>REFUND</TRANSTYPE><AMOUNT>3.10</AMOUNT><URL>2</URL><ZTCLIENTID>c</ZTCLIENTID><ZTKEY>k</ZTKEY><ZTUSER>u</ZTUSER><ZTPASS>p</ZTPASS>" \
  2>zt-host-loader.txt | grep -q "<RESULT>APPROVAL</RESULT>.*<AMOUNT>3.10</AMOUNT>"
echo "ok: \$step"
step="installed zt-host loads the installed library"
grep "file=.*libztIngenico.so" zt-host-loader.txt | grep -q "file=$prefix/"
echo "ok: \$step"
SCRIPT
"$(dirname "$0")/with_simulators.sh" "$prefix/bin/zt-gateway-sim" "$prefix/bin/zt-pinpad-sim" \
  "$logdir" bash "$work/consume.sh"
