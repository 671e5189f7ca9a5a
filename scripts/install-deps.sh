#!/usr/bin/env bash
# Installs every package the build, the tools and the tests need, from Debian's archive, and
# the browser test's one npm package (puppeteer-core, pinned in tests/browser/package-lock.json;
# it drives Debian's chromium and downloads no browser of its own).
# Idempotent and quiet: when everything is already installed it prints nothing and changes
# nothing. Needs root (or sudo) only when something is missing.
. "$(dirname "${BASH_SOURCE[0]}")/strict.sh"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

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
  mono-mcs mono-runtime             # C# host sample and its test
  python3-pytest                    # Python host sample's test
  python3-venv python3-setuptools python3-wheel  # Python package test: pip, offline, fresh venv
  file dpkg-dev                     # cpack -G DEB: finds the binaries, reads their dependencies
  lintian                           # checks the .deb packages
  chromium                          # browser test of the PIN pad simulator's web page
)
# node and npm run the browser test; a node installed otherwise (with its own npm) will do.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  PACKAGES+=(nodejs npm)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The browser test's npm packages, exactly as locked; installed again only when the lock
# file changed since the last install.
BROWSER_TESTS="$ROOT/tests/browser"
stamp="$BROWSER_TESTS/node_modules/.installed-lock.sha256"
lock_sum=$(sha256sum "$BROWSER_TESTS/package-lock.json" | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" != "$lock_sum" ]; then
  echo "Installing the browser test's npm packages (tests/browser)"
  (cd "$BROWSER_TESTS" &&
    PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  echo "$lock_sum" >"$stamp"
fi
