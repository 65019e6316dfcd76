#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing KeyVale need.
# Does nothing when everything is present; uses sudo when not run as root.
set -euo pipefail

packages=(
  # compilers and build
  cmake ninja-build g++ make pkg-config
  # the source list of the format check
  git
  # clang with its sanitizer and libFuzzer runtimes, for the fuzz targets
  clang libclang-rt-14-dev
  # the format check of `make test`
  clang-format
  # libraries
  qt6-base-dev libsqlite3-dev libssl-dev libcurl4-openssl-dev
  # the X connection through which keys typed ahead reach a new dialog
  libxcb1-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # loopback mail and web peers of the network tests
  python3 python3-aiosmtpd openssl ca-certificates
  # fonts for the offscreen and X11 platforms
  fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "sudo is not installed: run this script as root once (su -c 'bash scripts/install-deps.sh')," >&2
    echo "or install sudo and add yourself to the sudo group." >&2
    exit 1
  fi
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
