#!/usr/bin/env bash
# Cross-builds ztIngenico for Windows x64 from this source with Debian's mingw-w64.
#
#   scripts/build-windows.sh [--deps-only] [TARGET...] [--help]
#
# 1. Installs from Debian what the cross build and the Windows tests need (mingw-w64 with posix
#    threads, wine64) and the project's own packages (scripts/install-deps.sh). Quiet when all
#    is there; needs root or sudo once.
# 2. Builds the static Windows dependencies once into a cache folder outside the clone,
#    ${XDG_CACHE_HOME:-~/.cache}/ztingenico-windows/gcc-<mingw version>/ (or
#    $ZTINGENICO_WINDOWS_CACHE), each from Debian's source of the version Debian ships now:
#    libcurl (Schannel, HTTP and HTTPS only) and GoogleTest for the library and its tests,
#    OpenSSL, cpp-httplib, pugixml and nlohmann-json for the Windows builds of the simulators.
#    Later runs reuse them; one whose Debian version changed is rebuilt.
# 3. Builds build-windows/ (or $ZTINGENICO_WINDOWS_BUILD): ztIngenico.dll (imports only
#    Windows system DLLs, exports exactly the names of cmake/exports.txt), zt-host.exe,
#    zt-pinpad-sim.exe, zt-gateway-sim.exe and the test programs (or only the CMake targets
#    named). --deps-only stops after step 2.
. "$(dirname "${BASH_SOURCE[0]}")/strict.sh"

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps_only=0
targets=()
for arg in "$@"; do
  case "$arg" in
    --deps-only) deps_only=1 ;;
    -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "build-windows: unknown option: $arg" >&2; exit 2 ;;
    *) targets+=(--target "$arg") ;;
  esac
done

TRIPLE=x86_64-w64-mingw32
TOOLCHAIN="$ROOT/cmake/toolchain-mingw64.cmake"
BUILD="${ZTINGENICO_WINDOWS_BUILD:-$ROOT/build-windows}"
JOBS=$(nproc)
# Raise when a recipe below changes, so cached builds made by the old one are redone.
RECIPE=1

log() { echo "== windows: $*"; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# --- 1. Packages ------------------------------------------------------------------------------
"$ROOT/scripts/install-deps.sh"
PACKAGES=(g++-mingw-w64-x86-64-posix wine64 dpkg-dev)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  log "installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

installed_version() { dpkg-query -W -f='${Version}' "$1"; }
# Source package and version behind the version of binary package $1 that Debian offers now.
offered_source() {
  local candidate source
  candidate=$(apt-cache policy "$1" | awk '/Candidate:/ {print $2}')
  if [ -z "$candidate" ] || [ "$candidate" = "(none)" ]; then
    candidate=$(installed_version "$1")
  fi
  source=$(apt-cache show "$1=$candidate" 2>/dev/null | awk '/^Source:/ {print $2; exit}')
  echo "${source:-$1} $candidate"
}

CACHE_ROOT="${ZTINGENICO_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ztingenico-windows}"
MINGW_VERSION=$(installed_version g++-mingw-w64-x86-64-posix)
PREFIX="$CACHE_ROOT/gcc-$MINGW_VERSION"
STAMPS="$PREFIX/stamps"
mkdir -p "$STAMPS"
# Builds made with another compiler version are of no further use.
for old in "$CACHE_ROOT"/gcc-*; do
  [ "$old" = "$PREFIX" ] || rm -rf "$old"
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# --- Debian source packages -------------------------------------------------------------------
# apt-get source through a temporary deb-src list for the Debian suites already configured,
# with its own index folder and no package cache: the machine's apt configuration, lists and
# caches stay as they were, and no root is needed.
SRC_APT=()
source_apt_ready() {
  [ ${#SRC_APT[@]} -gt 0 ] && return 0
  local list="$WORK/apt/deb-src.list"
  mkdir -p "$WORK/apt/lists/partial"
  {
    # One-line entries: "deb [options] URI suite components".
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -e "$f" ] || continue
      awk '$1 == "deb" && /debian/ { $1 = "deb-src"; print }' "$f"
    done
    # deb822 entries: a stanza per blank-line-separated block.
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -e "$f" ] || continue
      awk -v RS= '
        {
          types = uris = suites = comps = keys = ""; enabled = 1
          n = split($0, lines, "\n")
          for (i = 1; i <= n; i++) {
            line = lines[i]; sub(/#.*/, "", line)
            key = line; sub(/:.*/, "", key); value = line; sub(/^[^:]*:[ \t]*/, "", value)
            if (key == "Types") types = value
            else if (key == "URIs") uris = value
            else if (key == "Suites") suites = value
            else if (key == "Components") comps = value
            else if (key == "Signed-By") keys = value
            else if (key == "Enabled" && value == "no") enabled = 0
          }
          if (!enabled || types !~ /deb/ || uris !~ /debian/) next
          options = keys != "" ? "[signed-by=" keys "] " : ""
          nu = split(uris, u, " "); ns = split(suites, s, " ")
          for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++)
            print "deb-src " options u[i] " " s[j] " " comps
        }' "$f"
    done
  } >"$list"
  if [ ! -s "$list" ]; then
    echo "build-windows: no Debian archive found in the apt sources" >&2
    exit 1
  fi
  SRC_APT=(-o "Dir::Etc::sourcelist=$list" -o "Dir::Etc::sourceparts=-"
    -o "Dir::State::lists=$WORK/apt/lists" -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
    -o "APT::Sandbox::User=$(id -un)")
  apt-get "${SRC_APT[@]}" update -qq
}

# Unpacks source package $1 (Debian's patches applied) into the folder $SRC: version $2 when
# the archive serves it, else the newest version it serves.
SRC=""
debian_source() {
  source_apt_ready
  local dir="$WORK/src-$1" version
  mkdir -p "$dir"
  for version in "$2" $(apt-cache "${SRC_APT[@]}" showsrc --only-source "$1" 2>/dev/null |
    awk '/^Version:/ {print $2}' | sort -rV); do
    if (cd "$dir" && apt-get "${SRC_APT[@]}" source -qq "$1=$version" >"$dir.log" 2>&1)
    then
      [ "$version" = "$2" ] || log "source $1 $2 is not served; took $version" >&3
      SRC=$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1)
      return 0
    fi
  done
  cat "$dir.log" >&2
  echo "build-windows: apt-get source $1 failed" >&2
  exit 1
}

# Runs step $1 (a function) when the version $2 differs from the one its stamp records.
cached_step() {
  local stamp="$STAMPS/$1" want="$2 recipe $RECIPE"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then return 0; fi
  log "building $1 ($2) into $PREFIX"
  local started=$SECONDS
  rm -f "$stamp"
  # The step's output goes to a log, shown when it fails; its notes go to descriptor 3.
  if ! ("build_$1" "$2") 3>&1 >"$WORK/$1.log" 2>&1; then
    tail -n 40 "$WORK/$1.log" >&2
    echo "build-windows: building $1 failed" >&2
    exit 1
  fi
  echo "$want" >"$stamp"
  log "$1 built in $((SECONDS - started)) s"
}

CCACHE=()
command -v ccache >/dev/null && CCACHE=(-DCMAKE_C_COMPILER_LAUNCHER=ccache
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake_windows() {  # source-dir build-dir options...
  local src=$1 build=$2; shift 2
  cmake -S "$src" -B "$build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DZTINGENICO_WINDOWS_PREFIX="$PREFIX" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF "${CCACHE[@]}" "$@" >/dev/null
  cmake --build "$build" -j"$JOBS" >/dev/null
  cmake --install "$build" >/dev/null
}

# --- 2. Static dependencies -------------------------------------------------------------------
build_googletest() {
  # libgtest-dev ships GoogleTest's source.
  cmake_windows /usr/src/googletest "$WORK/googletest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

build_curl() {
  debian_source $1
  local src=$SRC
  cmake_windows "$src" "$WORK/curl" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
    -DCURL_USE_LIBSSH2=OFF -DENABLE_MANUAL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
}

build_openssl() {
  debian_source $1
  local src=$SRC
  (
    cd "$src"
    ./Configure mingw64 --cross-compile-prefix="$TRIPLE-" --prefix="$PREFIX" --libdir=lib \
      --openssldir="$PREFIX/ssl" no-shared no-tests no-module no-legacy no-engine no-comp \
      no-dso no-srp no-idea no-mdc2 no-rc5 no-camellia no-seed no-whirlpool no-sm2 no-sm3 no-sm4 \
      no-aria no-siphash no-ct no-ocsp no-cms no-ts no-dtls no-ssl3 CC=gcc-posix >/dev/null
    make -s -j"$JOBS" build_libs >/dev/null
    make -s install_dev >/dev/null
  )
}

build_cpp_httplib() {
  debian_source $1
  local src=$SRC version
  version=$(sed -n 's/^#define CPPHTTPLIB_VERSION "\(.*\)"/\1/p' "$src/httplib.h")
  install -D -m 644 "$src/httplib.h" "$PREFIX/include/httplib.h"
  mkdir -p "$PREFIX/lib/pkgconfig"
  cat >"$PREFIX/lib/pkgconfig/cpp-httplib.pc" <<EOF
prefix=$PREFIX
includedir=\${prefix}/include

Name: cpp-httplib
Description: HTTP(S) server and client, header only, with OpenSSL
Version: $version
Requires: openssl
Cflags: -I\${includedir} -DCPPHTTPLIB_OPENSSL_SUPPORT
Libs: -lws2_32 -lcrypt32
EOF
}

build_pugixml() {
  debian_source $1
  local src=$SRC
  cmake_windows "$src" "$WORK/pugixml" -DPUGIXML_BUILD_TESTS=OFF
}

build_nlohmann_json() {
  # Header only: the installed Debian package's headers and CMake files serve as they are.
  rm -rf "$PREFIX/include/nlohmann" "$PREFIX/share/cmake/nlohmann_json"
  mkdir -p "$PREFIX/include" "$PREFIX/share/cmake"
  cp -r /usr/include/nlohmann "$PREFIX/include/"
  cp -r /usr/share/cmake/nlohmann_json "$PREFIX/share/cmake/"
}

deps_started=$SECONDS
cached_step googletest "googletest $(installed_version libgtest-dev)"
cached_step curl "$(offered_source libcurl4-openssl-dev)"
cached_step openssl "$(offered_source libssl-dev)"
cached_step cpp_httplib "$(offered_source libcpp-httplib-dev)"
cached_step pugixml "$(offered_source libpugixml-dev)"
cached_step nlohmann_json "nlohmann-json3 $(installed_version nlohmann-json3-dev)"
log "dependencies ready in $((SECONDS - deps_started)) s ($PREFIX)"
[ "$deps_only" = 1 ] && exit 0

# --- 3. The project ---------------------------------------------------------------------------
build_started=$SECONDS
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DZTINGENICO_WINDOWS_PREFIX="$PREFIX" \
  -DZTINGENICO_BUILD_BENCH=OFF "${CCACHE[@]}" >/dev/null
cmake --build "$BUILD" -j"$JOBS" "${targets[@]}"
log "project built in $((SECONDS - build_started)) s ($BUILD)"
