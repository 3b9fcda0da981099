#!/usr/bin/env bash
# scripts/run.sh builds with CMake's own CMAKE_BUILD_PARALLEL_LEVEL when it is
# set, with one job a processor when it is not (or empty), and refuses a value
# that is no number of jobs before it does anything. The build is a stand-in:
# configured, its build tool a script that notes the arguments cmake --build
# gave it and fails, so run.sh ends after the build step.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

build=$work/build
mkdir -p "$build"
cat >"$work/ninja" <<TOOL
#!/usr/bin/env bash
echo "\$*" >"$work/tool-args"
exit 1
TOOL
chmod 755 "$work/ninja"
printf 'CMAKE_PROJECT_NAME:STATIC=Fake\nCMAKE_GENERATOR:INTERNAL=Ninja\nCMAKE_MAKE_PROGRAM:FILEPATH=%s\nCMAKE_COMMAND:INTERNAL=%s\n' \
  "$work/ninja" "$(command -v cmake)" >"$build/CMakeCache.txt"
echo 'ninja_required_version = 1.5' >"$build/build.ninja"

processors=$(nproc)
# name | CMAKE_BUILD_PARALLEL_LEVEL (- for unset) | the build tool's -j (- for not run) | what run.sh says
cases=(
  "unset|-|$processors|$processors jobs, one a processor"
  "empty||$processors|$processors jobs, one a processor"
  "three|3|3|3 jobs, CMAKE_BUILD_PARALLEL_LEVEL"
  "twelve|12|12|12 jobs, CMAKE_BUILD_PARALLEL_LEVEL"
  "word|many|-|CMAKE_BUILD_PARALLEL_LEVEL=many is not a number of build jobs"
  "zero|0|-|CMAKE_BUILD_PARALLEL_LEVEL=0 is not a number of build jobs"
  "negative|-2|-|CMAKE_BUILD_PARALLEL_LEVEL=-2 is not a number of build jobs"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name level jobs said <<<"$entry"
  rm -f "$work/tool-args"
  if [ "$level" = - ]; then
    environment=(env -u CMAKE_BUILD_PARALLEL_LEVEL)
  else
    environment=(env "CMAKE_BUILD_PARALLEL_LEVEL=$level")
  fi
  "${environment[@]}" TVR_RUN_BUILD="$build" TVR_SKIP_DEPS=1 bash "$here/scripts/run.sh" >"$work/out" 2>&1
  code=$?
  [ "$code" = 1 ] || { echo "FAIL ($name): run.sh ended with $code, not 1"; failed=1; }
  grep -qF -- "$said" "$work/out" || { echo "FAIL ($name): run.sh did not say \"$said\""; cat "$work/out"; failed=1; }
  if [ "$jobs" = - ]; then
    [ ! -e "$work/tool-args" ] || { echo "FAIL ($name): the build ran ($(cat "$work/tool-args"))"; failed=1; }
    continue
  fi
  if [ ! -e "$work/tool-args" ]; then
    echo "FAIL ($name): the build did not run"; cat "$work/out"; failed=1; continue
  fi
  args=$(cat "$work/tool-args")
  [[ " $args " == *" -j $jobs "* ]] || { echo "FAIL ($name): the build tool got \"$args\", not -j $jobs"; failed=1; }
done

[ "$failed" = 0 ] && echo "PASS"
exit "$failed"
