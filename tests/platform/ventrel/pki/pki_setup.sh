#!/usr/bin/env bash
# CTest fixture ventrel_pki: the test PKI in OUTDIR, whose OCSP and CRL
# locations use a loopback port that is free now. OUTDIR belongs to the
# fixture. The PKI of an earlier run of this build is used again while it
# is current: complete, made in the last 12 hours (the not-yet-valid
# certificate becomes valid a day after it is made) by the generator and
# vtrkdb as they are now, unchanged since (no file in OUTDIR added or
# changed after pki.env; the token's directory aside, where SoftHSM2 keeps
# its own records of use), and with its port free. Otherwise a new PKI
# replaces it.
#   pki_setup.sh OUTDIR MAKE-TEST-PKI VTRKDB VTRTESTRESPONDER
set -euo pipefail
[[ $# -eq 4 ]] || { echo "usage: $0 OUTDIR MAKE-TEST-PKI VTRKDB VTRTESTRESPONDER" >&2; exit 1; }

# Prints a loopback port that is free now: PORT itself, or any when PORT is
# 0; fails when PORT is taken. Bound as the test responder binds it, so that
# connections of its last run that are closing do not count.
free_port() {
  python3 -c 'import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
print(s.getsockname()[1])' "$1" 2>/dev/null
}

current() {  # OUTDIR MAKE-TEST-PKI VTRKDB
  local env=$1/pki.env port
  [[ -f $env && $env -nt $2 && $env -nt $3 && -n $(find "$env" -mmin -720) ]] || return 1
  [[ -z $(find "$1" -mindepth 1 -path "$1/tokens" -prune -o ! -name pki.env ! -name pki.files -cnewer "$env" -print -quit) ]] ||
    return 1
  port=$(sed -n "s/^VTR_PKI_PORT='\([0-9]*\)'\$/\1/p" "$env")
  [[ -n $port ]] && free_port "$port" >/dev/null
}

if current "$1" "$2" "$3"; then
  echo "the test PKI in $1 is current; used again"
  exit 0
fi
port=$(free_port 0)
VTRKDB=$3 VTRTESTRESPONDER=$4 bash "$2" "$1" --port "$port" --replace
