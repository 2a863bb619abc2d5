/*
 * Builds the SSH wire form of an RSA public key and its MD5 fingerprint line. appendUint32Be
 * writes the big-endian length prefixes, and appendSshMpInt encodes a number as an SSH mpint.
 * rsaSshFingerprint assembles the blob as the "ssh-rsa" string, then e, then N, hashes it and
 * formats the digest.
 */
#include "crypto/pubkey/RsaSsh.h"

#include <cstdio>

#include "crypto/hash/Md5.h"
#include "crypto/pubkey/RsaKey.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "pki/asn1/BigNumBridge.h"

bool appendUint32Be(uint32_t value, DataBuffer& out) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return out.append(bytes, 4);
}

bool appendSshMpInt(const mp_int& n, DataBuffer& out) {
    // One byte more than the bit count strictly needs, so a set top bit gets a 0x00 pad: a
    // 2048-bit modulus gives (2048+8)/8 = 257 bytes, 1 pad plus 256; a 2047-bit one gives 256 with
    // no pad.
    const uint32_t length = static_cast<uint32_t>(mp_count_bits(&n) + 8) / 8;
    const uint32_t magnitude = static_cast<uint32_t>(mp_ubin_size(&n));
    return appendUint32Be(length, out) && out.appendCharN(0, length - magnitude) && mpToUnsignedBytes(n, out);
}

bool rsaSshFingerprint(const rsa_key& key, StringBuffer& text) {
    DataBuffer blob;
    if (!appendUint32Be(7, blob) || !blob.append("ssh-rsa", 7) || !appendSshMpInt(key.e, blob) ||
        !appendSshMpInt(key.N, blob))
        return false;
    uint8_t digest[16];
    Md5 md5;
    md5.digestData(blob, digest);
    char line[96];
    int at = snprintf(line, sizeof line, "ssh-rsa %d ", key.getModulusBits());
    // Each of the 16 digest bytes becomes two hex digits, with a colon before all but the first,
    // which adds 47 characters after the bit count.
    for (int i = 0; i < 16; ++i) at += snprintf(line + at, sizeof line - at, i ? ":%02x" : "%02x", digest[i]);
    text.clear();
    return text.append(line);
}
