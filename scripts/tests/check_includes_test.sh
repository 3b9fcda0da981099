#!/usr/bin/env bash
# scripts/check-includes.sh passes on this tree and on a small tree that keeps
# the layering, and fails on a small tree naming every include that reaches up:
# from platform/ to a folder above it, from interfaces/ to anything but
# interfaces/, the common library's public headers and the kit's type header.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tvr-checkincludes.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# The headers a fixture tree may include, one per folder that matters.
base_tree() {
  local dir=$1
  mkdir -p "$dir"
  local f
  for f in platform/base/include/util/Log.h platform/base/src/LogImpl.h \
           platform/duilib/include/duilib/UIDefs.h platform/duilib/include/duilib/UIControl.h \
           runtime/common/include/comm/Delegate.h services/api/include/api/Api.h \
           network/src/Login.h interfaces/IBar.h; do
    mkdir -p "$dir/$(dirname "$f")"
    echo '#pragma once' >"$dir/$f"
  done
}

# file TREE PATH LINE...: writes PATH of TREE with those lines.
file() {
  local dir=$1 path=$2; shift 2
  mkdir -p "$dir/$(dirname "$path")"
  printf '%s\n' "$@" >"$dir/$path"
}

# expect NAME TREE WANT_STATUS [BREACH...]: the script's status on TREE, and
# its output names exactly these breaches (no others).
expect() {
  local name=$1 dir=$2 want=$3; shift 3
  local out got=0
  out=$(bash "$here/check-includes.sh" "$dir" 2>&1) || got=$?
  local problem=""
  [ "$got" = "$want" ] || problem="exit $got, wanted $want"
  local breach
  for breach in "$@"; do
    grep -qxF -- "$breach" <<<"$out" || problem="$problem; missing \"$breach\""
  done
  local listed
  listed=$(grep -c -- ' -> ' <<<"$out")
  [ "$listed" = $# ] || problem="$problem; $listed breaches listed, wanted $#"
  if [ -n "$problem" ]; then
    echo "FAIL $name: ${problem#; }"
    echo "$out"
    failures=$((failures + 1))
  fi
}

expect this-tree "$here/.." 0

# What the layers may include: their own folders, system and package headers,
# and for interfaces/ the common headers and the kit's type header.
clean=$work/clean
base_tree "$clean"
file "$clean" platform/base/src/Log.cpp \
  '#include "util/Log.h"' '#include "LogImpl.h"' '#include <vector>' '#include <QtCore/QString>'
file "$clean" platform/duilib/src/UIControl.cpp \
  '#include <duilib/UIControl.h>' '#include "util/Log.h"' '#include "../../base/src/LogImpl.h"'
file "$clean" interfaces/IFoo.h \
  '#include "IBar.h"' '#include "comm/Delegate.h"' '#include "duilib/UIDefs.h"' '#include <boost/shared_ptr.hpp>'
file "$clean" platform/base/src/Commented.cpp '// #include "comm/Delegate.h"' '/* uses network/src/Login.h */'
file "$clean" runtime/common/src/Up.cpp '#include "api/Api.h"' '#include "util/Log.h"'
expect clean "$clean" 0

# One breach of each kind, each found however it is written.
bad=$work/bad
base_tree "$bad"
file "$bad" platform/netwatch/include/netwatch/Pinger.h \
  '#pragma once' '#include "comm/Delegate.h"' '#include "util/Log.h"'
file "$bad" platform/process/src/Spawn.cpp \
  '#include "util/Log.h"' '  #  include <api/Api.h>' '#include "../../../network/src/Login.h"'
file "$bad" interfaces/IFoo.h \
  '#pragma once' '#include "IBar.h"' '#include "util/Log.h"' '#include "duilib/UIControl.h"' '#include "Login.h"'
expect bad "$bad" 1 \
  'platform/netwatch/include/netwatch/Pinger.h:2: comm/Delegate.h -> runtime/common/include' \
  'platform/process/src/Spawn.cpp:2: api/Api.h -> services/api/include' \
  'platform/process/src/Spawn.cpp:3: ../../../network/src/Login.h -> network/src' \
  'interfaces/IFoo.h:3: util/Log.h -> platform/base/include' \
  'interfaces/IFoo.h:4: duilib/UIControl.h -> platform/duilib/include' \
  'interfaces/IFoo.h:5: Login.h -> network/src'

# A tree without the layers is not a tree to check.
mkdir -p "$work/empty"
out=$(bash "$here/check-includes.sh" "$work/empty" 2>&1)
if [ $? != 2 ] || ! grep -q 'no platform/ folder' <<<"$out"; then
  echo "FAIL not-a-tree: $out"
  failures=$((failures + 1))
fi

[ "$failures" = 0 ] && echo "all cases passed"
exit "$failures"
