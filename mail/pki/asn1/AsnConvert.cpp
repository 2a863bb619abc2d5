/*
 * Converts between the encoded contents of ASN.1 items and the unpacked forms the item tree keeps.
 * BIT STRING contents become one byte per bit and are packed back, and OBJECT IDENTIFIER and
 * RELATIVE-OID contents become 32-bit arcs. UTF-8 becomes UTF-16 units and goes back, and a few
 * PKCS object identifiers map to display names. Blocks come from newUcharArray and are freed with
 * freeByteArray on each failure path, so a caller gets either a filled block with its count or
 * null with the count at zero.
 */
#include "pki/asn1/AsnConvert.h"

#include <cstring>

#include "foundation/ArrayAlloc.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

unsigned char* unpackBitString(const unsigned char* octets, uint32_t n, uint32_t& bitCount) {
    bitCount = 0;
    if (!octets || n < 2) return nullptr;
    // The low three bits of the first octet count the unused trailing bits: n = 3 with first octet
    // 0x04 gives 16 - 4 = 12 bits; the 64-bit arithmetic makes more unused bits than content come
    // out non-positive instead of wrapping.
    const int64_t bits = 8 * int64_t(n - 1) - (octets[0] & 7);
    if (bits <= 0) return nullptr;
    unsigned char* block = newUcharArray(uint32_t(bits));
    if (!block) return nullptr;
    // Bit i sits in content octet 1 + i / 8, most significant first, so bit 9 is the
    // second-highest bit of the second content octet.
    for (uint32_t i = 0; i < uint32_t(bits); ++i) block[i] = (octets[1 + i / 8] >> (7 - i % 8)) & 1;
    bitCount = uint32_t(bits);
    return block;
}

bool packBits(const unsigned char* bits, uint32_t bitCount, DataBuffer& out) {
    unsigned char octet = 0;
    for (uint32_t i = 0; i < bitCount; ++i) {
        // Each full group of eight bits is appended at its eighth bit; 10 bits give one octet here
        // and a second, holding two bits and six zero bits, at the return.
        if (bits[i]) octet |= static_cast<unsigned char>(0x80 >> (i % 8));
        if (i % 8 == 7) {
            if (!out.appendChar(octet)) return false;
            octet = 0;
        }
    }
    return bitCount % 8 == 0 || out.appendChar(octet);
}

namespace {

// Subidentifiers of 7 bits an octet; splitFirst turns the first into two arcs.
uint32_t* parseArcs(const unsigned char* octets, uint32_t n, bool splitFirst, uint32_t& arcCount) {
    arcCount = 0;
    if (!octets || n == 0) return nullptr;
    // Each octet ends at most one subidentifier and the first may give two arcs, so n + 1 arcs
    // always fit.
    uint32_t* arcs = reinterpret_cast<uint32_t*>(newUcharArray((n + 1) * uint32_t(sizeof(uint32_t))));
    if (!arcs) return nullptr;
    uint64_t value = 0;
    for (uint32_t i = 0; i < n; ++i) {
        value = (value << 7) | (octets[i] & 0x7F);
        if (value > 0xFFFFFFFFu) {
            freeByteArray(arcs);
            arcCount = 0;
            return nullptr;
        }
        // An octet with the top bit set continues the subidentifier; if the last octet has it,
        // that unfinished value is never stored.
        if (octets[i] & 0x80) continue;
        const uint32_t v = uint32_t(value);
        if (splitFirst && arcCount == 0) {
            // The first subidentifier 85 gives arcs 2 and 5, 45 gives 1 and 5; every value from 80
            // up goes to arc 2.
            const uint32_t first = v < 40 ? 0 : v < 80 ? 1 : 2;
            arcs[arcCount++] = first;
            arcs[arcCount++] = v - 40 * first;
        } else {
            arcs[arcCount++] = v;
        }
        value = 0;
    }
    if (arcCount == 0) {
        freeByteArray(arcs);
        return nullptr;
    }
    return arcs;
}

}  // namespace

uint32_t* parseOidArcs(const unsigned char* octets, uint32_t n, uint32_t& arcCount) {
    return parseArcs(octets, n, true, arcCount);
}

uint32_t* parseRelativeOidArcs(const unsigned char* octets, uint32_t n, uint32_t& arcCount) {
    return parseArcs(octets, n, false, arcCount);
}

uint16_t* utf8ToUtf16Units(const unsigned char* octets, uint32_t n, uint32_t& unitCount, bool& ok, LogBase& log) {
    unitCount = 0;
    ok = false;
    if (!octets) {
        log.logError("input utf-8 string is null");
        return nullptr;
    }
    ok = true;
    if (n == 0) return nullptr;
    // A four-octet sequence gives two units, so there are never more units than octets.
    uint16_t* units = reinterpret_cast<uint16_t*>(newUcharArray(n * uint32_t(sizeof(uint16_t))));
    if (!units) {
        ok = false;
        return nullptr;
    }
    for (uint32_t i = 0; i < n;) {
        const unsigned char lead = octets[i++];
        uint32_t count = 0;
        while (count < 8 && (lead & (0x80 >> count))) ++count;
        // A stray continuation octet acts as a two-octet lead.
        const uint32_t following = count == 0 ? 0 : count == 1 ? 1 : count - 1;
        // Five or more leading ones, or fewer octets left than the sequence needs, fail the whole
        // conversion and discard the units so far.
        if (count >= 5 || n - i < following) {
            log.logError("invalid count");
            ok = false;
            break;
        }
        // For E2 82 AC, count 3 keeps 0x02 from the lead, then the two 6-bit groups give 0x20AC.
        uint32_t value = count >= 7 ? 0 : lead & (0x7F >> count);
        for (uint32_t k = 0; k < following; ++k) {
            const unsigned char next = octets[i++];
            if ((next & 0xC0) != 0x80) {
                log.logError("invalid input byte value");
                ok = false;
                break;
            }
            value = (value << 6) | (next & 0x3F);
        }
        if (!ok) break;
        if (value <= 0xFFFF) {
            units[unitCount++] = uint16_t(value);
        } else if (value <= 0x10FFFF) {
            value -= 0x10000;
            // U+1F600 leaves 0xF600 after the subtraction, giving the pair 0xD83D 0xDE00.
            units[unitCount++] = uint16_t(0xD800 | (value >> 10));
            units[unitCount++] = uint16_t(0xDC00 | (value & 0x3FF));
        } else {
            units[unitCount++] = 0xFFFD;
        }
    }
    if (!ok || unitCount == 0) {
        freeByteArray(units);
        unitCount = 0;
        return nullptr;
    }
    return units;
}

bool utf16UnitsToUtf8(const uint16_t* units, uint32_t unitCount, StringBuffer& out) {
    for (uint32_t i = 0; i < unitCount; ++i) {
        uint32_t c = units[i];
        // A high surrogate followed by a low one joins into one code point and both units are
        // consumed.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < unitCount && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        char bytes[4];
        uint32_t k = 0;
        if (c < 0x80) {
            bytes[k++] = char(c);
        } else if (c < 0x800) {
            bytes[k++] = char(0xC0 | (c >> 6));
            bytes[k++] = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes[k++] = char(0xE0 | (c >> 12));
            bytes[k++] = char(0x80 | ((c >> 6) & 0x3F));
            bytes[k++] = char(0x80 | (c & 0x3F));
        } else {
            bytes[k++] = char(0xF0 | (c >> 18));
            bytes[k++] = char(0x80 | ((c >> 12) & 0x3F));
            bytes[k++] = char(0x80 | ((c >> 6) & 0x3F));
            bytes[k++] = char(0x80 | (c & 0x3F));
        }
        // appendN would drop a trailing zero byte, which is still a character here.
        for (uint32_t b = 0; b < k; ++b) {
            if (!out.appendChar(bytes[b])) return false;
        }
    }
    return true;
}

namespace {

struct OidName {
    const char* oid;
    const char* name;
};
constexpr OidName kOidNames[] = {
    {"1.2.840.113549.1.7.1", "PKCS7 Data"},
    {"1.2.840.113549.1.7.2", "PKCS7 SignedData"},
    {"1.2.840.113549.1.7.3", "PKCS7 EnvelopedData"},
    {"1.2.840.113549.1.7.4", "PKCS7 SignedAndEnvelopedData"},
    {"1.2.840.113549.1.7.5", "PKCS7 DigestedData"},
    {"1.2.840.113549.1.7.6", "PKCS7 EncryptedData"},
    {"1.2.840.113549.1.12.1.1", "PKCS12 KeyBag"},
    {"1.2.840.113549.1.12.1.2", "PKCS12 Pkcs8ShroudedKeyBag"},
    {"1.2.840.113549.1.12.1.3", "PKCS12 CertBag"},
    {"1.2.840.113549.1.12.1.4", "PKCS12 SecretBag"},
    {"1.2.840.113549.1.12.1.5", "PKCS12 CrlBag"},
    {"1.2.840.113549.1.12.1.6", "PKCS12 SafeContentsBag"},
};

}  // namespace

void oidDisplayName(const char* dotted, StringBuffer& out) {
    if (!dotted) return;
    for (const OidName& entry : kOidNames) {
        if (std::strcmp(dotted, entry.oid) == 0) {
            out.append(entry.name);
            return;
        }
    }
    // Any dotted text beginning with these 18 characters gets the attribute name; text matching
    // nothing appends nothing.
    if (std::strncmp(dotted, "1.2.840.113549.1.9", 18) == 0) out.append("PKCS9 Signature Attribute");
}
