#!/usr/bin/env bash
# CTest fixture ventrel_pki: a fresh test PKI in OUTDIR whose OCSP and CRL
# locations use a loopback port that is free now. OUTDIR belongs to the
# fixture, so the PKI of its last run is replaced.
#   pki_setup.sh OUTDIR MAKE-TEST-PKI VTRKDB VTRTESTRESPONDER
set -euo pipefail
[[ $# -eq 4 ]] || { echo "usage: $0 OUTDIR MAKE-TEST-PKI VTRKDB VTRTESTRESPONDER" >&2; exit 1; }
port=$(python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')
VTRKDB=$3 VTRTESTRESPONDER=$4 bash "$2" "$1" --port "$port" --replace
