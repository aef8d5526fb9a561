#!/usr/bin/env bash
# Installs the packages, builds, and runs the demo against the stand-in queue
# manager in the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh normal

# A queue manager under the build tree, a queue, a message put by one
# process and got back by another. Run twice, it starts afresh each time.
bin=build/normal/root/opt/vxm/bin
export VXM_DATA_PATH="$PWD/build/normal/root/var/vxm"
qm=DEMO
echo "== queue manager $qm in $VXM_DATA_PATH/qmgrs/$qm"
"$bin/vxmadm" delete "$qm" >/dev/null 2>&1 || true
"$bin/vxmadm" create "$qm"
"$bin/vxmadm" define "$qm" DEMO.QUEUE
echo "== vxmput (one process) puts a message"
"$bin/vxmput" "$qm" DEMO.QUEUE "Hello from vxmput, pid $$"
echo "== the queue now"
"$bin/vxmadm" list "$qm" | grep 'name=DEMO.QUEUE'
echo "== vxmget (another process) gets it back"
"$bin/vxmget" "$qm" DEMO.QUEUE
