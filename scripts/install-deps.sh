#!/usr/bin/env bash
# Installs every Debian package the client, its tests and its benchmarks need.
# Run as root on Debian 12; safe to run again.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ca-certificates
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  libboost-dev libboost-system-dev libboost-filesystem-dev libboost-date-time-dev
  libjsoncpp-dev libcurl4-openssl-dev libtinyxml-dev libgloox-dev
  zlib1g-dev libminizip-dev libssl-dev libtorrent-rasterbar-dev
  qt6-base-dev qt6-webengine-dev libgl-dev qt6-translations-l10n
  libxcb1-dev
  libsqlite3-dev
  # machine configuration: PCI names and their list, EGL with Mesa's surfaceless platform
  libpci-dev pci.ids libegl-dev libegl-mesa0 libgl1-mesa-dri
  # the opener of pages for the user's own browser
  xdg-utils
  # development platform server
  libcpp-httplib-dev openssl
  # real peers and tools used by tests and benchmarks
  prosody p7zip aria2 curl iproute2 util-linux procps xvfb xdotool trayer desktop-file-utils openbox x11-utils
  time unzip
  # a window manager for the windows' tests and the start-up benchmark, and xprop
  openbox x11-utils
  # the interface font (covers Chinese)
  fonts-wqy-microhei
)

# Nothing to do when every package is installed already (no root, no network).
# One query for all of them (a query per package takes seconds on a busy machine).
declare -A installed=()
while read -r name status; do
  [ "$status" = installed ] && installed[${name%%:*}]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for package in "${packages[@]}"; do
  [ -n "${installed[$package]:-}" ] || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps.sh: every package is installed"
  exit 0
fi
echo "install-deps.sh: to install: ${missing[*]}"

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps.sh: run as root (it calls apt-get)" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"
