/*
 * Builds the CRAM-MD5 login response: computeResponse writes the login name and a space, then
 * cramMd5Digest appends the keyed MD5 of the challenge as hexadecimal text.
 */
#include "email/smtp/CramMD5.h"

#include <string.h>

#include "crypto/hash/Hmac.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

void CramMD5::computeResponse(const StringBuffer& loginName, const StringBuffer& secret, const DataBuffer& challenge,
                              StringBuffer& out) {
    out.appendSb(loginName);
    out.appendChar(' ');
    cramMd5Digest(secret, challenge, out);
}

void CramMD5::cramMd5Digest(const StringBuffer& secret, const DataBuffer& challenge, StringBuffer& out) {
    // HMAC shortens a secret of more than 64 bytes to its MD5 digest, as RFC 2195 asks.
    uint8_t digest[16];
    Hmac::md5Hmac(secret.getString(), secret.getSize(), challenge.getData(), challenge.getSize(), digest);
    static const char kDigits[] = "0123456789abcdef";
    char hex[33];
    // Each byte gives two digits, high nibble first: 0x3a gives "3a", so the 16 bytes fill
    // hex[0..31].
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 15];
    }
    hex[32] = '\0';
    out.append(hex);
    // The raw digest is wiped once its hexadecimal form is in out.
    explicit_bzero(digest, sizeof digest);
}
