#pragma once
// One AlgorithmIdentifier with the parameters PKCS#7 needs from it: the IV of a CBC
// cipher, the effective key length of RC2 (also the chosen key length when enveloping
// and the RC4 key length when opening), and the salt and iteration count of a PKCS#12
// password-based scheme.
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/TarnvikObject.h"

class Asn1;
class LogBase;

namespace pkcs7_oid {
constexpr const char* kData = "1.2.840.113549.1.7.1";
constexpr const char* kSignedData = "1.2.840.113549.1.7.2";
constexpr const char* kEnvelopedData = "1.2.840.113549.1.7.3";
constexpr const char* kSignedAndEnvelopedData = "1.2.840.113549.1.7.4";
constexpr const char* kDigestedData = "1.2.840.113549.1.7.5";
constexpr const char* kEncryptedData = "1.2.840.113549.1.7.6";
constexpr const char* kRsaEncryption = "1.2.840.113549.1.1.1";
constexpr const char* kRsaOaep = "1.2.840.113549.1.1.7";
constexpr const char* kDsa = "1.2.840.10040.4.1";
constexpr const char* kSha1 = "1.3.14.3.2.26";
constexpr const char* kRc2Cbc = "1.2.840.113549.3.2";
constexpr const char* kRc4 = "1.2.840.113549.3.4";
constexpr const char* kDesEde3Cbc = "1.2.840.113549.3.7";
constexpr const char* kDesCbc = "1.3.14.3.2.7";
constexpr const char* kAes128Cbc = "2.16.840.1.101.3.4.1.2";
constexpr const char* kAes192Cbc = "2.16.840.1.101.3.4.1.22";
constexpr const char* kAes256Cbc = "2.16.840.1.101.3.4.1.42";
constexpr const char* kPkcs12PbePrefix = "1.2.840.113549.1.12.1";
constexpr const char* kGostDigest = "1.2.643.2.2.9";
}  // namespace pkcs7_oid

class AlgorithmIdentifier : public TarnvikObject {
public:
    StringBuffer oid;
    DataBuffer salt;
    int32_t numIterations = 0;
    DataBuffer iv;
    int32_t keyLengthInBits = 0;

    void clear();
    // From an AlgorithmIdentifier SEQUENCE. An unknown OID loads with only oid set; RC2
    // fails without one of the four known parameter versions.
    bool loadAsn(const Asn1* sequence, LogBase& log);
    // The DER form for key-transport and content-encryption algorithms; null, with
    // "Unrecognized encryption algorithm OID", for any other OID.
    Asn1* toAsn(LogBase& log);
    // SEQUENCE { OID, NULL }; an empty oid becomes SHA-1's first.
    Asn1* toDigestAsn();
    void setDigestOid(int hashId);   // emptied for an id without an OID
    void logParams(LogBase& log) const;
};

// RC2 parameter versions of RFC 2268: 40 bits 160, 56 52, 64 120, 128 58.
int32_t rc2VersionForBits(int32_t bits);   // 58 for any other length
int32_t rc2BitsForVersion(int32_t version);   // 0 for an unknown version

// The OID written for a hash id: SHA-1, SHA-384, SHA-512, MD2, MD5, SHA-256 and GOST
// R 34.11-94 (ids 1, 2, 3, 4, 5, 7, 13); false, and out empty, for any other id.
bool hashIdToOid(int hashId, StringBuffer& out);
// The hash id of one of the six digest OIDs PKCS#7 verification computes; 0 otherwise.
int pkcs7DigestIdFromOid(const char* oid);
