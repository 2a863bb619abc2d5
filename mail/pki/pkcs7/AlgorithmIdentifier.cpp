/*
 * Reads and writes the PKCS#7 AlgorithmIdentifier, which is an OID followed by parameters that
 * depend on the algorithm. loadAsn clears the object, reads the OID, then fills iv,
 * keyLengthInBits, or salt and numIterations according to the OID's family. toAsn builds the same
 * shapes back from those fields, and toDigestAsn writes a digest identifier with NULL parameters.
 * The tables pair hash ids with digest OIDs, and RC2 effective key bits with the version numbers
 * that RC2 parameters carry.
 */
#include "pki/pkcs7/AlgorithmIdentifier.h"

#include "crypto/TarnvikRand.h"
#include "crypto/hash/HashAlgorithms.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "pki/asn1/Asn1.h"
#include "pki/pkcs7/AsnBuild.h"
#include "pki/pkcs7/AsnWalk.h"

using namespace asn_build;
using namespace asn_walk;

namespace {

struct DigestOid {
    int hashId;
    const char* oid;
    bool verifiable;   // one of the digests verification computes
};
// hashIdToOid accepts every entry, but pkcs7DigestIdFromOid skips GOST and returns 0 for its OID.
constexpr DigestOid kDigestOids[] = {
    {hash_id::kSha1, "1.3.14.3.2.26", true},           {hash_id::kSha384, "2.16.840.1.101.3.4.2.2", true},
    {hash_id::kSha512, "2.16.840.1.101.3.4.2.3", true}, {hash_id::kMd2, "1.2.840.113549.2.2", true},
    {hash_id::kMd5, "1.2.840.113549.2.5", true},        {hash_id::kSha256, "2.16.840.1.101.3.4.2.1", true},
    {hash_id::kGost, pkcs7_oid::kGostDigest, false},
};

struct Rc2Version {
    int32_t bits;
    int32_t version;
};
constexpr Rc2Version kRc2Versions[] = {{40, 160}, {56, 52}, {64, 120}, {128, 58}};

bool isCbcWithIv(const StringBuffer& oid) {
    for (const char* known : {pkcs7_oid::kAes128Cbc, pkcs7_oid::kAes192Cbc, pkcs7_oid::kAes256Cbc,
                              pkcs7_oid::kDesCbc, pkcs7_oid::kDesEde3Cbc})
        if (oid.equals(known)) return true;
    return false;
}

}  // namespace

// Bits not in the table give 58, the version the table pairs with 128 bits.
int32_t rc2VersionForBits(int32_t bits) {
    for (const Rc2Version& v : kRc2Versions)
        if (v.bits == bits) return v.version;
    return 58;
}

int32_t rc2BitsForVersion(int32_t version) {
    for (const Rc2Version& v : kRc2Versions)
        if (v.version == version) return v.bits;
    return 0;
}

// out is cleared first, so an unknown id leaves it empty and answers false.
bool hashIdToOid(int hashId, StringBuffer& out) {
    out.clear();
    for (const DigestOid& d : kDigestOids)
        if (d.hashId == hashId) return out.append(d.oid);
    return false;
}

int pkcs7DigestIdFromOid(const char* oid) {
    StringBuffer text(oid);
    for (const DigestOid& d : kDigestOids)
        if (d.verifiable && text.equals(d.oid)) return d.hashId;
    return 0;
}

void AlgorithmIdentifier::clear() {
    oid.clear();
    salt.clear();
    numIterations = 0;
    iv.clear();
    keyLengthInBits = 0;
}

bool AlgorithmIdentifier::loadAsn(const Asn1* sequence, LogBase& log) {
    LogContextExitor ctx(log, "AlgorithmIdentifier_loadXml");
    clear();
    if (!isUniversal(sequence, kSequence) || !child(sequence, 0)) {
        log.logError("Invalid XML for AlgorithmIdentifier");
        return false;
    }
    if (!oidText(child(sequence, 0), oid)) {
        log.logError("Invalid XML(2) for AlgorithmIdentifier");
        return false;
    }
    if (log.verboseLogging) log.logDataSb("oid", oid);
    const Asn1* params = child(sequence, 1);
    if (oid.equals(pkcs7_oid::kRc2Cbc)) {
        log.logInfo("RC2_CBC");
        appendLeafContents(firstOfTag(params, kOctets), iv);
        uint32_t version = 0;
        // The version comes from the first INTEGER in the parameters, so 120 gives 64 bits. A
        // version that cannot be read, or is outside the table, fails the load.
        if (!smallInteger(firstOfTag(params, kInteger), version) || !rc2BitsForVersion(int32_t(version))) {
            log.logError("Unsupported RC2 parameter version");
            return false;
        }
        keyLengthInBits = rc2BitsForVersion(int32_t(version));
        log.logDataLong("KeyLength", keyLengthInBits);
        return true;
    }
    if (isCbcWithIv(oid)) {
        log.logDataSb("encryptionAlgorithmOid", oid);
        // The IV is taken only when the parameters are themselves an OCTET STRING. Any other shape
        // still loads, with iv left empty.
        if (isUniversal(params, kOctets)) appendLeafContents(params, iv);
        return true;
    }
    if (oid.equals(pkcs7_oid::kRc4)) {
        log.logDataSb("encryptionAlgorithmOid", oid);
        return true;
    }
    if (oid.beginsWith(pkcs7_oid::kPkcs12PbePrefix)) {
        log.logInfo("PBE encryption.");
        appendLeafContents(firstOfTag(params, kOctets), salt);
        uint32_t iterations = 0;
        smallInteger(firstOfTag(params, kInteger), iterations);
        // The top bit is masked off so the count stays non-negative as an int32_t; 0x80000001
        // becomes 1.
        numIterations = int32_t(iterations & 0x7FFFFFFF);
        log.logDataLong("Iterations", numIterations);
    }
    return true;
}

Asn1* AlgorithmIdentifier::toAsn(LogBase& log) {
    if (oid.equals(pkcs7_oid::kRsaEncryption)) return sequence({Asn1::newOid(oid.getString()), Asn1::newNull()});
    // RC4 has no IV, but readers take its parameters as an (empty) IV: NULL they refuse.
    if (oid.equals(pkcs7_oid::kRc4)) return sequence({Asn1::newOid(oid.getString()), Asn1::newOctetString(nullptr, 0)});
    if (oid.equals(pkcs7_oid::kRc2Cbc)) {
        // Lengths of 256 or more are written unchanged as the version, and smaller ones go through
        // the table. So 40 bits writes 160, and 100 bits, not in the table, writes 58.
        const int32_t version = keyLengthInBits >= 256 ? keyLengthInBits : rc2VersionForBits(keyLengthInBits);
        // An IV that is not exactly 8 bytes is replaced by 8 random bytes and kept in iv. The
        // encryption this identifier describes must therefore use iv as it stands after this call.
        if (iv.getSize() != 8) {
            iv.clear();
            TarnvikRand::randomBytes(8, iv);
        }
        return sequence({Asn1::newOid(oid.getString()),
                         sequence({Asn1::newInteger(version), Asn1::newOctetString(iv.getData(), iv.getSize())})});
    }
    if (isCbcWithIv(oid))
        return sequence({Asn1::newOid(oid.getString()), Asn1::newOctetString(iv.getData(), iv.getSize())});
    // The parameters are written as salt, then iteration count. loadAsn takes the first OCTET
    // STRING and the first INTEGER, so it reads them back.
    if (oid.beginsWith(pkcs7_oid::kPkcs12PbePrefix))
        return sequence({Asn1::newOid(oid.getString()),
                         sequence({Asn1::newOctetString(salt.getData(), salt.getSize()), Asn1::newInteger(numIterations)})});
    log.logError("Unrecognized encryption algorithm OID");
    log.logDataSb("oid", oid);
    return nullptr;
}

Asn1* AlgorithmIdentifier::toDigestAsn() {
    // An empty oid defaults to SHA-1, and that value stays stored in the object.
    if (oid.getSize() == 0) oid.append(pkcs7_oid::kSha1);
    return sequence({Asn1::newOid(oid.getString()), Asn1::newNull()});
}

// An unknown hash id leaves oid empty, so a later toDigestAsn writes SHA-1.
void AlgorithmIdentifier::setDigestOid(int hashId) { hashIdToOid(hashId, oid); }

void AlgorithmIdentifier::logParams(LogBase& log) const {
    LogContextExitor ctx(log, "AlgorithmIdentifier");
    log.logDataSb("oid", oid);
    if (numIterations) log.logDataLong("numIterations", numIterations);
    if (salt.getSize()) log.logDataBinaryHex("salt", salt.getData(), salt.getSize());
    if (keyLengthInBits) log.logDataLong("keyLengthInBits", keyLengthInBits);
    if (iv.getSize()) log.logDataBinaryHex("iv", iv.getData(), iv.getSize());
}
