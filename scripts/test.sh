#!/usr/bin/env bash
# Sets up the machine and runs every test: the include layering check, the
# full build under AddressSanitizer and UndefinedBehaviorSanitizer, the
# concurrency tests again under ThreadSanitizer, then the benchmarks in an
# optimised build.
#   scripts/test.sh            everything
#   TVR_SKIP_DEPS=1 ...        skip the package installation
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
jobs=$(nproc)

if [ "${TVR_SKIP_DEPS:-0}" != 1 ]; then
  bash scripts/install-deps.sh
fi

start=$(date +%s)
echo "== include layering"
bash scripts/check-includes.sh
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$here/cmake/tsan.supp}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/cmake/lsan.supp}

# Sanitizer builds are unoptimised with line tables only: that halves their
# compile time, which dominates the run on a small machine.
echo "== build (address, undefined)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTVR_SANITIZE="address;undefined" \
  -DTVR_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O0" -DCMAKE_C_FLAGS_DEBUG="-g1 -O0" >/dev/null
cmake --build build/asan -j "$jobs"

echo "== build (thread)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTVR_SANITIZE=thread \
  -DTVR_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O0" -DCMAKE_C_FLAGS_DEBUG="-g1 -O0" >/dev/null
cmake --build build/tsan -j "$jobs" --target tvr_tsan_tests

echo "== build (benchmarks)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVR_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$jobs" --target tvr_benchmarks

status=0
echo "== tests (thread)"
(cd build/tsan && ctest -L tsan --output-on-failure -j "$jobs") || status=1
echo "== benchmarks"
TVR_BENCH_QUICK=1 bash bench/run.sh build/release || { echo "== benchmarks FAILED"; status=1; }
echo "== tests (address, undefined)"
(cd build/asan && ctest --output-on-failure -j "$jobs") || status=1
echo "== total $(( $(date +%s) - start )) s"
exit $status
