#!/usr/bin/env bash
# Builds the .deb packages as `cpack -G DEB` does in the build folder, into WORK_DIR, and checks
# them as a Debian developer would:
#   1. three packages: libztingenico3 (the library, multiarch folder, SONAME), libztingenico-dev
#      (header, libztIngenico.so, CMake package, pkg-config file, docs) and ztingenico-tools
#      (the programs), each with its copyright file and changelog.gz;
#   2. the control data: a Maintainer with an address, ldconfig by trigger (no maintainer script
#      calls it), the library's shlibs; every shared library a packaged binary loads belongs to
#      a package its package depends on;
#   3. lintian reports no error;
#   4. the programs start from the unpacked tree;
#   5. as root, when none of the packages is installed yet: installs them, builds the C sample
#      against them with pkg-config and with find_package, runs both and the installed zt-host
#      against the installed simulators, then purges them and finds nothing of them left.
#
#   debian_package.sh CPACK BUILD_DIR WORK_DIR SOURCE_DIR C_COMPILER [LINTIAN]
set -euo pipefail
cpack=$1 build=$2 work=$3 source=$4 cc=$5 lintian=${6:-}
packages=(libztingenico3 libztingenico-dev ztingenico-tools)

rm -rf "$work"
mkdir -p "$work"
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log"

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

declare -A deb
for package in "${packages[@]}"; do
  deb[$package]=$(find "$work" -maxdepth 1 -name "${package}_*.deb" -print -quit)
  [ -n "${deb[$package]}" ] || { echo "FAILED: no $package .deb made"; cat "$work/cpack.log"; exit 1; }
  echo "package: $(basename "${deb[$package]}")"
done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
lib=usr/lib/$multiarch

# 1. Contents: what each package must hold, and what it must not.
has() {  # package regex...
  local package=$1 contents
  shift
  contents=$(dpkg-deb -c "${deb[$package]}")
  for file in "$@"; do
    grep -q " \./$file\( -> .*\)\?\$" <<<"$contents" || fail "$package lacks $file"
  done
}
lacks() {  # package regex...
  local package=$1 contents
  shift
  contents=$(dpkg-deb -c "${deb[$package]}")
  for file in "$@"; do
    ! grep -q " \./$file" <<<"$contents" || fail "$package holds $file"
  done
}
for package in "${packages[@]}"; do
  has "$package" "usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.gz"
done
has libztingenico3 "$lib/libztIngenico.so.3" "$lib/libztIngenico.so.3.2.0"
lacks libztingenico3 "$lib/libztIngenico.so " usr/include usr/bin "usr/lib/libztIngenico"
has libztingenico-dev usr/include/ztIngenico.h "$lib/libztIngenico.so" \
  "$lib/pkgconfig/ztIngenico.pc" "$lib/cmake/ztIngenico/ztIngenicoConfig.cmake" \
  "$lib/cmake/ztIngenico/ztIngenicoConfigVersion.cmake" usr/share/doc/ztingenico/docs/parameters.md
lacks libztingenico-dev usr/bin "$lib/libztIngenico.so.3.2.0"
has ztingenico-tools usr/bin/zt-host usr/bin/zt-pinpad-sim usr/bin/zt-gateway-sim
lacks ztingenico-tools usr/lib usr/include

# 2. Control data.
for package in "${packages[@]}"; do
  maintainer=$(dpkg-deb -f "${deb[$package]}" Maintainer)
  [[ "$maintainer" =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] || fail "$package: Maintainer '$maintainer'"
done
control=$work/control-runtime
dpkg-deb -e "${deb[libztingenico3]}" "$control"
grep -qx "activate-noawait ldconfig" "$control/triggers" 2>/dev/null ||
  fail "libztingenico3 does not activate the ldconfig trigger"
if [ -n "$(grep -l "^[^#]*ldconfig" "$control"/postinst "$control"/postrm "$control"/preinst \
  "$control"/prerm 2>/dev/null)" ]; then
  fail "a maintainer script of libztingenico3 calls ldconfig"
fi
grep -q "^libztIngenico 3 libztingenico3 (>= 3.2.0)" "$control/shlibs" 2>/dev/null ||
  fail "libztingenico3's shlibs: $(cat "$control/shlibs" 2>/dev/null)"
for package in libztingenico-dev ztingenico-tools; do
  grep -q "libztingenico3 (= 3.2.0)" <<<"$(dpkg-deb -f "${deb[$package]}" Depends)" ||
    fail "$package does not depend on libztingenico3 (= 3.2.0)"
done

# The package owning each library a packaged binary names (NEEDED) must be among the Depends of
# that binary's package.
for package in libztingenico3 ztingenico-tools; do
  depends=$(dpkg-deb -f "${deb[$package]}" Depends)
  echo "$package depends: $depends"
  depends_names=" $(sed 's/ ([^)]*)//g; s/,/ /g' <<<"$depends") "
  root=$work/root-$package
  dpkg-deb -x "${deb[$package]}" "$root"
  for binary in $(find "$root/usr" -type f \( -path '*/bin/*' -o -name 'libztIngenico.so*' \)); do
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
        fail "$(basename "$binary") needs $needed from $owner, which $package does not depend on"
      fi
    done
  done
done

# 3. lintian: errors fail the test; warnings are listed (docs/packages.md explains them).
if [ -n "$lintian" ]; then
  "$lintian" --no-tag-display-limit "${deb[@]}" >"$work/lintian.txt" 2>&1 || true
  cat "$work/lintian.txt"
  if grep -q "^E: " "$work/lintian.txt"; then fail "lintian reports errors"; fi
else
  echo "lintian not found: not run (scripts/install-deps.sh installs it)"
fi

# 4. The programs run from the unpacked tree (--help needs no simulator or library).
for program in zt-host zt-pinpad-sim zt-gateway-sim; do
  "$work/root-ztingenico-tools/usr/bin/$program" --help >/dev/null || fail "$program --help"
done

if [ "$failures" != 0 ]; then exit 1; fi
echo "ok: package contents, control data, dependencies, lintian and programs"

# 5. Install, consume, purge: needs root and must not touch packages someone installed.
if [ "$(id -u)" != 0 ]; then
  echo "not root: the packages are not installed (install, consume, purge not run)"
  exit 0
fi
# True when dpkg knows the package in any state but "not installed" (a purged one it forgets).
is_installed() {
  local status
  status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)
  [ -n "$status" ] && [[ "$status" != *not-installed* ]]
}
exec 9>/tmp/ztingenico-debian-package-test.lock
flock 9  # one run at a time on this machine
for package in "${packages[@]}"; do
  if is_installed "$package"; then
    echo "$package is installed already: install, consume, purge not run"
    exit 0
  fi
done

apt_options=(-y -q -o DPkg::Lock::Timeout=300 --no-install-recommends)
purge() {
  DEBIAN_FRONTEND=noninteractive apt-get purge "${apt_options[@]}" "${packages[@]}" \
    >"$work/purge.log" 2>&1
}
trap 'purge || true' EXIT
DEBIAN_FRONTEND=noninteractive apt-get install "${apt_options[@]}" \
  "${deb[libztingenico3]}" "${deb[libztingenico-dev]}" "${deb[ztingenico-tools]}" \
  >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install"; exit 1; }
echo "ok: installed"

# With a merged /usr, /lib is /usr/lib: the loader may name either.
installed_lib="\(/usr\)\?/lib/$multiarch/libztIngenico.so.3"
grep -q "libztIngenico.so.3 .*=> $installed_lib\$" <<<"$(ldconfig -p)" ||
  fail "the ldconfig trigger did not register libztIngenico.so.3"
flags=$(pkg-config --cflags --libs ztIngenico | xargs)
[ "$flags" = "-lztIngenico" ] || fail "pkg-config gives '$flags', not '-lztIngenico'"

consume=$work/consume
mkdir -p "$consume"
samples=/usr/share/doc/ztingenico/samples
# shellcheck disable=SC2046  # the flags are meant to split
"$cc" "$samples/c/sample.c" $(pkg-config --cflags --libs ztIngenico) -o "$consume/with-pkg-config" ||
  fail "building the C sample with pkg-config"
{ cmake -S "$samples/c" -B "$consume/with-cmake" -DCMAKE_C_COMPILER="$cc" &&
  cmake --build "$consume/with-cmake"; } >"$consume/cmake.log" 2>&1 ||
  { cat "$consume/cmake.log"; fail "building the C sample with find_package"; }
refund="<ZTTYPE>XML</ZTTYPE><TRANSTYPE>REFUND</TRANSTYPE><ZTCLIENTID>c</ZTCLIENTID><ZTKEY>k</ZTKEY><ZTUSER>u</ZTUSER><ZTPASS>p</ZTPASS><AMOUNT>3.30</AMOUNT><URL>2</URL>"
cat >"$consume/run.sh" <<RUN
set -e
"$consume/with-pkg-config" | grep -qx "approved 12.50"
"$consume/with-cmake/sample" | grep -qx "approved 12.50"
LD_DEBUG=files zt-host ondemand --exit-by-outcome '$refund' 2>zt-host-loader.txt >zt-host.txt
grep -q "<AMOUNT>3.30</AMOUNT>" zt-host.txt
grep -q "file=/usr/bin/../lib/$multiarch/libztIngenico.so.3 .*dynamically loaded by zt-host" zt-host-loader.txt
RUN
"$source/tests/package/with_simulators.sh" /usr/bin/zt-gateway-sim /usr/bin/zt-pinpad-sim \
  "$consume/logs" bash "$consume/run.sh" ||
  fail "the installed samples and zt-host against the installed simulators"
for consumer in "$consume/with-pkg-config" "$consume/with-cmake/sample"; do
  grep -q "libztIngenico.so.3 => $installed_lib " <<<"$(ldd "$consumer")" ||
    fail "$consumer does not load the installed library"
done
echo "ok: consumed with pkg-config and find_package, zt-host ran"

# Every file the packages installed goes, with the folders of their own.
files=$(for package in "${packages[@]}"; do dpkg -L "$package"; done | sort -u)
purge || { cat "$work/purge.log"; fail "apt-get purge"; }
trap - EXIT
for package in "${packages[@]}"; do
  if is_installed "$package"; then
    fail "$package still known to dpkg after purge"
  fi
done
left=""
while read -r path; do
  [ -n "$path" ] || continue
  if [ -e "$path" ] || [ -L "$path" ]; then
    # Folders that other packages share (/usr/lib/<multiarch>, /usr/share/doc ...) stay.
    if [ -d "$path" ] && ! [[ "$path" == *ztingenico* || "$path" == *ztIngenico* ]]; then continue; fi
    left+="$path "
  fi
done <<<"$files"
[ -z "$left" ] || fail "left after purge: $left"
if grep -q libztIngenico <<<"$(ldconfig -p)"; then fail "ldconfig still lists libztIngenico"; fi

[ "$failures" = 0 ] && echo "ok: installed, consumed, purged; nothing left"
[ "$failures" = 0 ]
