#!/usr/bin/env bash
# Installs the packages, builds what the demo runs (the target demo: no test,
# benchmark or fuzz target), and runs the demo against the stand-in queue
# manager in the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh normal demo

# A queue manager under the build tree, a queue, a message put by one
# process and got back by another, both unchanged sample applications
# running through the qguard API exit that the queue manager's qm.ini
# loads. The queue has no protection policy, so the message goes through
# unchanged. Run twice, it starts afresh each time.
bin=build/normal/root/opt/vxm/bin
exitlib=build/normal/root/opt/tarvex/Lumbrook/VXZSP/lib64
export VXM_DATA_PATH="$PWD/build/normal/root/var/vxm"
qm=DEMO
echo "== queue manager $qm in $VXM_DATA_PATH/qmgrs/$qm"
"$bin/vxmadm" delete "$qm" >/dev/null 2>&1 || true
"$bin/vxmadm" create "$qm"
"$bin/vxmadm" define "$qm" DEMO.QUEUE
echo "== qm.ini loads the API exit"
cat >>"$VXM_DATA_PATH/qmgrs/$qm/qm.ini" <<INI
ApiExit:
  Name=qguard
  Module=$PWD/$exitlib/libqguard.so
  ModuleThreaded=$PWD/$exitlib/libqguard_r.so
  Function=vxseinit
INI
sed -n '/^ApiExit:/,$p' "$VXM_DATA_PATH/qmgrs/$qm/qm.ini"
# The interceptor's start-up messages are notices: show them here.
export SVC_NOTICE=STDERR: SVC_NOTICE_VERBOSE=STDERR:
echo "== vxmput (one process) puts a message; the exit starts up in it"
"$bin/vxmput" "$qm" DEMO.QUEUE "Hello from vxmput, pid $$" 2>&1 | grep -E 'KLVD|PUT|CONN'
echo "== the queue now"
"$bin/vxmadm" list "$qm" | grep 'name=DEMO.QUEUE'
echo "== vxmget (another process) gets it back unchanged"
"$bin/vxmget" "$qm" DEMO.QUEUE
echo "== the command server runs the exit too: vxmpcf sets a policy through it"
"$bin/vxmcmdsrv" "$qm" >"$VXM_DATA_PATH/cmdsrv-$qm.log" 2>&1 &
cmdsrv=$!
"$bin/vxmpcf" "$qm" 206 2112:DEMO.SIGNED 236=4 237=0 235=0 | grep REPLY
"$bin/vxmpcf" "$qm" 205 2112:DEMO.SIGNED | sed -n '/^REPLY/,$p'
kill "$cmdsrv"; wait "$cmdsrv" || true

# The main job: a protected queue. A test PKI made for the demo (alice puts,
# bob gets), a keystore.conf that names alice's key database, a privacy
# policy set with poledit and shown with polshow, a protected put by the
# unchanged vxmput, and the raw message as the queue manager stores it:
# clear headers (none here), the 104-byte RKVX header, the CMS token.
policy=build/normal/src/cmd/policy
pki=$PWD/build/normal/demo-test-pki conf=$PWD/build/normal/demo-conf
echo "== a test PKI for the demo in $pki (the last run's replaced)"
VTRKDB=build/normal/platform/ventrel/tools/vtrkdb \
  bash platform/ventrel/tools/make-test-pki.sh "$pki" --port 9 --replace >/dev/null
pkienv() { (set -a; . "$pki/pki.env"; printenv "$1"); }
alice_dn=$(pkienv VTR_PKI_ALICE_DN) bob_dn=$(pkienv VTR_PKI_BOB_DN)
mkdir -p "$conf/alice"
export VXS_KEYSTORE_CONF=$conf/alice/keystore.conf
printf 'cms.keystore=%s\ncms.certificate=alice\n' "$(pkienv VTR_PKI_KDB_ALICE)" >"$VXS_KEYSTORE_CONF"
chmod 600 "$VXS_KEYSTORE_CONF"
echo "== keystore.conf of the putting user ($VXS_KEYSTORE_CONF)"
cat "$VXS_KEYSTORE_CONF"
"$bin/vxmadm" define "$qm" PAYROLL
echo "== poledit sets a privacy policy on PAYROLL: signed by alice, for bob"
"$policy/poledit" -m "$qm" -p PAYROLL -s SHA256 -a "$alice_dn" -e AES256 -r "$bob_dn" -t 0
echo "== polshow shows it"
"$policy/polshow" -m "$qm" -p PAYROLL 2>/dev/null
secret="Salary of Carol: 4711, pid $$"
echo "== vxmput (unchanged) puts \"$secret\" to PAYROLL; the exit protects it"
"$bin/vxmput" "$qm" PAYROLL --format "VXSTR   " "$secret" 2>&1 | grep -E 'KLVD|PUT'
echo "== the message on the queue, raw: RKVX header, then the token"
unhex() { python3 -c 'import sys, binascii; sys.stdout.buffer.write(binascii.unhexlify(sys.stdin.read().strip()))'; }
raw=$("$bin/vxmadm" browse "$qm" PAYROLL)
echo "$raw" | grep '^MSG' | tr ' ' '\n' | grep -E '^(length|Format|CodedCharSetId)='
echo "$raw" | sed -n 's/^DATA //p' | unhex | od -A d -t x1z -v | sed -n 1,12p
if echo "$raw" | sed -n 's/^DATA //p' | unhex | grep -qa "Salary of Carol"; then
  echo "!! the clear text is on the queue"; exit 1
fi
echo "== the clear text is nowhere in the stored message"

# The get side, in other processes with bob's keystore.conf: the exit reads
# the RKVX header, verifies and decrypts the token, checks the signer
# against the policy and hands vxmget the original data and format.
mkdir -p "$conf/bob"
bob_conf=$conf/bob/keystore.conf
printf 'cms.keystore=%s\ncms.certificate=bob\n' "$(pkienv VTR_PKI_KDB_BOB)" >"$bob_conf"
chmod 600 "$bob_conf"
echo "== vxmget (another process, bob's keystore.conf) gets the clear message"
VXS_KEYSTORE_CONF=$bob_conf "$bin/vxmget" "$qm" PAYROLL 2>&1 | grep -E 'KLVD|GET|MD|Salary'
# A tampered message: the stored bytes of a protected message with one byte
# of its token changed, put by a process that does not load the exit (the
# ApiExit stanza left out of qm.ini for that one put).
ini=$VXM_DATA_PATH/qmgrs/$qm/qm.ini
"$bin/vxmput" "$qm" PAYROLL --format "VXSTR   " "$secret" >/dev/null 2>&1
stored=$("$bin/vxmadm" browse "$qm" PAYROLL | sed -n 's/^DATA //p')
VXS_KEYSTORE_CONF=$bob_conf "$bin/vxmget" "$qm" PAYROLL >/dev/null 2>&1
tampered=$(python3 -c 'import sys; h=sys.argv[1]; i=len(h)-80; print(h[:i] + "%02X" % (int(h[i:i+2], 16) ^ 1) + h[i+2:])' "$stored")
cp "$ini" "$ini.with-exit"
awk '/^ApiExit:/ {skip=1; next} skip && /^[ \t]/ {next} {skip=0; print}' "$ini.with-exit" >"$ini"
echo "== a process without the exit puts a tampered copy (one byte of the token changed)"
"$bin/vxmput" "$qm" PAYROLL --hex --format "        " "$tampered" | grep PUT
mv "$ini.with-exit" "$ini"
echo "== vxmget gets completion code 2 (2063); the message goes to the error queue"
VXS_KEYSTORE_CONF=$bob_conf "$bin/vxmget" "$qm" PAYROLL 2>&1 | grep -E 'KLVD|GET' || true
"$bin/vxmadm" list "$qm" | grep -E 'name=(PAYROLL|SYSTEM.PROTECTION.ERROR.QUEUE) ' | cut -d' ' -f1-4
"$bin/vxmadm" browse "$qm" SYSTEM.PROTECTION.ERROR.QUEUE | grep '^MSG' | tr ' ' '\n' |
  grep -E '^(length|Format)='
echo "== vxmput puts again; a consumer (vxmget --consume, another process, bob's keystore.conf) receives it clear"
"$bin/vxmput" "$qm" PAYROLL --format "VXSTR   " "$secret" 2>&1 | grep -E 'KLVD|PUT'
VXS_KEYSTORE_CONF=$bob_conf "$bin/vxmget" "$qm" PAYROLL --consume 1 2>&1 | grep -E 'KLVD|CALLBACK|MD|Salary'
