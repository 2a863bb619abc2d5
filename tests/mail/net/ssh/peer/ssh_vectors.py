# Builds SSH values from their definitions for the tests to compare with:
#   ssh_vectors.py hash ALG X F P G PBITS REPLY CV SV IC IS KS SID SIZES
#     the exchange hash H and keys A..F (sizes "a,b,c,d,e,f"), one hex line each;
#   ssh_vectors.py packet CIPHER MAC KEY IV MACKEY SEQ PAYLOAD BLOCK PADBYTE
#     the encrypted packet followed by its MAC, as hex.
# Every argument but the names and sizes is hex.
import hashlib
import hmac
import struct
import sys
import warnings

warnings.simplefilter("ignore")
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def string(b):
    return struct.pack(">I", len(b)) + b


def mpint(n):
    if n == 0:
        return string(b"")
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    if b[0] & 0x80:
        b = b"\0" + b
    return string(b)


def h(x):
    return bytes.fromhex(x)


def exchange_hash(args):
    alg, x, f, p, g, pbits, reply, cv, sv, ic, iss, ks, sid, sizes = args
    x, f, p, g = (int(v, 16) for v in (x, f, p, g))
    e, k = pow(g, x, p), pow(f, x, p)
    digest = hashlib.sha256 if alg == "256" else hashlib.sha1
    data = string(h(cv)) + string(h(sv)) + string(h(ic)) + string(h(iss)) + string(h(ks))
    if reply == "33":
        data += struct.pack(">III", 1024, int(pbits), 8192) + mpint(p) + mpint(g)
    data += mpint(e) + mpint(f) + mpint(k)
    H = digest(data).digest()
    print(H.hex())
    for letter, size in zip(b"ABCDEF", (int(s) for s in sizes.split(","))):
        key = digest(mpint(k) + H + bytes([letter]) + h(sid)).digest()
        while len(key) < size:
            key += digest(mpint(k) + H + key).digest()
        print(key[:size].hex())


def packet(args):
    cipher, mac, key, iv, mac_key, seq, payload, block, pad_byte = args
    payload, block = h(payload), int(block)
    length = len(payload) + 5
    padding = block - length % block
    if padding < 4:
        padding += block
    plain = struct.pack(">IB", length + padding - 4, padding) + payload + h(pad_byte) * padding
    mode = modes.CTR(h(iv)) if cipher.endswith("ctr") else modes.CBC(h(iv)) if h(iv) else None
    algorithm = {"aes": algorithms.AES, "3des": algorithms.TripleDES, "blowfish": algorithms.Blowfish,
                 "arcfour": algorithms.ARC4}[cipher.split("-")[0]](h(key))
    encryptor = Cipher(algorithm, mode).encryptor()
    if cipher == "arcfour":
        encryptor.update(b"\0" * 1536)
    tag = hmac.new(h(mac_key), struct.pack(">I", int(seq)) + plain, mac).digest()
    print((encryptor.update(plain) + tag).hex())


{"hash": exchange_hash, "packet": packet}[sys.argv[1]](sys.argv[2:])
