#!/usr/bin/env bash
# make-test-pki.sh over a directory that is not empty: an earlier PKI of its
# own keeps its keys unless --replace is given, each refusal exits non-zero
# naming the directory (and the option where it would help) and changes
# nothing, and a replacement removes only what the script made.
#   make_test_pki_test.sh MAKE-TEST-PKI VTRKDB
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 MAKE-TEST-PKI VTRKDB" >&2; exit 1; }
script=$1
export VTRKDB=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# An earlier PKI as the script leaves it: its files and pki.files listing
# them; with "foreign", also a keystore.conf the user wrote there.
earlier() {  # DIR [foreign]
  mkdir -p "$1/keys" "$1/db"
  echo "key of root" >"$1/keys/root.key"
  echo "alice's database" >"$1/db/alice.kdb"
  echo "VTR_PKI_DIR='$1'" >"$1/pki.env"
  printf '%s\n' db db/alice.kdb keys keys/root.key pki.env pki.files >"$1/pki.files"
  [[ ${2:-} != foreign ]] || echo "cms.keystore=$1/db/alice" >"$1/alice.conf"
}
# Every entry with its mode, and every file's content.
listing() {
  (cd "$1" && find . -printf '%P %M\n' | sort &&
     find . -type f -printf '%P\n' | sort | while IFS= read -r f; do echo "== $f"; cat "$f"; done)
}

# name | how the directory is made | options | what the refusal must name
cases=(
  "own PKI, no option|earlier|--port 9|--replace"
  "own PKI, no option, a keystore.conf in it|earlier foreign|--port 9|--replace"
  "a directory of the user's, --replace|mkdir-user|--port 9 --replace|no test PKI"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name make options names <<<"$c"
  dir="$scratch/pki of $RANDOM"
  case $make in
    earlier) earlier "$dir" ;;
    "earlier foreign") earlier "$dir" foreign ;;
    mkdir-user) mkdir -p "$dir"; echo "notes" >"$dir/notes.txt" ;;
  esac
  before=$(listing "$dir")
  status=0
  # shellcheck disable=SC2086
  bash "$script" "$dir" $options >"$scratch/out" 2>"$scratch/err" || status=$?
  [[ $status -ne 0 ]] || fail "$name: exit 0"
  grep -qF -- "$dir" "$scratch/err" || fail "$name: the message does not name $dir: $(cat "$scratch/err")"
  grep -qF -- "$names" "$scratch/err" || fail "$name: the message does not name $names: $(cat "$scratch/err")"
  [[ $(listing "$dir" 2>&1) == "$before" ]] || fail "$name: the directory changed"
done

# --replace over its own PKI and a keystore.conf of the user's: new keys,
# the keystore.conf as it was and not listed as made.
dir="$scratch/replaced"
earlier "$dir" foreign
conf_before=$(cat "$dir/alice.conf")
bash "$script" "$dir" --port 9 --replace >"$scratch/out" 2>"$scratch/err" ||
  fail "--replace: exit $?: $(cat "$scratch/err")"
[[ $(cat "$dir/alice.conf" 2>&1) == "$conf_before" ]] || fail "--replace: alice.conf changed"
! grep -qx alice.conf "$dir/pki.files" || fail "--replace: alice.conf listed as made"
grep -q "BEGIN PRIVATE KEY" "$dir/keys/root.key" || fail "--replace: no new root key"
[[ -s $dir/db/alice.kdb && -s $dir/pki.env ]] || fail "--replace: no new PKI"

if [[ $failures -ne 0 ]]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
