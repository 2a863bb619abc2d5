#!/usr/bin/python3
"""Generates mail/text/CodePageTableTexts.cpp, the stored code-page tables.

Inputs (needed only here, never by the build or CI):
  * ICU 72 (libicu-dev) for the round-trip sets of the four Windows double-byte pages;
  * the npm package "codepage" (install it into a scratch folder outside the tree:
    `npm install --prefix /tmp/cp codepage`) for the single-byte pages, Johab and the
    Mac Japanese differences.

Usage: tools/codepages/generate_tables.py NODE_MODULES_DIR [OUTPUT.cpp]

Choices that no published table settles, pinned here and by the tests:
  * 932, 936, 949, 950: the round-trip sets above plus U+00A0 -> 0x20; 932 also maps
    0x80, 0xA0, 0xFD-0xFF to U+0080, U+F8F0-U+F8F3 and U+00A5 to 0x5C.
  * 51932 (EUC-JP) is derived from the 932 table: every JIS X 0208 cell at its EUC code,
    the half-width katakana behind 0x8E, and both private-use blocks on the user-defined
    rows 0x75-0x7E (each cell listed twice, the lower unit answering). No three-byte codes.
  * 20924: the package repeats U+009F for byte 0x01 and leaves 0xB9 unmapped. The table
    maps 0x01 to U+0001 (SOH, as in 1047) and 0xB9 to U+0178: the package puts the other
    seven Latin-9 letters where 1047 has the Latin-1 characters they replace, and 0xB9 is
    1047's U+00BE, which Latin-9 replaces by U+0178.
  * 10005 is the package's table as it stands (0xCB unmapped). 10021 is the package's
    table plus the two ASCII controls it leaves out, 0x01 and 0x7F, which read as
    themselves as on every other Mac page.
  * Where two bytes of a single-byte page read as one unit, the lower byte is listed first
    and so is the one written.

Every table is written as a table text: a flag character ("x" stored, "c" compressed),
then Base64 of the payload. A compressed payload is the packed block E1 A7 94 B3, the
table length (both little-endian 32-bit) and a bzip2 stream of block size 3.
"""
import base64
import bz2
import ctypes
import json
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Pages whose tables list every byte they map (no ASCII shortcut).
NO_ASCII_FLAG = {37, 500, 870, 875, 1026, 1047, *range(1140, 1150), 10021,
                 20105, 20106, 20107, 20108, 20273, 20277, 20278, 20280, 20284,
                 20285, 20290, 20297, 20420, 20423, 20424, 20838, 20871, 20880,
                 20905, 20924, 21025}

SINGLE_BYTE_PAGES = [
    37, 437, 500, 708, 720, 737, 775, 850, 852, 855, 857, 858, *range(860, 867), 869,
    870, 874, 875, 1026, 1047, *range(1140, 1150), *range(1250, 1259), 10000, 10004,
    10005, 10006, 10007, 10010, 10017, 10021, 10029, 10079, 10081, 10082,
    20105, 20106, 20107, 20108, 20127, 20261, 20269, 20273, 20277, 20278, 20280,
    20284, 20285, 20290, 20297, 20420, 20423, 20424, 20838, 20866, 20871, 20880,
    20905, 20924, 21025, 21866, *range(28591, 28602), 28603, 28605, 38598]

# Pages stored with the table of another page.
SAME_TABLE_AS = {28591: 1252, 20269: 20261}

ICU_CONVERTERS = {932: "windows-31j", 936: "windows-936-2000",
                  949: "windows-949-2000", 950: "windows-950-2000"}

MAGIC = 0xB394A7E1


# ---------------------------------------------------------------- sources

def package_tables(node_modules, pages):
    env = dict(os.environ, NODE_PATH=node_modules)
    out = subprocess.run(["node", os.path.join(HERE, "dump_codepage_package.js"),
                          *map(str, pages)], check=True, capture_output=True, env=env)
    raw = json.loads(out.stdout)
    tables = {}
    for page, pairs in raw.items():
        table = {}
        for code, text in pairs:
            if len(text) != 1:
                raise SystemExit(f"page {page}: code {code:#x} maps to {len(text)} units")
            table[code] = ord(text)
        tables[int(page)] = table
    return tables


class Icu:
    ROUNDTRIP_SET = 0

    def __init__(self):
        lib = ctypes.CDLL("libicuuc.so.72")
        fn = lambda name: getattr(lib, name + "_72")
        self.err = ctypes.c_int(0)
        self.open = fn("ucnv_open")
        self.open.restype = ctypes.c_void_p
        self.open.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
        self.set_open = fn("uset_openEmpty")
        self.set_open.restype = ctypes.c_void_p
        self.get_set = fn("ucnv_getUnicodeSet")
        self.get_set.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int,
                                 ctypes.POINTER(ctypes.c_int)]
        self.item_count = fn("uset_getItemCount")
        self.item_count.argtypes = [ctypes.c_void_p]
        self.item = fn("uset_getItem")
        self.item.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                              ctypes.POINTER(ctypes.c_int), ctypes.c_void_p, ctypes.c_int,
                              ctypes.POINTER(ctypes.c_int)]
        self.from_uchars = fn("ucnv_fromUChars")
        self.from_uchars.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int,
                                     ctypes.POINTER(ctypes.c_uint16), ctypes.c_int,
                                     ctypes.POINTER(ctypes.c_int)]

    def check(self, what):
        if self.err.value > 0:
            raise SystemExit(f"ICU failed in {what}: {self.err.value}")

    def roundtrip_pairs(self, converter):
        """(bytes, code unit) for every BMP code point of the converter's round-trip set."""
        cnv = self.open(converter.encode(), ctypes.byref(self.err))
        self.check(converter)
        uset = self.set_open()
        self.get_set(cnv, uset, self.ROUNDTRIP_SET, ctypes.byref(self.err))
        self.check("ucnv_getUnicodeSet")
        pairs = []
        for i in range(self.item_count(uset)):
            start, end = ctypes.c_int(), ctypes.c_int()
            if self.item(uset, i, ctypes.byref(start), ctypes.byref(end), None, 0,
                         ctypes.byref(self.err)):
                continue  # a string item, not a code point range
            for cp in range(start.value, min(end.value, 0xFFFF) + 1):
                unit = ctypes.c_uint16(cp)
                buf = ctypes.create_string_buffer(8)
                n = self.from_uchars(cnv, buf, 8, ctypes.byref(unit), 1, ctypes.byref(self.err))
                self.check("ucnv_fromUChars")
                pairs.append((buf.raw[:n], cp))
        return pairs


# ---------------------------------------------------------------- table texts

def encode_delta_list(ascii_flag, singles, doubles):
    """singles: (byte, unit); doubles: (lead << 8 | trail, unit). Written by ascending unit."""
    body = bytearray(b"a" if ascii_flag else b"x")
    body += b"u"
    b = w = 0
    for byte, unit in sorted(singles, key=lambda r: (r[1], r[0])):
        db = (byte - b) & 0xFF
        if db == 0:
            raise SystemExit(f"two neighbouring records for byte {byte:#x}")
        body += struct.pack("<BH", db, (unit - w) & 0xFFFF)
        b, w = byte, unit
    body += b"\0"
    c = w = 0
    for seq, unit in sorted(doubles, key=lambda r: (r[1], r[0])):
        dc = (seq - c) & 0xFFFF
        if dc == 0:
            raise SystemExit(f"two neighbouring records for sequence {seq:#x}")
        body += struct.pack("<HH", dc, (unit - w) & 0xFFFF)
        c, w = seq, unit
    body += b"\0\0"
    return bytes(body)


def encode_patch_list(removals, singles, doubles):
    """removals: units; singles: (byte, unit); doubles: (seq, unit)."""
    body = bytearray(b"ad")
    for unit in removals:
        body += struct.pack("<H", unit)
    body += b"\0\0"
    for byte, unit in singles:
        body += struct.pack("<BH", byte, unit)
    body += b"\0"
    for seq, unit in doubles:
        body += struct.pack(">H", seq) + struct.pack("<H", unit)
    body += b"\0\0"
    return bytes(body)


def stored_text(table):
    return "x" + base64.b64encode(table).decode()


def compressed_text(table):
    packed = struct.pack("<II", MAGIC, len(table)) + bz2.compress(table, 3)
    return "c" + base64.b64encode(packed).decode()


def shorter_text(table):
    stored, packed = stored_text(table), compressed_text(table)
    return packed if len(packed) < len(stored) else stored


def split_pairs(pairs):
    """Splits (bytes, unit) pairs into single-byte and double-byte records."""
    singles, doubles = [], []
    for raw, unit in pairs:
        if len(raw) == 1:
            singles.append((raw[0], unit))
        elif len(raw) == 2:
            doubles.append((raw[0] << 8 | raw[1], unit))
        else:
            raise SystemExit(f"unexpected sequence {raw.hex()} for U+{unit:04X}")
    return singles, doubles


def without_ascii(singles):
    """With the ASCII flag set, bytes and units below 0x80 stand for themselves."""
    return [(b, u) for b, u in singles if not (b < 0x80 and u < 0x80)]


# ---------------------------------------------------------------- pages

def single_byte_table(page, package):
    if page == 20127:
        return encode_delta_list(True, [(0x20, 0x00A0)], [])
    source = package[SAME_TABLE_AS.get(page, page)]
    ascii_flag = page not in NO_ASCII_FLAG
    singles = []
    for byte, unit in source.items():
        if byte == 0 or byte > 0xFF:
            continue
        if ascii_flag and byte < 0x80:
            continue
        if page == 20924 and byte == 0x01:
            unit = 0x0001  # the package repeats U+009F here; IBM-924 has SOH
        singles.append((byte, unit))
    if page == 10021:
        singles += [(b, b) for b in (0x01, 0x7F) if b not in source]
    if page == 20924 and 0xB9 not in source:
        singles.append((0xB9, 0x0178))
    return encode_delta_list(ascii_flag, singles, [])


def windows_double_byte(icu, page):
    singles, doubles = split_pairs(icu.roundtrip_pairs(ICU_CONVERTERS[page]))
    singles = without_ascii(singles) + [(0x20, 0x00A0)]
    if page == 932:
        singles += [(0x80, 0x0080), (0xA0, 0xF8F0), (0xFD, 0xF8F1), (0xFE, 0xF8F2),
                    (0xFF, 0xF8F3), (0x5C, 0x00A5)]
    return singles, doubles


def sjis_to_euc(seq):
    """EUC-JP bytes of a Shift-JIS double-byte code, or None when it has no JIS cell."""
    lead, trail = seq >> 8, seq & 0xFF
    if 0xFA <= lead <= 0xFC:
        jis = ibm_extension_to_jis(seq)
        if jis is None:
            return None
        return jis | 0x8080
    if not (0x81 <= lead <= 0x9F or 0xE0 <= lead <= 0xEF):
        return None
    a = 1 if trail < 0x9F else 0
    j1 = ((lead - (0x70 if lead < 0xA0 else 0xB0)) * 2 - a) & 0xFF
    j2 = (trail - (0x7E if a == 0 else (0x20 if trail > 0x7F else 0x1F))) & 0xFF
    return (j1 | 0x80) << 8 | (j2 | 0x80)


def ibm_extension_to_jis(seq):
    """The JIS rows 0x79-0x7C cell of an IBM extension code (the ISO-2022-JP rule)."""
    ranges = [(0xFA40, 0xFA49, 0x7C71), (0xFA55, 0xFA57, 0x7C7C)]
    if 0xFA40 <= seq <= 0xFA49 or 0xFA55 <= seq <= 0xFA57:
        for lo, hi, jis in ranges:
            if lo <= seq <= hi:
                return jis + seq - lo
    # FA5C..FC4B run through the 188 trail bytes of each lead byte into 94-cell rows.
    trails = [t for t in range(0x40, 0xFD) if t != 0x7F]
    if not (0xFA5C <= seq <= 0xFC4B) or (seq & 0xFF) not in trails:
        return None
    index = ((seq >> 8) - 0xFA) * 188 + trails.index(seq & 0xFF) - trails.index(0x5C)
    return (0x79 + index // 94) << 8 | (0x21 + index % 94)


def euc_jp_table(singles_932, doubles_932):
    singles = [(b, u) for b, u in singles_932 if not 0xA1 <= b <= 0xDF]
    doubles = [(0x8E00 | b, u) for b, u in singles_932 if 0xA1 <= b <= 0xDF]
    for seq, unit in doubles_932:
        euc = sjis_to_euc(seq)
        if euc is not None:
            doubles.append((euc, unit))
    # The user-defined rows 0x75-0x7E: both private-use blocks of 932 (U+E000-U+E3AB and
    # U+E3AC-U+E757) land on the same two-byte cells, so each cell is listed twice and the
    # lower unit answers when decoding.
    for i in range(940):
        cell = ((0x75 + i // 94) << 8 | (0x21 + i % 94)) | 0x8080
        doubles += [(cell, 0xE000 + i), (cell, 0xE3AC + i)]
    return encode_delta_list(True, singles, doubles)


def mac_japanese_patch(package, doubles_932):
    sjis = {seq: unit for seq, unit in doubles_932}
    added = sorted(((seq, unit) for seq, unit in package[10001].items()
                    if seq > 0xFF and sjis.get(seq) != unit), key=lambda r: (r[1], r[0]))
    return encode_patch_list([0x00A5, 0x2211, 0xF8F0, 0xF8F1, 0xF8F2, 0xF8F3],
                             [(0xA0, 0x00A0), (0xFD, 0x00A9), (0xFE, 0x2122)],
                             added), len(added)


def generate(node_modules):
    package = package_tables(node_modules, sorted(
        {SAME_TABLE_AS.get(p, p) for p in SINGLE_BYTE_PAGES if p != 20127} | {1361, 10001}))
    icu = Icu()
    texts = {}
    for page in SINGLE_BYTE_PAGES:
        texts[page] = shorter_text(single_byte_table(page, package))

    windows = {page: windows_double_byte(icu, page) for page in ICU_CONVERTERS}
    for page, (singles, doubles) in windows.items():
        texts[page] = compressed_text(encode_delta_list(True, singles, doubles))

    singles_949, doubles_949 = windows[949]
    euc_kr = [(seq, u) for seq, u in doubles_949
              if 0xA1 <= seq >> 8 <= 0xFE and 0xA1 <= seq & 0xFF <= 0xFE]
    texts[51949] = compressed_text(encode_delta_list(
        True, [(0x80, 0x0080), (0x20, 0x00A0), (0xFF, 0xF8F7)], euc_kr))

    johab_singles, johab_doubles = split_pairs(
        (bytes([c]) if c <= 0xFF else bytes([c >> 8, c & 0xFF]), u)
        for c, u in package[1361].items())
    texts[1361] = compressed_text(encode_delta_list(
        True, without_ascii(johab_singles) + [(0x20, 0x00A0)], johab_doubles))

    texts[51932] = compressed_text(euc_jp_table(*windows[932]))
    patch, added = mac_japanese_patch(package, windows[932][1])
    texts["10001patch"] = compressed_text(patch)
    print(f"10001 patch: {added} two-byte mappings, {len(texts['10001patch'])} characters",
          file=sys.stderr)
    return texts


# ---------------------------------------------------------------- output

def c_literal(text, indent="    "):
    pieces = [text[:401]] + [text[i:i + 400] for i in range(401, len(text), 400)]
    return "\n".join(f'{indent}"{p}"' for p in pieces)


def write_source(texts, path):
    lines = [
        "// Generated by tools/codepages/generate_tables.py from ICU 72 and the npm package",
        "// \"codepage\"; do not edit. One table text per code page (see CodePageTables.h).",
        '#include "text/CodePageTableTexts.h"',
        "",
        "namespace {",
        "",
    ]
    names = {}
    for key, text in texts.items():
        name = f"kText{key}"
        names[key] = name
        lines.append(f"constexpr const char {name}[] =")
        lines.append(c_literal(text) + ";")
        lines.append("")
    lines += ["}  // namespace", "",
              "const char* codePageTableText(int codePage) {",
              "    switch (codePage) {"]
    for key, name in names.items():
        if key == "10001patch":
            continue
        lines.append(f"    case {key}: return {name};")
    lines += ["    case 52936: return kText936;",
              "    case 51936: return kText936;",
              "    case 10001: return kText932;",
              "    default: return nullptr;",
              "    }", "}", "",
              "const char* macJapanesePatchText() { return kText10001patch; }", ""]
    with open(path, "w") as out:
        out.write("\n".join(lines))


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    root = os.path.dirname(os.path.dirname(HERE))
    target = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        root, "mail", "text", "CodePageTableTexts.cpp")
    texts = generate(sys.argv[1])
    for page in (932, 936, 949, 950, 1361, 51932, 51949, 870, 20127):
        print(f"{page}: {len(texts[page])} characters", file=sys.stderr)
    write_source(texts, target)


if __name__ == "__main__":
    main()
