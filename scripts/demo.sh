#!/usr/bin/env bash
# Installs the packages, builds, and runs the demo against the stand-in queue
# manager in the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh normal

# A queue manager under the build tree, a queue, a message put by one
# process and got back by another, both unchanged sample applications
# running through an API exit that the queue manager's qm.ini loads (the
# recording test exit until the system's own exit exists). Run twice, it
# starts afresh each time.
bin=build/normal/root/opt/vxm/bin
exits=build/normal/tests/platform/vx/exitdrv
export VXM_DATA_PATH="$PWD/build/normal/root/var/vxm"
qm=DEMO
echo "== queue manager $qm in $VXM_DATA_PATH/qmgrs/$qm"
"$bin/vxmadm" delete "$qm" >/dev/null 2>&1 || true
"$bin/vxmadm" create "$qm"
"$bin/vxmadm" define "$qm" DEMO.QUEUE
echo "== qm.ini loads the API exit"
cat >>"$VXM_DATA_PATH/qmgrs/$qm/qm.ini" <<INI
ApiExit:
  Name=recorder
  Module=$PWD/$exits/librecexit.so
  ModuleThreaded=$PWD/$exits/librecexit_r.so
  Function=vxseinit
INI
sed -n '/^ApiExit:/,$p' "$VXM_DATA_PATH/qmgrs/$qm/qm.ini"
export RECEXIT_LOG="$VXM_DATA_PATH/qmgrs/$qm/exit-record.log"
rm -f "$RECEXIT_LOG"
echo "== vxmput (one process) puts a message"
"$bin/vxmput" "$qm" DEMO.QUEUE "Hello from vxmput, pid $$"
echo "== the queue now"
"$bin/vxmadm" list "$qm" | grep 'name=DEMO.QUEUE'
echo "== vxmget (another process) gets it back"
"$bin/vxmget" "$qm" DEMO.QUEUE
echo "== what the exit saw (I: initialisation, B/A: before/after exit function N)"
cut -d' ' -f1-6 "$RECEXIT_LOG"
