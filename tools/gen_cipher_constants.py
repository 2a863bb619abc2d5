#!/usr/bin/python3
"""Computes the block-cipher constants from their published definitions and writes
mail/crypto/cipher/CipherTables.cpp.

  AES:       the S-box as inversion in GF(2^8) mod x^8+x^4+x^3+x+1 followed by the
             affine map of FIPS 197; round tables from MixColumns and InvMixColumns
  Blowfish:  P-array and S-boxes are the fractional hexadecimal digits of pi,
             computed here with Machin's formula (8,336 digits)
  DES:       the S-boxes, P, IP, PC-1 and PC-2 as printed in FIPS 46-3, combined
             into S-box/P tables and byte-wise permutation tables
  RC2:       PITABLE as printed in RFC 2268 section 2
  Twofish:   q0 and q1 from their 4-bit tables t0..t3, and the MDS matrix columns
             times q over GF(2^8) mod x^8+x^6+x^5+x^3+1 (the published algorithm)

Run: tools/gen_cipher_constants.py > mail/crypto/cipher/CipherTables.cpp
"""


# ---------------------------------------------------------------- GF(2^8)
def gf_mul(a, b, poly):
    r = 0
    while b:
        if b & 1:
            r ^= a
        a <<= 1
        if a & 0x100:
            a ^= poly
        b >>= 1
    return r


# ---------------------------------------------------------------- AES
def aes_sbox():
    inv = [0] * 256
    for a in range(1, 256):
        for b in range(1, 256):
            if gf_mul(a, b, 0x11B) == 1:
                inv[a] = b
                break
    box = []
    for x in range(256):
        b = inv[x]
        s = b
        for shift in range(1, 5):
            s ^= ((b << shift) | (b >> (8 - shift))) & 0xFF
        box.append(s ^ 0x63)
    return box


def word(b0, b1, b2, b3):
    return (b0 << 24) | (b1 << 16) | (b2 << 8) | b3


def ror(w, n):
    return ((w >> n) | (w << (32 - n))) & 0xFFFFFFFF


# ---------------------------------------------------------------- pi
def arctan_inverse(x, scale):
    total = term = scale // x
    x2, n, sign = x * x, 3, -1
    while term:
        term //= x2
        total += sign * (term // n)
        sign, n = -sign, n + 2
    return total


def pi_times_power_of_two(bits, guard=16):
    """floor(pi * 2^bits) by Machin's formula; the guard bits absorb its rounding."""
    scale = 1 << (bits + guard)
    pi = 16 * arctan_inverse(5, scale) - 4 * arctan_inverse(239, scale)
    return pi >> guard


def pi_hex_fraction_words(count):
    fraction = pi_times_power_of_two(32 * count) - (3 << (32 * count))
    return [(fraction >> (32 * (count - 1 - i))) & 0xFFFFFFFF for i in range(count)]


# ---------------------------------------------------------------- DES (FIPS 46-3)
DES_IP = [58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
          62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
          57, 49, 41, 33, 25, 17, 9, 1, 59, 51, 43, 35, 27, 19, 11, 3,
          61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7]
DES_P = [16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
         2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25]
DES_PC1 = [57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18,
           10, 2, 59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36,
           63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22,
           14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4]
DES_PC2 = [14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10,
           23, 19, 12, 4, 26, 8, 16, 7, 27, 20, 13, 2,
           41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
           44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32]
DES_SHIFTS = [1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1]
DES_S = [
    [[14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7],
     [0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8],
     [4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0],
     [15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13]],
    [[15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10],
     [3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5],
     [0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15],
     [13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9]],
    [[10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8],
     [13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1],
     [13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7],
     [1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12]],
    [[7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15],
     [13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9],
     [10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4],
     [3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14]],
    [[2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9],
     [14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6],
     [4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14],
     [11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3]],
    [[12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11],
     [10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8],
     [9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6],
     [4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13]],
    [[4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1],
     [13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6],
     [1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2],
     [6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12]],
    [[13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7],
     [1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2],
     [7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8],
     [2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11]],
]


def permute(value, table, in_bits):
    """Bit n of the standard's numbering is the n-th most significant of in_bits."""
    out = 0
    for position in table:
        out = (out << 1) | ((value >> (in_bits - position)) & 1)
    return out


def des_sp_tables():
    # S-box i takes six bits b1..b6: row b1b6, column b2b3b4b5; its four output bits
    # land at bits 4i+1..4i+4 of the 32-bit word before P.
    tables = []
    for i, box in enumerate(DES_S):
        row = []
        for six in range(64):
            r = ((six >> 4) & 2) | (six & 1)
            c = (six >> 1) & 15
            before_p = box[r][c] << (28 - 4 * i)
            row.append(permute(before_p, DES_P, 32))
        tables.append(row)
    return tables


def byte_permutation_tables(table):
    """64-bit permutation as eight tables, one per input byte (most significant first)."""
    tables = []
    for byte_index in range(8):
        tables.append([permute(v << (56 - 8 * byte_index), table, 64) for v in range(256)])
    return tables


def inverse(table):
    inv = [0] * len(table)
    for out_pos, in_pos in enumerate(table, 1):
        inv[in_pos - 1] = out_pos
    return inv


# ---------------------------------------------------------------- RC2 (RFC 2268)
RC2_PITABLE = bytes.fromhex(
    "d978f9c419ddb5ed28e9fd794aa0d89dc67e37832b76538e624c6488448bfba2"
    "179a59f587b34f1361456d8d09817d32bd8f40eb86b77b0bf09521225c6b4e82"
    "54d66593ce60b21c7356c014a78cf1dc1275ca1f3bbee4d1423dd430a33cb626"
    "6fbf0eda4669075727f21d9bbc944303f811c7f690ef3ee706c3d52fc8661ed7"
    "08e8eade8052eef784aa72ac354d6a2a961ad2715a1549744b9fd05e0418a4ec"
    "c2e0416e0f51cbcc2491af50a1f47039997c3a8523b8b47afc02365b25559731"
    "2d5dfa98e38a92ae05df2910676cbac9d300e6cfe19ea82c6316013f58e289a9"
    "0d38341bab33ffb0bb480c5fb9b1cd2ec5f3db47e5a59c770aa62068fe7fc1ad")


# ---------------------------------------------------------------- Twofish
TWOFISH_T = [
    [[0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4],
     [0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD],
     [0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1],
     [0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA]],
    [[0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5],
     [0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8],
     [0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF],
     [0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA]],
]
TWOFISH_MDS = [[0x01, 0xEF, 0x5B, 0x5B], [0x5B, 0xEF, 0xEF, 0x01],
               [0xEF, 0x5B, 0x01, 0xEF], [0xEF, 0x01, 0xEF, 0x5B]]


def twofish_q(t):
    def ror4(x):
        return ((x >> 1) | (x << 3)) & 15
    out = []
    for x in range(256):
        a, b = x >> 4, x & 15
        a, b = a ^ b, (a ^ ror4(b) ^ (8 * a)) & 15
        a, b = t[0][a], t[1][b]
        a, b = a ^ b, (a ^ ror4(b) ^ (8 * a)) & 15
        a, b = t[2][a], t[3][b]
        out.append(16 * b + a)
    return out


def twofish_mds_column(column, q):
    """MDS column `column` times q[x], as the little-endian word the round adds."""
    table = []
    for x in range(256):
        y = q[x]
        table.append(sum(gf_mul(TWOFISH_MDS[row][column], y, 0x169) << (8 * row) for row in range(4)))
    return table


# ---------------------------------------------------------------- output
def value_lines(values, per_line, fmt, indent):
    return [indent + " ".join(fmt(v) + "," for v in values[i:i + per_line]) for i in range(0, len(values), per_line)]


def emit_array(name, ctype, values, per_line, fmt):
    lines = [f"extern const {ctype} {name}[{len(values)}] = {{"] + value_lines(values, per_line, fmt, "    ")
    return "\n".join(lines + ["};"])


def emit_2d(name, ctype, rows, per_line, fmt):
    lines = [f"extern const {ctype} {name}[{len(rows)}][{len(rows[0])}] = {{"]
    for row in rows:
        lines += ["    {"] + value_lines(row, per_line, fmt, "        ") + ["    },"]
    return "\n".join(lines + ["};"])


def main():
    for box in DES_S:
        for row in box:
            assert sorted(row) == list(range(16))
    assert sorted(RC2_PITABLE) == list(range(256))
    for table in (DES_IP, DES_P):
        assert sorted(table) == list(range(1, len(table) + 1))

    sbox = aes_sbox()
    inv_sbox = [0] * 256
    for x, s in enumerate(sbox):
        inv_sbox[s] = x
    te0 = [word(gf_mul(s, 2, 0x11B), s, s, gf_mul(s, 3, 0x11B)) for s in sbox]
    td0 = [word(gf_mul(s, 14, 0x11B), gf_mul(s, 9, 0x11B), gf_mul(s, 13, 0x11B), gf_mul(s, 11, 0x11B))
           for s in inv_sbox]
    te = [[ror(w, 8 * k) for w in te0] for k in range(4)]
    td = [[ror(w, 8 * k) for w in td0] for k in range(4)]
    rcon, r = [], 1
    for _ in range(10):
        rcon.append(r)
        r = gf_mul(r, 2, 0x11B)

    pi_words = pi_hex_fraction_words(18 + 4 * 256)
    q0, q1 = twofish_q(TWOFISH_T[0]), twofish_q(TWOFISH_T[1])
    # The last q each byte of h passes through: q1, q0, q1, q0 for bytes 0..3.
    mds = [twofish_mds_column(c, q) for c, q in enumerate((q1, q0, q1, q0))]

    hex8 = lambda v: f"0x{v:02x}"
    hex32 = lambda v: f"0x{v:08x}u"
    hex64 = lambda v: f"0x{v:016x}ull"
    parts = [
        "// Generated by tools/gen_cipher_constants.py; do not edit.\n"
        "// Block-cipher constants computed from their published definitions.\n"
        '#include "crypto/cipher/CipherTables.h"',
        "namespace cipher_tables {",
        emit_array("kAesSbox", "uint8_t", sbox, 16, hex8),
        emit_array("kAesInvSbox", "uint8_t", inv_sbox, 16, hex8),
        emit_2d("kAesTe", "uint32_t", te, 8, hex32),
        emit_2d("kAesTd", "uint32_t", td, 8, hex32),
        emit_array("kAesRcon", "uint8_t", rcon, 10, hex8),
        emit_array("kBlowfishP", "uint32_t", pi_words[:18], 6, hex32),
        emit_2d("kBlowfishS", "uint32_t", [pi_words[18 + 256 * k:18 + 256 * (k + 1)] for k in range(4)], 8, hex32),
        emit_2d("kDesSp", "uint32_t", des_sp_tables(), 8, hex32),
        emit_2d("kDesIp", "uint64_t", byte_permutation_tables(DES_IP), 4, hex64),
        emit_2d("kDesFp", "uint64_t", byte_permutation_tables(inverse(DES_IP)), 4, hex64),
        emit_array("kDesPc1", "uint8_t", DES_PC1, 14, str),
        emit_array("kDesPc2", "uint8_t", DES_PC2, 12, str),
        emit_array("kDesShifts", "uint8_t", DES_SHIFTS, 16, str),
        emit_array("kRc2PiTable", "uint8_t", list(RC2_PITABLE), 16, hex8),
        emit_2d("kTwofishQ", "uint8_t", [q0, q1], 16, hex8),
        emit_2d("kTwofishMds", "uint32_t", mds, 8, hex32),
        "}  // namespace cipher_tables",
    ]
    print("\n\n".join(parts))


if __name__ == "__main__":
    main()
