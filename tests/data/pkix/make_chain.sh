#!/usr/bin/env bash
# Makes the chains, CRLs and keys of the module's certificate tests with OpenSSL and Debian's GOST
# engine into the folder given (run by the tests at start-up; nothing is committed).
#   root256 (CryptoPro A, 2012-256)  -> inter512 (TC26 512 A) -> ee256 (CryptoPro B)
#   root2001 (2001 A, GOST R 34.11-94) -> ee2001
#   inter512_expired, root256_expired: the same keys with validities in the past
#   ee_2055: notBefore UTCTime, notAfter a GeneralizedTime after 2049
#   self: self-issued; tca/tcb roots (no digestParamSet) each over an end entity; ECDSA and RSA chains
#   ee2001_req, ee256_req, inter512_req: the requests of those keys
#   crl_ee256: lists ee256's serial, signed by an unrelated root; crl_empty: lists nothing
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
E="-engine gost"
NOW=$(date -u -d '-1 day' +%Y%m%d%H%M%SZ)
SOON=$(date -u -d '+3650 days' +%Y%m%d%H%M%SZ)

cat > ca.cnf <<'CNF'
[ca]
default_ca = ca_section
[ca_section]
database = index.txt
new_certs_dir = .
serial = serial.txt
policy = any
unique_subject = no
copy_extensions = none
default_crl_days = 30
[any]
commonName = supplied
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = keyCertSign,cRLSign
[ee_ext]
basicConstraints = CA:FALSE
keyUsage = digitalSignature
[req]
distinguished_name = dn
[dn]
CNF
: > index.txt
echo 1001 > serial.txt

key() { # algorithm paramset file
    if [ "$1" = ec ]; then
        openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$2.key"
    elif [ "$1" = rsa ]; then
        openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$2.key"
    else
        openssl genpkey $E -algorithm "$1" -pkeyopt paramset:"$2" -out "$3.key"
    fi
}
csr() { # name
    openssl req $E -new -key "$1.key" -subj "/CN=$1" -config ca.cnf -out "$1.csr"
}
# sign name issuer md extensions start end [selfsign]
sign() {
    local self=()
    [ "${8:-}" = self ] && self=(-selfsign)
    openssl ca $E -batch -config ca.cnf -keyfile "$2.key" -cert "$2.pem" "${self[@]}" -in "$1.csr" -out "$7.pem" \
        -md "$3" -extensions "$4" -startdate "$5" -enddate "$6" -notext
    openssl x509 -in "$7.pem" -outform DER -out "$7.der"
}
root() { # name md [start end]
    csr "$1"
    # A self-signed root needs its own certificate as -cert: a first pass with req -x509.
    openssl req $E -x509 -key "$1.key" -subj "/CN=$1" -config ca.cnf -"$2" -days 1 -out "$1.pem"
    sign "$1" "$1" "$2" ca_ext "${3:-$NOW}" "${4:-$SOON}" "$1" self
}
{
    key gost2012_256 A root256; root root256 md_gost12_256
    key gost2012_512 A inter512; csr inter512
    sign inter512 root256 md_gost12_256 ca_ext "$NOW" "$SOON" inter512
    key gost2012_256 B ee256; csr ee256
    sign ee256 inter512 md_gost12_512 ee_ext "$NOW" "$SOON" ee256
    sign inter512 root256 md_gost12_256 ca_ext 20200101000000Z 20210101000000Z inter512_expired
    sign ee256 inter512 md_gost12_512 ee_ext "$NOW" 20550101000000Z ee_2055
    cp root256.pem root256_current.pem
    sign root256 root256 md_gost12_256 ca_ext 20200101000000Z 20210101000000Z root256_expired self
    cp root256_current.pem root256.pem

    key gost2001 A root2001; root root2001 md_gost94
    key gost2001 B ee2001; csr ee2001
    sign ee2001 root2001 md_gost94 ee_ext "$NOW" "$SOON" ee2001

    key gost2012_256 A self; root self md_gost12_256
    key gost2012_256 TCA tca; root tca md_gost12_256
    key gost2012_256 A ee_tca; csr ee_tca
    sign ee_tca tca md_gost12_256 ee_ext "$NOW" "$SOON" ee_tca
    key gost2012_256 TCB tcb; root tcb md_gost12_256
    key gost2012_256 A ee_tcb; csr ee_tcb
    sign ee_tcb tcb md_gost12_256 ee_ext "$NOW" "$SOON" ee_tcb

    key ec ecroot; root ecroot sha256
    key ec ee_ec; csr ee_ec
    sign ee_ec ecroot sha256 ee_ext "$NOW" "$SOON" ee_ec
    key rsa rsaroot; root rsaroot sha256
    key rsa ee_rsa; csr ee_rsa
    sign ee_rsa rsaroot sha256 ee_ext "$NOW" "$SOON" ee_rsa

    # Requests as OpenSSL writes them.
    for n in ee2001 ee256 inter512; do openssl req $E -in "$n.csr" -outform DER -out "${n}_req.der"; done

    # CRLs by an unrelated root: one naming ee256's serial, one naming nothing.
    key gost2012_256 A crlroot; root crlroot md_gost12_256
    serial=$(openssl x509 -in ee256.pem -noout -serial | cut -d= -f2)
    printf 'R\t%s\t%s\t%s\tunknown\t/CN=ee256\n' 550101000000Z 240101000000Z "$serial" > index.txt
    openssl ca $E -batch -config ca.cnf -keyfile crlroot.key -cert crlroot.pem -gencrl -md md_gost12_256 \
        -out crl_ee256.pem
    openssl crl -in crl_ee256.pem -outform DER -out crl_ee256.der
    : > index.txt
    openssl ca $E -batch -config ca.cnf -keyfile crlroot.key -cert crlroot.pem -gencrl -md md_gost12_256 \
        -out crl_empty.pem
    openssl crl -in crl_empty.pem -outform DER -out crl_empty.der
} > make_chain.log 2>&1
