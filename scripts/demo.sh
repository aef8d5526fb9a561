#!/usr/bin/env bash
# Installs the packages, builds, and runs the demo against the stand-in queue
# manager in the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh normal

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
