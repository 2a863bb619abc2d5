/*
 * Holds one algorithm as a provider lists it and maps it to a PKCS#7 object identifier. cipherOid
 * and hashOid match mostly on the stored name, case-insensitively, and append to out without
 * clearing it first.
 */
#include "pki/crypt/CryptoAlg.h"

CryptoAlg::CryptoAlg(uint32_t algId, int32_t keyLengthBits, const char* name)
    : m_algId(algId), m_keyLength(keyLengthBits) {
    m_name.append(name ? name : "");
}

bool CryptoAlg::getOid(StringBuffer& out) const {
    if (isEncryption()) return cipherOid(out);
    if (isHash()) return hashOid(out);
    return false;
}

bool CryptoAlg::cipherOid(StringBuffer& out) const {
    const StringBuffer& n = m_name;
    if (n.equalsIgnoreCase("des")) return out.append("1.3.14.3.2.7");
    if (n.equalsIgnoreCase("3des") || n.equalsIgnoreCase("3DES TWO KEY")) return out.append("1.2.840.113549.3.7");
    if (n.equalsIgnoreCase("rc2")) return out.append("1.2.840.113549.3.2");
    // Only the last two characters are checked, so "rc4", "RC4" and "ARC4" all match here.
    if (n.endsWith("c4") || n.endsWith("C4")) return out.append("1.2.840.113549.3.4");
    if (n.equalsIgnoreCase("GOST 28147-89")) return out.append("1.2.643.2.2.21");
    // Among the AES names the key length decides. Any length other than 128 or 192, including 0,
    // takes the last identifier.
    if (n.equalsIgnoreCase("aes") || n.equalsIgnoreCase("aes 128") || n.equalsIgnoreCase("aes 192") ||
        n.equalsIgnoreCase("aes 256")) {
        if (m_keyLength == 128) return out.append("2.16.840.1.101.3.4.1.2");
        if (m_keyLength == 192) return out.append("2.16.840.1.101.3.4.1.22");
        return out.append("2.16.840.1.101.3.4.1.42");
    }
    out.append("1.2.840.113549.3.2");
    return false;
}

bool CryptoAlg::hashOid(StringBuffer& out) const {
    const StringBuffer& n = m_name;
    if (n.equalsIgnoreCase("sha1") || n.equalsIgnoreCase("sha-1")) return out.append("1.3.14.3.2.26");
    if (n.equalsIgnoreCase("sha")) return out.append("1.3.14.3.2.18");
    if (n.equalsIgnoreCase("md5")) return out.append("1.2.840.113549.2.5");
    if (n.equalsIgnoreCase("md4")) return out.append("1.2.840.113549.2.4");
    if (n.equalsIgnoreCase("md2")) return out.append("1.2.840.113549.2.2");
    // Hashes with no matching name fall back to the low nine bits of the ALG_ID. For example,
    // 0x800C & 0x1FF is 12, which picks the first of the three identifiers.
    switch (m_algId & 0x1FF) {
        case 12: return out.append("2.16.840.1.101.3.4.2.1");
        case 13: return out.append("2.16.840.1.101.3.4.2.2");
        case 14: return out.append("2.16.840.1.101.3.4.2.3");
        default: break;
    }
    out.append("1.3.14.3.2.26");
    return false;
}
