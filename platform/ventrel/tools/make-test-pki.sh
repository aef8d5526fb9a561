#!/usr/bin/env bash
# Generates the test PKI of the Ventrel stand-in into OUTDIR:
#   make-test-pki.sh OUTDIR --port N [--replace]
# Needs openssl, softhsm2-util, pkcs11-tool and vtrkdb (found through $VTRKDB,
# beside this script or on PATH); vtrtestresponder is found the same way
# ($VTRTESTRESPONDER) and only named in pki.env. Writes OUTDIR/pki.env (mode 0600) with the
# paths, labels, DNs, PINs and the port; tests read it, and OUTDIR/pki.files
# lists every file and directory the script made there.
# OUTDIR must be empty or new. One that holds a PKI of this script keeps its
# keys unless --replace is given: then what pki.files lists is removed and a
# new PKI made; anything else in OUTDIR stays as it is. Any other OUTDIR is
# refused; a refusal changes nothing and exits 2.
#
# pki.env (KEY='value', shell-quoted):
#   VTR_PKI_DIR, VTR_PKI_PORT, VTR_PKI_OCSP_URL (http://127.0.0.1:N/),
#   VTR_PKI_VTRKDB, VTR_PKI_RESPONDER, VTR_PKI_RESPONDER_CONF, VTR_PKI_CRL_DIR,
#   VTR_PKI_CHAIN (issuing + root PEM), VTR_PKI_{ROOT,ISSUING,FOREIGN}_CRL (DER),
#   VTR_PKI_ROOT_LABEL, VTR_PKI_ISSUING_LABEL (labels of the CAs in the databases),
#   for X in ROOT ISSUING OCSP FOREIGN_CA: VTR_PKI_X_{CERT,CERT_DER,KEY,DN},
#   for X in ALICE BOB CAROL SMITH SPECIAL NONASCII MULTI LONG EXPIRED NOTYET
#     REVOKED UNKNOWN FOREIGN: VTR_PKI_X_{LABEL,CERT,CERT_DER,KEY,DN,SERIAL}
#     (DN in RFC 4514 form, most specific RDN first),
#   key databases (names without extension) VTR_PKI_KDB_{ALICE,BOB,CAROL,
#     SECONDARY,STASH_MODE,NO_STASH,WRONG_PASSWORD},
#   token: VTR_PKI_SOFTHSM2_CONF, VTR_PKI_PKCS11_MODULE, VTR_PKI_TOKEN_LABEL,
#     VTR_PKI_TOKEN_PIN, VTR_PKI_TOKEN_SO_PIN, VTR_PKI_TOKEN_CERT_LABEL,
#     VTR_PKI_TOKEN_KEY_ID.
set -euo pipefail
umask 077

usage() { echo "usage: $0 OUTDIR --port N [--replace]" >&2; exit 1; }
[[ ($# -eq 3 || ($# -eq 4 && $4 == --replace)) && $2 == --port && $3 =~ ^[0-9]+$ ]] || usage
(( $3 >= 1 && $3 <= 65535 )) || usage
out=$1 port=$3 replace=${4:-}
refuse() { echo "$0: $out: $1; nothing changed" >&2; exit 2; }

# An earlier PKI of this script is replaced only when asked; what it did not
# make (others) is never removed.
replacing= others=
if [[ -e $out && ! -d $out ]]; then
  refuse "not a directory"
elif [[ -d $out && -n $(ls -A "$out") ]]; then
  [[ -f $out/pki.files ]] || refuse "not empty and holds no test PKI made by this script"
  [[ $replace == --replace ]] ||
    refuse "holds a test PKI; its keys are kept (messages protected with them stay readable). Give --replace to make new keys there"
  others=$(cd "$out" && find . -mindepth 1 -printf '%P\n' | sort | comm -23 - <(sort pki.files))
  replacing=yes
fi

here=$(cd "$(dirname "$0")" && pwd)
tool() {  # NAME VALUE-OF-ITS-VARIABLE: the program's absolute path, or nothing
  if [[ -n $2 ]]; then readlink -f "$2"
  elif [[ -x $here/$1 ]]; then echo "$here/$1"
  else command -v "$1" || true
  fi
}
vtrkdb=$(tool vtrkdb "${VTRKDB:-}")
responder=$(tool vtrtestresponder "${VTRTESTRESPONDER:-}")
[[ -n $vtrkdb ]] || { echo "$0: vtrkdb not found (set VTRKDB)" >&2; exit 2; }
module=$(dpkg -L libsofthsm2 2>/dev/null | grep '/libsofthsm2\.so$' | head -n 1) ||
  { echo "$0: package libsofthsm2 is not installed" >&2; exit 2; }
module=$(readlink -f "$module")

# Children before their directories; a directory that holds others stays.
if [[ -n $replacing ]]; then
  (cd "$out" && sort -r pki.files | while IFS= read -r made; do
     if [[ ! -d $made || -L $made ]]; then rm -f "$made"
     elif [[ -z $(ls -A "$made") ]]; then rmdir "$made"
     fi
   done)
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$out"
# Whatever happens from here, pki.files lists what the script made, so that a
# failed run can be replaced too.
record() {
  { find . -mindepth 1 ! -name pki.files -printf '%P\n' | sort | comm -23 - <(printf '%s\n' "$others" | sort)
    echo pki.files; } > pki.files
}
trap record EXIT
trap 'exit 1' HUP INT TERM
mkdir -p keys certs db http tokens
url=http://127.0.0.1:$port

rnd() { openssl rand -hex "$1"; }

# ---------------------------------------------------------------- keys
# Every identity has its own RSA-2048 key; generate them four at a time.
names=(root issuing ocsp foreign-ca alice bob carol smith special nonascii multi long
       expired notyet revoked unknown foreign)
printf '%s\n' "${names[@]}" | xargs -P 4 -I{} \
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out keys/{}.key -quiet

# ---------------------------------------------------------------- CAs
cat > ca.cnf <<EOF
[ca]
default_ca = ca_default
[ca_default]
database = \$ENV::VTR_CA_DIR/index.txt
serial = \$ENV::VTR_CA_DIR/serial
new_certs_dir = \$ENV::VTR_CA_DIR
default_md = sha256
default_days = 365
default_crl_days = 30
policy = policy_any
unique_subject = no
email_in_dn = no
[policy_any]
commonName = optional
[req]
distinguished_name = req_dn
[req_dn]
[v3_root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[v3_issuing]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
authorityInfoAccess = OCSP;URI:$url/
crlDistributionPoints = URI:$url/root.crl
[v3_ocsp]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = OCSPSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[v3_ee]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation, keyEncipherment
extendedKeyUsage = emailProtection
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
authorityInfoAccess = OCSP;URI:$url/
crlDistributionPoints = URI:$url/\$ENV::VTR_CRL
EOF

# ca.cnf takes the CA's directory and its CRL's name from the environment.
export VTR_CA_DIR=ca-root VTR_CRL=root.crl
newca() {  # dir
  mkdir -p "$1"; : > "$1/index.txt"; rnd 8 | tr a-f A-F > "$1/serial"
}
newca ca-root; newca ca-issuing; newca ca-foreign

# sign CA-DIR CRL-NAME EXTENSIONS SUBJECT KEY OUT [ca options...]
sign() {
  local cadir=$1 crl=$2 ext=$3 subj=$4 key=$5 cert=$6; shift 6
  openssl req -new -config ca.cnf -utf8 -multivalue-rdn -subj "$subj" -key "keys/$key.key" -out "$cadir/req.csr"
  VTR_CA_DIR=$cadir VTR_CRL=$crl openssl ca -config ca.cnf -batch -notext -preserveDN -utf8 -multivalue-rdn \
    -extensions "$ext" -in "$cadir/req.csr" -out "certs/$cert.pem" "$@" 2>/dev/null
  openssl x509 -in "certs/$cert.pem" -outform DER -out "certs/$cert.der"
}

root_dn="/C=XX/O=Test/CN=Test Root CA"
openssl req -x509 -new -config ca.cnf -subj "$root_dn" -key keys/root.key -days 3650 -extensions v3_root \
  -set_serial "0x$(rnd 8)" -out certs/root.pem
openssl x509 -in certs/root.pem -outform DER -out certs/root.der
openssl req -x509 -new -config ca.cnf -subj "/C=XX/O=Foreign/CN=Test Foreign CA" -key keys/foreign-ca.key \
  -days 3650 -extensions v3_root -set_serial "0x$(rnd 8)" -out certs/foreign-ca.pem
openssl x509 -in certs/foreign-ca.pem -outform DER -out certs/foreign-ca.der

root=(-cert certs/root.pem -keyfile keys/root.key)
issuing=(-cert certs/issuing.pem -keyfile keys/issuing.key)
sign ca-root root.crl v3_issuing "/C=XX/O=Test/CN=Test Issuing CA" issuing issuing "${root[@]}" -days 3650
sign ca-issuing issuing.crl v3_ocsp "/C=XX/O=Test/CN=Test OCSP Responder" ocsp ocsp "${issuing[@]}"
cat certs/issuing.pem certs/root.pem > certs/chain.pem

# ---------------------------------------------------------------- end entities
long_subj="/C=XX/O=Test"
for i in $(seq -w 1 40); do long_subj+="/OU=Organisational unit number $i of a very long subject"; done
long_subj+="/CN=long"

# name|subject (openssl -subj form: least specific RDN first)|DN (RFC 4514: most specific first)
ees=(
  'alice|/C=XX/O=Test/CN=alice|CN=alice,O=Test,C=XX'
  'bob|/C=XX/O=Test/CN=bob|CN=bob,O=Test,C=XX'
  'carol|/C=XX/O=Test/CN=carol|CN=carol,O=Test,C=XX'
  'smith|/C=XX/O=Test/CN=Smith, John|CN=Smith\, John,O=Test,C=XX'
  'special|/C=XX/O=Test/CN=\#odd\+name=x;y\"z|CN=\#odd\+name\=x\;y\"z,O=Test,C=XX'
  'nonascii|/C=XX/O=Test/CN=Jürgen Müller-Łukasz|CN=Jürgen Müller-Łukasz,O=Test,C=XX'
  'multi|/C=XX/O=Test/CN=multi+UID=m001|CN=multi+UID=m001,O=Test,C=XX'
  "long|$long_subj|"
  'expired|/C=XX/O=Test/CN=expired|CN=expired,O=Test,C=XX'
  'notyet|/C=XX/O=Test/CN=notyet|CN=notyet,O=Test,C=XX'
  'revoked|/C=XX/O=Test/CN=revoked|CN=revoked,O=Test,C=XX'
  'unknown|/C=XX/O=Test/CN=unknown|CN=unknown,O=Test,C=XX'
  'foreign|/C=XX/O=Foreign/CN=foreign|CN=foreign,O=Foreign,C=XX'
)
# The long DN: the subject's RDNs reversed and joined with commas.
long_dn=$(tr '/' '\n' <<<"${long_subj#/}" | tac | paste -sd, -)

past=$(date -u -d '-2 days' +%Y%m%d%H%M%SZ) yesterday=$(date -u -d '-1 day' +%Y%m%d%H%M%SZ)
soon=$(date -u -d '+1 day' +%Y%m%d%H%M%SZ) later=$(date -u -d '+2 days' +%Y%m%d%H%M%SZ)
for e in "${ees[@]}"; do
  IFS='|' read -r name subj dn <<<"$e"
  case $name in
    foreign) sign ca-foreign foreign.crl v3_ee "$subj" "$name" "$name" -cert certs/foreign-ca.pem -keyfile keys/foreign-ca.key ;;
    expired) sign ca-issuing issuing.crl v3_ee "$subj" "$name" "$name" "${issuing[@]}" -startdate "$past" -enddate "$yesterday" ;;
    notyet)  sign ca-issuing issuing.crl v3_ee "$subj" "$name" "$name" "${issuing[@]}" -startdate "$soon" -enddate "$later" ;;
    *)       sign ca-issuing issuing.crl v3_ee "$subj" "$name" "$name" "${issuing[@]}" ;;
  esac
done
VTR_CA_DIR=ca-issuing VTR_CRL=issuing.crl openssl ca -config ca.cnf -batch "${issuing[@]}" \
  -revoke certs/revoked.pem -crl_reason keyCompromise 2>/dev/null

# ---------------------------------------------------------------- CRLs and responder index
crl() {  # CA-DIR NAME cert key
  VTR_CA_DIR=$1 VTR_CRL=$2 openssl ca -config ca.cnf -batch -gencrl -cert "$3" -keyfile "$4" -out "$1/crl.pem" 2>/dev/null
  openssl crl -in "$1/crl.pem" -outform DER -out "http/$2"
}
crl ca-root root.crl certs/root.pem keys/root.key
crl ca-issuing issuing.crl certs/issuing.pem keys/issuing.key
crl ca-foreign foreign.crl certs/foreign-ca.pem keys/foreign-ca.key
unknown_serial=$(openssl x509 -in certs/unknown.pem -noout -serial | cut -d= -f2)
awk -F'\t' -v s="$unknown_serial" 'toupper($4) != toupper(s)' ca-issuing/index.txt > ocsp-issuing.txt
cp ca-root/index.txt ocsp-root.txt

# Configuration of vtrtestresponder (tab-separated)
{
  printf 'port\t%s\n' "$port"
  printf 'crl-dir\t%s\n' "$out/http"
  printf 'ca\t%s\t%s\t%s\t%s\n' "$out/certs/issuing.pem" "$out/certs/ocsp.pem" "$out/keys/ocsp.key" "$out/ocsp-issuing.txt"
  printf 'ca\t%s\t%s\t%s\t%s\n' "$out/certs/root.pem" "$out/certs/root.pem" "$out/keys/root.key" "$out/ocsp-root.txt"
  printf 'rogue\t%s\t%s\n' "$out/certs/foreign-ca.pem" "$out/keys/foreign-ca.key"
} > responder.conf

# ---------------------------------------------------------------- key databases
# secondary: both CAs and every end entity as a peer. alice, bob and carol:
# a copy of it (with its stash) whose own entry also holds the key.
kdb_add() { "$vtrkdb" add -db "$1" -label "$2" -cert "certs/$3.pem" "${@:4}"; }
"$vtrkdb" create -db db/secondary
kdb_add db/secondary root-ca root
kdb_add db/secondary issuing-ca issuing
for e in "${ees[@]}"; do kdb_add db/secondary "${e%%|*}" "${e%%|*}"; done
for n in alice bob carol; do
  cp db/secondary.kdb "db/$n.kdb"; cp db/secondary.sth "db/$n.sth"
  "$vtrkdb" remove -db "db/$n" -label "$n"
  kdb_add "db/$n" "$n" "$n" -key "keys/$n.key"
done

cp db/alice.kdb db/stash-mode.kdb; cp db/alice.sth db/stash-mode.sth; chmod 0644 db/stash-mode.sth
cp db/alice.kdb db/no-stash.kdb
cp db/alice.kdb db/wrong-password.kdb; rnd 24 > db/wrong-password.sth

# ---------------------------------------------------------------- SoftHSM2 token
cat > softhsm2.conf <<EOF
directories.tokendir = $out/tokens
objectstore.backend = file
log.level = ERROR
slots.removable = false
EOF
export SOFTHSM2_CONF=$out/softhsm2.conf
token_label=vtr-$(rnd 6) token_pin=$(rnd 8) token_so_pin=$(rnd 8)
softhsm2-util --init-token --free --label "$token_label" --so-pin "$token_so_pin" --pin "$token_pin" >/dev/null
openssl pkcs8 -topk8 -nocrypt -in keys/alice.key -out keys/alice.p8
softhsm2-util --import keys/alice.p8 --token "$token_label" --pin "$token_pin" --label alice --id 01 >/dev/null
p11cert() {  # label id cert
  pkcs11-tool --module "$module" --token-label "$token_label" --login --pin "$token_pin" \
    --write-object "certs/$3.der" --type cert --label "$1" --id "$2" >/dev/null 2>&1
}
p11cert alice 01 alice
p11cert root-ca 02 root
p11cert issuing-ca 03 issuing

# ---------------------------------------------------------------- pki.env
q() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
{
  echo "# Test PKI for the Ventrel stand-in; KEY='value' lines (shell-quoted)."
  echo "VTR_PKI_DIR=$(q "$out")"
  echo "VTR_PKI_PORT=$(q "$port")"
  echo "VTR_PKI_OCSP_URL=$(q "$url/")"
  echo "VTR_PKI_VTRKDB=$(q "$vtrkdb")"
  echo "VTR_PKI_RESPONDER=$(q "$responder")"
  echo "VTR_PKI_RESPONDER_CONF=$(q "$out/responder.conf")"
  echo "VTR_PKI_CRL_DIR=$(q "$out/http")"
  for c in root issuing ocsp foreign-ca; do
    v=VTR_PKI_$(tr a-z- A-Z_ <<<"$c")
    echo "${v}_CERT=$(q "$out/certs/$c.pem")"
    echo "${v}_CERT_DER=$(q "$out/certs/$c.der")"
    echo "${v}_KEY=$(q "$out/keys/$c.key")"
    echo "${v}_DN=$(q "$(openssl x509 -in "certs/$c.pem" -noout -subject -nameopt RFC2253 | sed 's/^subject=//')")"
  done
  echo "VTR_PKI_ROOT_LABEL='root-ca'"
  echo "VTR_PKI_ISSUING_LABEL='issuing-ca'"
  echo "VTR_PKI_CHAIN=$(q "$out/certs/chain.pem")"
  for c in root issuing foreign; do
    echo "VTR_PKI_$(tr a-z A-Z <<<"$c")_CRL=$(q "$out/http/$c.crl")"
  done
  for e in "${ees[@]}"; do
    IFS='|' read -r name subj dn <<<"$e"
    [[ $name == long ]] && dn=$long_dn
    v=VTR_PKI_$(tr a-z A-Z <<<"$name")
    echo "${v}_LABEL=$(q "$name")"
    echo "${v}_CERT=$(q "$out/certs/$name.pem")"
    echo "${v}_CERT_DER=$(q "$out/certs/$name.der")"
    echo "${v}_KEY=$(q "$out/keys/$name.key")"
    echo "${v}_DN=$(q "$dn")"
    echo "${v}_SERIAL=$(q "$(openssl x509 -in "certs/$name.pem" -noout -serial | cut -d= -f2)")"
  done
  for d in alice bob carol secondary stash-mode no-stash wrong-password; do
    echo "VTR_PKI_KDB_$(tr a-z- A-Z_ <<<"$d")=$(q "$out/db/$d")"
  done
  echo "VTR_PKI_SOFTHSM2_CONF=$(q "$out/softhsm2.conf")"
  echo "VTR_PKI_PKCS11_MODULE=$(q "$module")"
  echo "VTR_PKI_TOKEN_LABEL=$(q "$token_label")"
  echo "VTR_PKI_TOKEN_PIN=$(q "$token_pin")"
  echo "VTR_PKI_TOKEN_SO_PIN=$(q "$token_so_pin")"
  echo "VTR_PKI_TOKEN_CERT_LABEL='alice'"
  echo "VTR_PKI_TOKEN_KEY_ID='01'"
} > pki.env.tmp
chmod 0600 pki.env.tmp
mv pki.env.tmp pki.env
