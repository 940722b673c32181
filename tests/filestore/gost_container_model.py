#!/usr/bin/env python3
"""Independent model of a file key store container, on libgcrypt's GOST 28147-89 block cipher
and MAC (hash test S-box set 1.2.643.2.2.30.0): counter-mode gamma built from single blocks, the
MAC over the plaintext appended after the ciphertext.

Usage: gost_container_model.py KEY_HEX IV_HEX MAC_KEY_HEX FILE FROM TO
Decrypts bytes FROM to TO of the file (ciphertext and its 4-byte MAC); prints the plaintext in
hexadecimal, or "MAC MISMATCH"."""
import ctypes
import sys

SBOX = b"1.2.643.2.2.30.0"
GCRY_CIPHER_GOST28147 = 315
GCRY_CIPHER_MODE_ECB = 1
GCRY_MAC_GOST28147_IMIT = 1
GCRYCTL_SET_SBOX = 73

lib = ctypes.CDLL("libgcrypt.so.20")
lib.gcry_check_version(None)


def check(rc):
    if rc != 0:
        raise SystemExit("libgcrypt error %d" % rc)


def block_cipher(key):
    handle = ctypes.c_void_p()
    check(lib.gcry_cipher_open(ctypes.byref(handle), GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_ECB, 0))
    check(lib.gcry_cipher_ctl(handle, GCRYCTL_SET_SBOX, ctypes.c_char_p(SBOX), ctypes.c_size_t(0)))
    check(lib.gcry_cipher_setkey(handle, key, ctypes.c_size_t(len(key))))

    def encrypt(block):
        out = ctypes.create_string_buffer(8)
        check(lib.gcry_cipher_encrypt(handle, out, ctypes.c_size_t(8), block, ctypes.c_size_t(8)))
        return out.raw

    return encrypt


def counter_mode(key, iv, data):
    encrypt = block_cipher(key)
    s = encrypt(iv)
    n3 = int.from_bytes(s[:4], "little")
    n4 = int.from_bytes(s[4:], "little")
    out = bytearray()
    for at in range(0, len(data), 8):
        n3 = (n3 + 0x01010101) % (1 << 32)
        n4 = n4 + 0x01010104
        if n4 > 0xFFFFFFFF:
            n4 -= 0xFFFFFFFF
        gamma = encrypt(n3.to_bytes(4, "little") + n4.to_bytes(4, "little"))
        out += bytes(a ^ b for a, b in zip(data[at:at + 8], gamma))
    return bytes(out)


def mac(key, data):
    handle = ctypes.c_void_p()
    check(lib.gcry_mac_open(ctypes.byref(handle), GCRY_MAC_GOST28147_IMIT, 0, None))
    check(lib.gcry_mac_ctl(handle, GCRYCTL_SET_SBOX, ctypes.c_char_p(SBOX), ctypes.c_size_t(0)))
    check(lib.gcry_mac_setkey(handle, key, ctypes.c_size_t(len(key))))
    check(lib.gcry_mac_write(handle, data, ctypes.c_size_t(len(data))))
    out = ctypes.create_string_buffer(4)
    size = ctypes.c_size_t(4)
    check(lib.gcry_mac_read(handle, out, ctypes.byref(size)))
    return out.raw[:size.value]


def main():
    key, iv, mac_key = (bytes.fromhex(arg) for arg in sys.argv[1:4])
    with open(sys.argv[4], "rb") as f:
        sealed = f.read()[int(sys.argv[5]):int(sys.argv[6])]
    plain = counter_mode(key, iv, sealed[:-4])
    if mac(mac_key, plain) != sealed[-4:]:
        print("MAC MISMATCH")
        return
    print(plain.hex())


main()
