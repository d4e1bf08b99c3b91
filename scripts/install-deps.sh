#!/usr/bin/env bash
# Installs the Debian packages the build, the tool and the tests need.
# Idempotent: apt-get update and install run only when a package is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools
  libqt6sql6-sqlite libgl-dev
  libcurl4-openssl-dev libssl-dev libpugixml-dev libcpp-httplib-dev libsodium-dev libmicrohttpd-dev
  libsqlite3-dev zlib1g-dev libxcb1-dev libxcb-xtest0-dev libglib2.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-format libclang-rt-14-dev
  xvfb xauth fonts-dejavu-core
  dpkg-dev file python3
  wrk
  libpq-dev postgresql haproxy openssl curl
  libqpdf-dev poppler-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
