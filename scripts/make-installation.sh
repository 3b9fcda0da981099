#!/usr/bin/env bash
# Makes or refreshes the run command's installation from a build's program
# folder: INSTALL/bin holds the installed files (the build's
# installed-files.txt, the list the installer packs) and INSTALL carries the
# install marker, so an update offered by the development platform is applied
# there. The client runs from the installation; an update replaces only its
# files, never the build's, so the next build has no work because of it.
#
#   scripts/make-installation.sh BUILD INSTALL
#     BUILD    the build folder (its bin/ and installed-files.txt)
#     INSTALL  the installation's folder (made when missing)
#
# A file is copied when the build made it anew since it was last copied (its
# size or time differs from what INSTALL/.run-copied noted) or when the
# installation lacks it; a file an update replaced stays until the build makes
# it again. Each file is copied aside and renamed into place, so a client that
# still runs from the installation keeps the file it mapped. Prints how many
# files it copied.
#
# Every write happens under the installation's swap lock, the one the set-up
# programs and the client's start-up recovery take before they change an
# installation: flock() on INSTALL/.tvr-swap-lock, made when missing and
# removed by its holder before it lets go (setup/common SwapLock). While another
# program holds it this waits up to TVR_SWAP_LOCK_WAIT seconds (default 60),
# then refuses, naming the processes that hold it, and changes nothing.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: make-installation.sh BUILD INSTALL" >&2
  exit 2
fi
build=$1 install=$2
list="$build/installed-files.txt"
[ -f "$list" ] || { echo "make-installation.sh: $list is missing (configure the build first)" >&2; exit 1; }
mkdir -p "$install"

# The processes that hold the lock this script waited on (its descriptor 7),
# as "process PID NAME, ...": those with a descriptor of the open file that
# carries the lock, which the kernel shows in the descriptor's fdinfo. Having
# the file open is not holding it: this script, the children it started and
# other programs that wait on the lock have it open too, and are not named.
lock_holders() {
  local fd pid name named=" " out=""
  for fd in /proc/[0-9]*/fd/*; do
    [ "$fd" -ef "/proc/$$/fd/7" ] || continue
    pid=${fd#/proc/} && pid=${pid%%/*}
    case "$named" in *" $pid "*) continue ;; esac
    grep -qs '^lock:.*FLOCK' "/proc/$pid/fdinfo/${fd##*/}" || continue
    named+="$pid "
    name=$(cat "/proc/$pid/comm" 2>/dev/null) || name=""
    out+="${out:+, }process $pid${name:+ $name}"
  done
  printf '%s' "$out"
}

# The swap lock, taken as SwapLock::Acquire takes it: a lock on a file that is
# no longer at the path (its holder removed it while this one waited) guards
# nothing, so it is taken again on the new file.
lock="$install/.tvr-swap-lock"
wait_s=${TVR_SWAP_LOCK_WAIT:-60}
deadline=$((SECONDS + wait_s))
while :; do
  if [ -L "$lock" ] || { [ -e "$lock" ] && [ ! -f "$lock" ]; }; then
    echo "make-installation.sh: $lock is not a plain file; nothing was changed" >&2
    exit 1
  fi
  exec 7<>"$lock"
  left=$((deadline - SECONDS))
  [ "$left" -lt 0 ] && left=0
  if ! flock -w "$left" 7; then
    holders=$(lock_holders)
    echo "make-installation.sh: another set-up program is changing $install${holders:+ (held by $holders)}; waited ${wait_s} s, nothing was changed" >&2
    exit 1
  fi
  if [ "$(stat -L -c '%d:%i' "/proc/$$/fd/7")" = "$(stat -c '%d:%i' "$lock" 2>/dev/null)" ]; then
    break
  fi
  exec 7>&-
done
# Removed while still held, as every holder does, then let go.
trap 'rm -f "$lock"; exec 7>&-' EXIT

mkdir -p "$install/bin"
noted="$install/.run-copied"
declare -A copied=()
if [ -f "$noted" ]; then
  while IFS=$'\t' read -r path stamp; do
    [ -n "$path" ] && copied[$path]=$stamp
  done <"$noted"
fi

count=0
declare -A now=()
# One file of the build, relative to its folder (bin/...).
place() {
  local path=$1 source="$build/$1" target="$install/$1" stamp
  stamp=$(stat -c '%s %Y' "$source")
  now[$path]=$stamp
  if [ -e "$target" ] && [ "${copied[$path]:-}" = "$stamp" ]; then
    return
  fi
  mkdir -p "$(dirname "$target")"
  cp -p "$source" "$target.run-copy"
  mv -f "$target.run-copy" "$target"
  count=$((count + 1))
}

while IFS= read -r entry; do
  [ -n "$entry" ] || continue
  case "$entry" in
    */)
      folder=${entry%/}
      [ -d "$build/$folder" ] || continue
      while IFS= read -r -d '' file; do
        place "${file#"$build"/}"
      done < <(find "$build/$folder" -type f -print0)
      ;;
    *)
      # settings.ini is the deployment's own: the run command writes it.
      [ "$entry" = bin/settings.ini ] && continue
      [ -f "$build/$entry" ] || continue
      place "$entry"
      ;;
  esac
done <"$list"

{
  for path in "${!now[@]}"; do printf '%s\t%s\n' "$path" "${now[$path]}"; done
} >"$noted.new"
mv -f "$noted.new" "$noted"
[ -f "$install/.tolvaren-install" ] || echo "version=run.sh" >"$install/.tolvaren-install"
echo "$count"
