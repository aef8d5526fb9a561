#!/usr/bin/env bash
# The walk-through of README.md's "Administering policies", run as a
# newcomer runs it: every sh block of the section after the first, in
# order and as written, in one shell. The first block says where the
# reader's build is; src, build, root and PATH are set here the same way for
# the build under test. The queue manager, the PKI and every other file
# the walk-through makes go to a scratch directory (VXM_DATA_PATH, TMPDIR);
# the message logs its processes write are removed by their process ids.
#   readme_admin_test.sh README SRC BUILD
set -euo pipefail
readme=$1 src=$2 build=$3
root=$build/root
var=$root/var/tarvex/Lumbrook/VXZSP

scratch=$(mktemp -d)
pids=$scratch/pids
: >"$pids"
cleanup() {
  local pid
  while read -r pid; do
    # A command server left by a failed run.
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = vxmcmdsrv ] && kill "$pid" 2>/dev/null
    rm -f "$var"/log/msg__*-"$pid".log "$var"/trace/trace__*-"$pid".log
  done <"$pids"
  rm -rf "$scratch"
}
trap cleanup EXIT

# Each program of the walk-through through a wrapper that notes its process
# id and becomes the program (same id, same name).
mkdir "$scratch/bin"
for dir in "$root/opt/vxm/bin" "$build/src/cmd/policy" "$build/src/cmd/saytext" "$build/src/cmd/relinfo"; do
  for program in "$dir"/*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    printf '#!/bin/sh\necho $$ >>"%s"\nexec "%s" "$@"\n' "$pids" "$program" \
      >"$scratch/bin/${program##*/}"
    chmod +x "$scratch/bin/${program##*/}"
  done
done

# The sh blocks of the section, the first left out.
awk '/^## / { inside = ($0 == "## Administering policies") }
     inside && /^```sh$/ { block++; copy = block > 1; next }
     inside && /^```$/ { copy = 0; next }
     copy' "$readme" >"$scratch/walk.sh"
[ -s "$scratch/walk.sh" ] || { echo "no walk-through in $readme" >&2; exit 1; }
# The blocks that append the exit's stanza to a qm.ini (step 1 for QM1, the
# restore for QM2), run once more at the end (without the queue managers'
# creation), must leave each qm.ini with one ApiExit stanza.
awk '/^## / { inside = ($0 == "## Administering policies") }
     inside && /^```sh$/ { copy = 1; text = ""; appends = 0; next }
     copy && /^```$/ { copy = 0; if (appends) printf "%s", text; next }
     copy && />>"\$qm[0-9]*dir\/qm\.ini"/ { appends = 1 }
     copy && !/^vxmadm / { text = text $0 "\n" }' "$readme" >>"$scratch/walk.sh"
echo 'echo "ApiExit stanzas: $(grep -c "^ApiExit:" "$qmdir/qm.ini") $(grep -c "^ApiExit:" "$qm2dir/qm.ini")"' \
  >>"$scratch/walk.sh"

mkdir "$scratch/vxm" "$scratch/tmp" "$scratch/home"
out=$scratch/out
status=0
(
  cd "$scratch"
  export src build root PATH="$scratch/bin:$root/opt/vxm/bin:$build/src/cmd/policy:$build/src/cmd/saytext:$build/src/cmd/relinfo:$PATH"
  export VXM_DATA_PATH=$scratch/vxm TMPDIR=$scratch/tmp HOME=$scratch/home
  unset VXS_KEYSTORE_CONF
  bash -euo pipefail "$scratch/walk.sh"
) >"$out" 2>&1 || status=$?
fail() { cat "$out"; echo "README walk-through: $1" >&2; exit 1; }
[ "$status" = 0 ] || fail "a command failed (exit $status)"

# Step 1's put and get of a queue without a policy, run again once PAYROLL is
# protected, in a fresh shell as a reader has it (no -e, no pipefail) and
# without VXS_KEYSTORE_CONF: each command's failure (2035) shows.
awk '/^## / { inside = ($0 == "## Administering policies") }
     inside && /^```sh$/ { copy = 1; text = ""; next }
     copy && /^```$/ { copy = 0; if (text ~ /"no policy yet"/) printf "%s", text; next }
     copy { text = text $0 "\n" }' "$readme" >"$scratch/step1.sh"
again=$scratch/again
(
  cd "$scratch"
  export PATH="$scratch/bin:$root/opt/vxm/bin:$PATH"
  export VXM_DATA_PATH=$scratch/vxm TMPDIR=$scratch/tmp HOME=$scratch/home
  unset VXS_KEYSTORE_CONF
  bash "$scratch/step1.sh"
) >"$again" 2>&1 || true
[ "$(grep -c '^OPEN cc=2 reason=2035$' "$again")" = 2 ] || {
  cat "$again"; fail "step 1 run again did not show the put's and the get's failure"; }

# What the walk-through must have shown.
expect() { grep -q -- "$1" "$out" || fail "no \"$1\" in the output"; }
expect "^Name:.*Zesparil"                            # relinfo
expect "KLVDM1102I"                                  # the exit started in vxmput
expect "holds a test PKI; its keys are kept"          # make-test-pki.sh run again
expect "^keys kept, exit 2$"
expect "^Signature algorithm: SHA512"                # one part of a policy changed
expect 'Invalid policy name: "PAY%ROLL"'             # a queue name poledit does not take
expect "^no policy, exit 1$"
expect "^alice	CN=alice,O=Test,C=XX$"                # the key-database tool's DN
expect "KLVDM1414I   Message with privacy protection has been put into the queue PAYROLL."
[ "$(grep -c 'KLVDM1414I' "$out")" -ge 2 ] ||           # QM1, and QM2 after the restore
  fail "a put to a restored queue was not protected"
expect "Quality of protection: PRIVACY"
expect "^DATA 524B5658"                              # RKVX header on the queue
expect "^Salary of Carol: 4711$"                     # bob's get
expect "GET cc=2 reason=2063"                        # alice's get refused
expect "name=SYSTEM.PROTECTION.ERROR.QUEUE type=local depth=1"
expect "KLVDO2010E"                                  # logged why
expect "ERROR vxo idup .* KLVDO2010E"                # the newest log, printed:
expect "ERROR vxo idup .* KLVDO2037E   .* PIDU refers to a cert"   # alice's last refusal,
expect "KLVDM1519E .* VX reason code (2053)"         # the put to the full error queue
expect "OPEN cc=2 reason=2035"                       # a missing keystore.conf
expect "Cannot read config file '$scratch/home/.vxs/missing.conf'"
expect "^Salary of Erin: 4713$"
expect "^Salary of Grace: 4715$"                     # accepted, status undetermined
expect "KLVDO2033W   The certificate revocation status is UNKNOWN, Ventrel log: CN=alice,O=Test,C=XX"
expect "could not read the keystore configuration file: $scratch/home/.vxs/alice.conf"
[ "$(grep -c 'KLVDM1518I .* on error handling queue SYSTEM.PROTECTION.ERROR.QUEUE' "$out")" -ge 2 ] ||
  fail "KLVDM1518I was not shown by the refused get"     # alice's get and saytext
expect "^header DLH reason 2063 queue PAYROLL qmgr QM1 put by vxmput$"
expect "^then RKVX header and token:"
expect "^SYSTEM.PROTECTION.ERROR.QUEUE MsgId=[0-9A-F]\{48\} Reason=2063 DestQName='PAYROLL'$"   # the error queue listed
expect "^FORWARDED msgid=[0-9A-F]\{48\} from=SYSTEM.PROTECTION.ERROR.QUEUE to=PAYROLL "
expect "^ERROR no message [0-9A-F]\{48\} on queue SYSTEM.PROTECTION.ERROR.QUEUE$"
expect "^not forwarded twice, exit 1$"
expect "^Salary of Dave: 4712$"                      # forwarded, bob's get
expect "GET cc=2 reason=2195"                        # a protection type that names none
expect "^SYSTEM.PROTECTION.ERROR.QUEUE MsgId=[0-9A-F]\{48\} Reason=2195 DestQName='PAYROLL'$"   # found by the block
expect "^SYSTEM.PROTECTION.ERROR.QUEUE MsgId=[0-9A-F]\{48\} Reason=2195$"
# A refusal while the error queue is full lies on the dead-letter queue: the
# block lists it there and forwards it from there.
expect "KLVDM1518I .* on error handling queue SYSTEM.DEAD.LETTER.QUEUE"
expect "^SYSTEM.DEAD.LETTER.QUEUE MsgId=[0-9A-F]\{48\} Reason=2063 DestQName='PAYROLL'$"
expect "^SYSTEM.DEAD.LETTER.QUEUE MsgId=[0-9A-F]\{48\} Reason=2063$"
expect "^FORWARDED msgid=[0-9A-F]\{48\} from=SYSTEM.DEAD.LETTER.QUEUE to=PAYROLL "
expect "^Salary of Heidi: 4716$"
expect "^MD .* Persistence=1 Priority=7 MsgType=1 .* CorrelId=0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF ReplyToQ='PAYROLL.REPLY' "
# The put-back walk: the identifiers of the put and of the get after the
# forward, equal.
put=$(sed -n 's/^put: //p' "$out") got=$(sed -n 's/^got: //p' "$out")
[ -n "$put" ] && [ "$put" = "$got" ] ||
  fail "the forwarded message's identifiers ($got) are not the put's ($put)"
case $put in
  "MsgId="*" CorrelId=0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF") ;;
  *) fail "the put's identifiers are not shown: $put" ;;
esac
expect "^backup complete$"                           # the backup script
expect "^nothing to export, exit 2$"                 # QM2 before the restore
expect "^Policy name: PAYROLL"                       # restored by the export
[ "$(grep -c '^Policy name: PAYROLL' "$out")" -ge 3 ] ||   # polshow QM1, QM1 restored, QM2
  fail "the export was not restored into both queue managers"
expect "^restore stopped, exit 1$"                   # sh -e stops at the first failure
expect "REPLY seq=1 control=1 command=206 cc=0 reason=0"
expect "  2112:AUDIT"
expect "^ApiExit stanzas: 1 1$"                   # QM1 and QM2, each block run twice
# The clear text of a protected message is never on the queue.
if grep '^DATA ' "$out" | grep -qi "$(printf 'Salary of Carol' | od -An -tx1 | tr -d ' \n')"; then
  fail "the clear text is on the queue"
fi
