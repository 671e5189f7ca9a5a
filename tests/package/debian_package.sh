#!/usr/bin/env bash
# Builds the .deb as `cpack -G DEB` does in the build folder, into WORK_DIR, and checks it
# without installing it: the library, header, CMake package, pkg-config file and the three
# programs are in it; every shared library the packaged programs and library load belongs to a
# package the .deb depends on; the programs start from the unpacked tree.
#
#   debian_package.sh CPACK BUILD_DIR WORK_DIR
set -euo pipefail
cpack=$1 build=$2 work=$3

rm -rf "$work"
mkdir -p "$work"
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log"
deb=$(find "$work" -maxdepth 1 -name '*.deb' -print -quit)
[ -n "$deb" ] || { echo "FAILED: no .deb made"; cat "$work/cpack.log"; exit 1; }
echo "package: $(basename "$deb")"

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

contents=$(dpkg-deb -c "$deb")
for file in usr/bin/zt-host usr/bin/zt-pinpad-sim usr/bin/zt-gateway-sim usr/include/ztIngenico.h \
  'usr/lib/.*libztIngenico.so' 'usr/lib/.*pkgconfig/ztIngenico.pc' \
  'usr/lib/.*cmake/ztIngenico/ztIngenicoConfig.cmake' \
  'usr/lib/.*cmake/ztIngenico/ztIngenicoConfigVersion.cmake' \
  usr/share/doc/ztingenico/docs/results.md; do
  grep -q " \./$file\$" <<<"$contents" || fail "the package lacks $file"
done

# Dependencies: the package owning each library a packaged binary names (NEEDED) must be
# among Depends.
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
depends_names=" $(sed 's/ ([^)]*)//g; s/,/ /g' <<<"$depends") "
root=$work/root
dpkg-deb -x "$deb" "$root"
for binary in "$root"/usr/bin/* $(find "$root/usr/lib" -name 'libztIngenico.so*' -type f); do
  resolved=$(ldd "$binary")
  for needed in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    [[ "$needed" == ld-linux* ]] && continue  # the dynamic loader itself (libc6)
    path=$(sed -n "s|^[[:space:]]*$needed => \(/[^ ]*\) .*|\1|p" <<<"$resolved")
    [ -n "$path" ] || { fail "$(basename "$binary") needs $needed, not found here"; continue; }
    owner=""
    for candidate in "$path" "/usr$path" "${path#/usr}"; do
      owner=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1) && [ -n "$owner" ] && break
    done
    if [ -z "$owner" ]; then
      fail "$(basename "$binary") needs $needed ($path), which no installed package owns"
    elif [[ "$depends_names" != *" $owner "* ]]; then
      fail "$(basename "$binary") needs $needed from $owner, which the package does not depend on"
    fi
  done
done

# The programs run from the unpacked tree (--help needs no simulator or library).
for program in zt-host zt-pinpad-sim zt-gateway-sim; do
  "$root/usr/bin/$program" --help >/dev/null || fail "$program --help"
done

[ "$failures" = 0 ] && echo "ok: package contents, dependencies and programs"
[ "$failures" = 0 ]
