#!/usr/bin/env bash
# Makes the certificate fixtures of the X.509 tests with OpenSSL and Debian's GOST engine
# (libengine-gost-openssl). Run once from this folder; the outputs are committed.
set -euo pipefail
cd "$(dirname "$0")"
G="-engine gost"
DAYS=3650

# RSA, version 3 with extensions, serial with a leading zero byte.
openssl req -x509 -newkey rsa:2048 -nodes -keyout /dev/null -sha256 -days $DAYS \
    -subj "/C=RU/O=Test Org/CN=RSA Test" -set_serial 0x8F0102 -outform DER -out rsa_v3.der

# GOST keys: algorithm:parameter set, file stem.
gost() {
    local alg=$1 paramset=$2 stem=$3 md=$4 cn=$5
    openssl genpkey $G -algorithm "$alg" -pkeyopt paramset:"$paramset" -out "$stem.key" 2>/dev/null
    openssl req $G -x509 -key "$stem.key" -"$md" -days $DAYS -subj "/C=RU/L=Moscow/CN=$cn" \
        -set_serial 0x1234 -outform DER -out "$stem.der" 2>/dev/null
    openssl pkey $G -in "$stem.key" -pubout -outform DER -out "$stem.pub.der" 2>/dev/null
    rm -f "$stem.key"
}
gost gost2001 A gost2001_a md_gost94 "GOST 2001 A"
gost gost2012_256 A gost2012_256_a md_gost12_256 "GOST 2012-256 A"
gost gost2012_256 TCA gost2012_256_tca md_gost12_256 "GOST 2012-256 TCA"
gost gost2012_256 TCB gost2012_256_tcb md_gost12_256 "GOST 2012-256 TCB"
gost gost2012_512 A gost2012_512_a md_gost12_512 "GOST 2012-512 A"
openssl x509 -in rsa_v3.der -inform DER -pubkey -noout | openssl pkey -pubin -outform DER -out rsa_v3.pub.der

# Hand-made certificates (signatures are not valid; only the structure counts):
#  crafted_v1:       version 1 (6 TBS fields), serial 00 8F, issuer CN a BMPString in the second RDN,
#                    subject with a multi-valued RDN whose first attribute (by DER order) is the CN,
#                    GeneralizedTime validity, RSA key of rsa_v3.
#  crafted_v3_noext: version 3 without extensions (7 TBS fields), subject with a multi-valued RDN
#                    whose first attribute is the country (the CN sorts after it), GOST 2001 key.
python3 - <<'PY'
def tlv(tag, body):
    n = len(body)
    if n < 0x80:
        head = bytes([n])
    else:
        b = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(b)]) + b
    return bytes([tag]) + head + body

def seq(*items): return tlv(0x30, b"".join(items))
def set_(*items): return tlv(0x31, b"".join(items))
OID = {"C": bytes.fromhex("0603550406"), "CN": bytes.fromhex("0603550403"), "O": bytes.fromhex("060355040A")}
def atv(kind, tag, text): return seq(OID[kind], tlv(tag, text))
alg_rsa_sha256 = bytes.fromhex("300D06092A864886F70D01010B0500")
alg_gost2001 = bytes.fromhex("300A06062A8503020203 0500".replace(" ", ""))
rsa_spki = open("rsa_v3.pub.der", "rb").read()
gost_spki = open("gost2001_a.pub.der", "rb").read()

issuer = seq(set_(atv("C", 0x13, b"RU")), set_(atv("CN", 0x1E, "Тест BMP".encode("utf-16-be"))))
cn_first = sorted([atv("CN", 0x0C, b"A"), atv("C", 0x13, b"RU")])
subject = seq(set_(atv("O", 0x0C, "Org №1 — “Ромашка”".encode())), set_(*cn_first))
validity = seq(tlv(0x18, b"20240229120000Z"), tlv(0x18, b"20491231235959Z"))
tbs = seq(tlv(0x02, bytes.fromhex("008F")), alg_rsa_sha256, issuer, validity, subject, rsa_spki)
open("crafted_v1.der", "wb").write(seq(tbs, alg_rsa_sha256, tlv(0x03, b"\x00" + bytes(16))))

c_first = sorted([atv("CN", 0x0C, b"Long common name"), atv("C", 0x13, b"RU")])
subject2 = seq(set_(*c_first))
validity2 = seq(tlv(0x17, b"491231235959Z"), tlv(0x17, b"500101000000Z"))
tbs2 = seq(tlv(0xA0, tlv(0x02, b"\x02")), tlv(0x02, b"\x01"), alg_gost2001, issuer, validity2, subject2, gost_spki)
open("crafted_v3_noext.der", "wb").write(seq(tbs2, alg_gost2001, tlv(0x03, b"\x00" + bytes(64))))
PY

# Expected values, read by the tests: openssl's own view of each certificate.
for c in rsa_v3 gost2001_a gost2012_256_a gost2012_256_tca gost2012_256_tcb gost2012_512_a crafted_v1 crafted_v3_noext; do
    openssl x509 $G -in "$c.der" -inform DER -noout -text -nameopt utf8 > "$c.txt" 2>/dev/null
done
