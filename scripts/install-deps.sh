#!/usr/bin/env bash
# Installs every package the build, the tools and the tests need, from Debian's archive.
# Idempotent and quiet: when everything is already installed it prints nothing and changes
# nothing. Needs root (or sudo) only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev          # fuzz targets (libFuzzer)
  libcurl4-openssl-dev              # gateway transport
  libssl-dev openssl                # HTTPS in the gateway simulator, test certificates
  libcpp-httplib-dev                # gateway simulator HTTP(S) server
  libpugixml-dev                    # strict XML parsing in the gateway simulator
  nlohmann-json3-dev                # simulator scenarios and journals
  libgtest-dev libgmock-dev         # tests
  libbenchmark-dev                  # bench/
  binutils                          # export check reads the shared library
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
