#!/usr/bin/env bash
# Installs the packages, builds, and runs the demo against the stand-in queue
# manager in the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh normal
