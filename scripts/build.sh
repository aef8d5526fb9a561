#!/usr/bin/env bash
# Configures and builds one flavour into build/<flavour>:
#   scripts/build.sh [normal|asan|tsan] [TARGET...]
#   normal  gcc, optimised, with benchmarks
#   asan    clang with AddressSanitizer + UndefinedBehaviorSanitizer and libFuzzer targets
#   tsan    clang with ThreadSanitizer
# With TARGETs only those are built (scripts/demo.sh: demo), else everything.
# All fixed paths point into the build tree.
# CMAKE_BUILD_PARALLEL_LEVEL caps the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-normal}
[ $# -gt 0 ] && shift
dir=build/$flavour
case "$flavour" in
  normal)
    cmake -S . -B "$dir" -DQGUARD_TEST_PATHS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null ;;
  asan)
    cmake -S . -B "$dir" -DQGUARD_TEST_PATHS=ON -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DQGUARD_SANITIZE=ON -DQGUARD_FUZZ=ON -DQGUARD_BENCH=OFF >/dev/null ;;
  tsan)
    cmake -S . -B "$dir" -DQGUARD_TEST_PATHS=ON -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQGUARD_BENCH=OFF \
      -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
      -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null ;;
  *) echo "usage: $0 [normal|asan|tsan] [TARGET...]" >&2; exit 2 ;;
esac
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
if [ $# -gt 0 ]; then
  cmake --build "$dir" -j "$jobs" --target "$@"
else
  cmake --build "$dir" -j "$jobs"
fi
