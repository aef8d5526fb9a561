#!/usr/bin/env bash
# Installs what the suite needs, then builds and runs the whole test suite
# three times: a normal build, an ASan+UBSan build (which also runs the
# fuzzers) and a ThreadSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
for flavour in normal asan tsan; do
  scripts/build.sh "$flavour"
  echo "== tests: $flavour build"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 TSAN_OPTIONS=halt_on_error=1 \
    ctest --test-dir "build/$flavour" -j "$(nproc)" --output-on-failure
  # The soak tests (label soak, skipped in the run above) with a small count.
  QGUARD_SOAK_MESSAGES=100 ctest --test-dir "build/$flavour" -L soak --output-on-failure
  # Every benchmark once, briefly, so that the harness cannot rot.
  if [ "$flavour" = normal ]; then scripts/bench.sh --quick >/dev/null; fi
done
