#!/usr/bin/env bash
# Shows ninja's step lines ("[12/340] Building CXX object ...") from standard
# input as they come: on a terminal one line rewritten in place, elsewhere one
# line a step. scripts/run.sh pipes the build through it.
#
# Bash's own read: awk is mawk on Debian, and mawk holds back lines it reads
# from a pipe (its fflush only flushes what it has been given), so a build
# showed nothing for minutes and then steps in bursts.
set -uo pipefail
step='^\[[0-9]+/[0-9]+\]'
if [ -t 1 ]; then
  cols=$(tput cols 2>/dev/null || echo 80)
  [ "$cols" -gt 8 ] 2>/dev/null || cols=80
  shown=0
  while IFS= read -r line || [ -n "$line" ]; do
    if [[ $line =~ $step ]]; then
      printf '\r\033[K   %s' "${line:0:cols-4}"
      shown=1
    fi
  done
  [ "$shown" = 1 ] && printf '\n'
else
  while IFS= read -r line || [ -n "$line" ]; do
    [[ $line =~ $step ]] && printf '   %s\n' "$line"
  done
fi
exit 0
