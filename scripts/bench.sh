#!/usr/bin/env bash
# Runs every benchmark under build/normal/bench, each case interleaved with
# its peer in one run (random interleaving, repetitions), and prints one
# table: case, our time, peer time, ratio, goal, met or not. How a case names
# its peer and goal: bench/README.md.
#   scripts/bench.sh [--quick] [--filter REGEX] [--json FILE] [--repetitions N]
#   --quick        each case briefly, one repetition (scripts/test.sh uses it
#                  so that the harness cannot rot; its figures mean nothing)
#   --filter REGEX cases whose names match, or all of a program whose name
#                  matches (e.g. ventrel); their peers always run
#   --json FILE    where the raw figures go (default build/normal/bench.json)
#   --repetitions N  runs of each case (default 5; the table shows medians)
# JOBS sets the build's parallel jobs (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0 filter=. json=build/normal/bench.json repetitions=5
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --filter) filter=${2:?--filter needs a regular expression}; shift ;;
    --json) json=${2:?--json needs a file}; shift ;;
    --repetitions) repetitions=${2:?--repetitions needs a number}; shift ;;
    -h|--help) sed -n '2,13s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "usage: $0 [--quick] [--filter REGEX] [--json FILE] [--repetitions N]" >&2; exit 2 ;;
  esac
  shift
done
[[ "$repetitions" =~ ^[1-9][0-9]*$ ]] || { echo "--repetitions needs a number above 0" >&2; exit 2; }

dir=build/normal
[ -f "$dir/CMakeCache.txt" ] ||
  cmake -S . -B "$dir" -DQGUARD_TEST_PATHS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake -S . -B "$dir" -DQGUARD_BENCH=ON >/dev/null
cmake --build "$dir" -j "${JOBS:-$(nproc)}" >/dev/null
ctest --test-dir "$dir" -R '^ventrel_pki.setup$' >/dev/null || { echo "cannot make the test PKI" >&2; exit 1; }

if [ "$quick" = 1 ]; then
  timing=(--benchmark_min_time=0.001 --benchmark_repetitions=1)
else
  timing=(--benchmark_repetitions="$repetitions")
fi
raw=$(mktemp -d)
trap 'rm -rf "$raw"' EXIT
status=0
while IFS= read -r program; do
  # The cases the filter selects, and every peer beside them.
  names=$("$program" --benchmark_list_tests=true)
  wanted=$filter
  grep -Eq -- "$filter" <<<"${program##*/}" && wanted=.
  grep -Eq -- "$wanted" <<<"$names" || continue
  select=$(grep -E -- "$wanted" <<<"$names" | grep -v '_Peer' | sed 's/[][().*+?^$|{}\\]/\\&/g' | paste -sd'|' || true)
  echo "== ${program#"$dir"/}" >&2
  out="$raw/$(echo "${program#"$dir"/bench/}" | tr / _).json"
  if ! "$program" --benchmark_filter="^(${select:-\$^})(/|\$)|_Peer(/|\$)" \
      --benchmark_enable_random_interleaving=true "${timing[@]}" \
      --benchmark_out="$out" --benchmark_out_format=json >"$raw/console" 2>&1; then
    cat "$raw/console" >&2
    echo "FAILED: $program" >&2
    status=1
  fi
done < <(find "$dir/bench" -type f -perm -u+x -name '*_bench' | sort)
compgen -G "$raw/*.json" >/dev/null || { echo "no benchmark matches --filter $filter" >&2; exit 1; }
python3 scripts/bench_table.py "$json" "$raw"/*.json || status=1
exit $status
