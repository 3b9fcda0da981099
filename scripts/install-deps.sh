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
  zlib1g-dev libminizip-dev libssl-dev libtorrent-rasterbar-dev libxxhash-dev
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

# Another package program (the updates a fresh machine installs at its first
# start, a package manager's window) holds apt's and dpkg's locks while it
# works, and apt-get then fails at once. This waits for them, saying so, up to
# TVR_APT_LOCK_WAIT seconds in all (default 1200) from the first wait, and
# gives up with a line of its own when they stay held. The lock files are the
# ones apt is configured with.
lock_wait=${TVR_APT_LOCK_WAIT:-1200}
deadline=""
status="" lists="" archives=""
eval "$(apt-config shell status Dir::State::status/f lists Dir::State::lists/d archives Dir::Cache::archives/d)"
admin=$(dirname "$status")

# Who holds lock file $1 with a record lock, as apt and dpkg take them
# ("process PID NAME"); nothing when no process does. The kernel's list of
# locks names the holder's process; a program that waits holds nothing.
lock_holder() {
  local file=$1 major minor inode id kind pid device name
  [ -e "$file" ] || return 0
  read -r major minor inode < <(stat -c '%Hd %Ld %i' "$file") || return 0
  printf -v id '%02x:%02x:%s' "$major" "$minor" "$inode"
  # "1: POSIX  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF"; a blocked
  # request's line has "->" in the kind's place. Read whole by cat: the shell
  # reads a little at a time, and the list changing between two reads (any
  # program taking or letting go of a lock) can then hide a line.
  while read -r _ kind _ _ pid device _; do
    if [ "$kind" != POSIX ] || [ "$device" != "$id" ]; then continue; fi
    name=$(cat "/proc/$pid/comm" 2>/dev/null) || name=""
    echo "process $pid${name:+ $name}"
    return 0
  done < <(cat /proc/locks)
}

# Waits until no other program holds any of the lock files given; says once
# per holder that it waits, and gives up when the time is out.
wait_for_locks() {
  local file holder said=""
  while :; do
    holder=""
    for file in "$@"; do
      holder=$(lock_holder "$file")
      [ -z "$holder" ] || break
    done
    [ -n "$holder" ] || return 0
    [ -n "$deadline" ] || deadline=$((SECONDS + lock_wait))
    if [ $SECONDS -ge $deadline ]; then
      echo "install-deps.sh: gave up after ${lock_wait} s: another package program ($holder) still holds $file; nothing was installed. Run this again once it has finished." >&2
      exit 1
    fi
    if [ "$said" != "$holder $file" ]; then
      echo "install-deps.sh: another package program ($holder) holds $file; waiting for it to finish (up to ${lock_wait} s in all)"
      said="$holder $file"
    fi
    sleep 1
  done
}

# apt-get with the arguments after "--", once the lock files before it (those
# its step takes) are free. apt itself waits for dpkg's locks for the time left
# (DPkg::Lock::Timeout) when another program takes them after the look, but
# not for the lists lock of "update": a failure while one of the step's locks
# is held again is waited for and tried again.
apt_step() {
  local locks=() left code file
  while [ "$1" != -- ]; do locks+=("$1"); shift; done
  shift
  while :; do
    wait_for_locks "${locks[@]}"
    left=$lock_wait
    [ -z "$deadline" ] || left=$((deadline - SECONDS))
    [ "$left" -gt 0 ] || left=0
    code=0
    apt-get -o DPkg::Lock::Timeout="$left" "$@" || code=$?
    [ "$code" != 0 ] || return 0
    for file in "${locks[@]}"; do
      [ -z "$(lock_holder "$file")" ] || continue 2
    done
    return "$code"
  done
}

apt_step "${lists%/}/lock" -- update
apt_step "$admin/lock-frontend" "$admin/lock" "${archives%/}/lock" -- install -y --no-install-recommends "${packages[@]}"
