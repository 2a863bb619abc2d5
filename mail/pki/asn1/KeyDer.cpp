/*
 * Parses RSA private keys, RSA public keys and DSA public keys from DER into rsa_key and dsa_key
 * records. Each reader decodes the bytes once into an Asn1 tree held by a unique_ptr and checks
 * the tree's shape. It then reads each INTEGER into the matching mp_int through readNumber, which
 * logs its own failure message. The RSA public reader also unwraps an rsaEncryption
 * SubjectPublicKeyInfo by calling itself once on the BIT STRING's content, with wrapping no longer
 * allowed. The key record must report ready before any reader uses it.
 */
#include "pki/asn1/KeyDer.h"

#include <memory>

#include "crypto/pubkey/DsaKey.h"
#include "crypto/pubkey/RsaKey.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/StringBuffer.h"
#include "pki/asn1/Asn1.h"
#include "pki/asn1/Asn1Decoder.h"

namespace {

// Logs the reason and answers false, so each check can end in a single return.
bool refuse(const char* reason, LogBase& log) {
    log.logError(reason);
    return false;
}

constexpr const char* kRsaEncryptionOid = "1.2.840.113549.1.1.1";

// Only the first decoded item is kept; the consumed count is not examined, so bytes after that
// item are ignored.
std::unique_ptr<Asn1> decode(const DataBuffer& der, LogBase& log) {
    uint32_t consumed = 0;
    return std::unique_ptr<Asn1>(DecodeToAsn(der.getData(), der.getSize(), consumed, log));
}

// Reads child i as an unsigned number; logs failure under its own message.
bool readNumber(const Asn1& parent, int i, mp_int& n, const char* failure, LogBase& log) {
    const Asn1* item = parent.getChild(i);
    // The || form logs only when the child is missing or cannot be read as a number, and the call
    // still returns false.
    return (item != nullptr && item->getMpInt(n)) || refuse(failure, log);
}

// A missing child is skipped without a log entry.
void logContentLength(const Asn1& key, int i, const char* tag, LogBase& log) {
    if (const Asn1* item = key.getChild(i)) log.logDataUint32(tag, item->getLength());
}

// A key's BIT STRING holds DER octets, so it cannot announce unused bits; others would
// mask or keep them and read different numbers from the same bytes.
bool holdsWholeOctets(const Asn1& bitString) {
    DataBuffer content;
    content.setSecure(true);
    // The first content octet of a BIT STRING counts its unused bits, so only content starting
    // with 0x00 passes; content starting with 0x04 (four unused bits) is refused.
    return bitString.getTag() == 3 && bitString.getContentBytes(content) && content.firstByte() == 0;
}

bool isRsaSubjectPublicKeyInfo(const Asn1& outer) {
    const Asn1* algorithm = outer.getChild(0);
    const Asn1* oid = algorithm ? algorithm->getChild(0) : nullptr;
    StringBuffer text;
    // Only the first child of the AlgorithmIdentifier is compared, as dotted text, with
    // rsaEncryption; the parameters are not examined.
    return oid != nullptr && oid->isOid() && oid->getOidText(text) && text.equals(kRsaEncryptionOid);
}

bool readRsaPublicKey(const DataBuffer& der, rsa_key& key, bool& notPkcs1, bool spkiAllowed, LogBase& log) {
    std::unique_ptr<Asn1> outer = decode(der, log);
    if (!outer) return refuse("Failed to decode ASN.1 for public key.", log);
    // The shape checks differ only in their messages, so a log shows which one failed.
    if (!outer->isSequence()) return refuse("Invalid ASN.1 for RSA Public Key", log);
    if (outer->numChildren() == 0) return refuse("Invalid ASN.1 for RSA Public Key.", log);
    if (outer->numChildren() < 2) return refuse("Invalid ASN.1 for RSA Public Key..", log);
    const Asn1* first = outer->getChild(0);
    if (first == nullptr) return refuse("Failed to get public key modulus.", log);
    // A SEQUENCE as the first child marks a SubjectPublicKeyInfo, while an INTEGER there is read
    // directly as a PKCS#1 key.
    if (first->isSequence()) {
        // A non-RSA SubjectPublicKeyInfo, or one nested inside another (spkiAllowed is false on
        // the recursive call), sets notPkcs1 without logging.
        if (!spkiAllowed || !isRsaSubjectPublicKeyInfo(*outer)) {
            notPkcs1 = true;
            return false;
        }
        // What openssl rsa -pubout writes: the PKCS#1 key is the BIT STRING's content.
        DataBuffer inner;
        inner.setSecure(true);
        const Asn1* bits = outer->getChild(1);
        if (bits == nullptr || !holdsWholeOctets(*bits) || !bits->getBitStringBytes(inner)) {
            return refuse("Invalid ASN.1 for RSA Public Key (expected bitstring)", log);
        }
        // The recursion goes at most one level deep, because it passes spkiAllowed as false.
        return readRsaPublicKey(inner, key, notPkcs1, false, log);
    }
    // keyType is set to 0 here, while the private reader sets 1.
    key.keyType = 0;
    // Both numbers are read even when the modulus fails, so each failure gets logged.
    const bool modulus = readNumber(*outer, 0, key.N, "Failed to get RSA modulus from ASN.1", log);
    const bool exponent = readNumber(*outer, 1, key.e, "Failed to get RSA exponent from ASN.1", log);
    return modulus && exponent;
}

}  // namespace

bool RsaDerToKey(DataBuffer& der, rsa_key& key, LogBase& log) {
    LogContextExitor context(log, "RsaDerToKey");
    // The caller's buffer is marked secure, so its bytes are wiped when it is freed.
    der.setSecure(true);
    if (!key.ready()) return refuse("Out of memory for the RSA key", log);
    std::unique_ptr<Asn1> root = decode(der, log);
    if (!root) return false;
    if (!root->isSequence()) return refuse("Invalid ASN.1 for RSA Private Key (5)", log);
    if (root->numChildren() == 0) return refuse("Invalid ASN.1 for RSA Private Key (6)", log);
    // Nine children means the version plus eight numbers; any further children are ignored.
    if (root->numChildren() < 9) return refuse("Invalid ASN.1 for RSA Private Key (2)", log);
    if (log.verboseLogging) {
        // These lengths are logged only with verboseLogging; index 2, the exponent, is left out.
        const struct { int index; const char* tag; } lengths[] = {
            {1, "ModulusLen"}, {3, "DLen"}, {4, "PLen"}, {5, "QLen"}, {6, "DPLen"}, {7, "DQLen"}, {8, "InvQLen"}};
        for (const auto& l : lengths) logContentLength(*root, l.index, l.tag, log);
    }
    key.keyType = 1;
    // Every number is read even after one fails, so the log names each broken one; a key
    // missing any of them must not go on to signing or decryption.
    const struct { int index; mp_int& n; const char* failure; } numbers[] = {
        {1, key.N, "Failed to get RSA modulus from ASN.1"},
        {2, key.e, "Failed to get RSA exponent from ASN.1"},
        {4, key.p, "Failed to get RSA P from ASN.1"},
        {5, key.q, "Failed to get RSA Q from ASN.1"},
        {6, key.DP, "Failed to get RSA DP from ASN.1"},
        {7, key.DQ, "Failed to get RSA DQ from ASN.1"},
        {8, key.InverseQ, "Failed to get RSA InverseQ from ASN.1"},
        {3, key.d, "Failed to get RSA D from ASN.1"},
    };
    bool complete = true;
    // &= on a bool, unlike &&, still calls readNumber for every entry after a failure.
    for (const auto& number : numbers) complete &= readNumber(*root, number.index, number.n, number.failure, log);
    return complete;
}

bool RsaPubKeyDerToKey(DataBuffer& der, rsa_key& key, bool& notPkcs1, LogBase& log) {
    LogContextExitor context(log, "RsaPubKeyDerToKey");
    notPkcs1 = false;
    der.setSecure(true);
    if (!key.ready()) return refuse("Out of memory for the RSA key", log);
    return readRsaPublicKey(der, key, notPkcs1, true, log);
}

bool DsaPubDerToKey(const DataBuffer& der, dsa_key& key, LogBase& log) {
    LogContextExitor context(log, "DsaPubDerToKey");
    if (!key.ready()) return refuse("Out of memory for the DSA key", log);
    std::unique_ptr<Asn1> outer = decode(der, log);
    if (!outer) return false;
    if (!outer->isSequence()) return refuse("Invalid ASN.1 for DSA Public Key", log);
    // Exactly two children are accepted: the algorithm and the key BIT STRING.
    if (outer->numChildren() != 2) return refuse("Invalid ASN.1 for DSA Public Key.", log);
    const Asn1* algorithm = outer->getChild(0);
    if (!algorithm->isSequence()) return refuse("Invalid ASN.1 for DSA Public Key...", log);
    if (algorithm->numChildren() == 0) return refuse("Invalid ASN.1 for DSA Public Key....", log);
    if (algorithm->numChildren() != 2) return refuse("Invalid ASN.1 for DSA Public Key.....", log);
    const Asn1* parameters = algorithm->getChild(1);
    // The parameters must be a SEQUENCE holding at least p, q and g; any extras are ignored.
    if (!parameters->isSequence()) {
        log.logError("Invalid ASN.1 for DSA public key");
        log.logDataLong("tag", parameters->getTag());
        return false;
    }
    if (parameters->numChildren() == 0) return refuse("Invalid ASN.1 for DSA public key.", log);
    if (parameters->numChildren() < 3) return refuse("Invalid ASN.1 for DSA public key..", log);
    const Asn1* publicKey = outer->getChild(1);
    if (publicKey->getTag() != 3) return refuse("Invalid ASN.1 for DSA Public Key (expected bitstring)", log);
    // The unused-bits test runs only on a non-empty BIT STRING.
    if (publicKey->getLength() > 0 && !holdsWholeOctets(*publicKey)) {
        return refuse("Invalid ASN.1 for DSA Public Key (unused bits in bitstring)", log);
    }
    key.keyType = 0;
    key.qSize = 20;
    // A group that cannot be read would make every later check compute on zeros.
    const bool p = readNumber(*parameters, 0, key.p, "Failed to get DSA P from ASN.1", log);
    const bool q = readNumber(*parameters, 1, key.q, "Failed to get DSA Q from ASN.1", log);
    const bool g = readNumber(*parameters, 2, key.g, "Failed to get DSA G from ASN.1", log);
    if (!p || !q || !g) return false;
    // y is read as an INTEGER out of the BIT STRING's content.
    if (!publicKey->getBitStringInteger(key.y, log)) return refuse("Failed to restore y from DER.", log);
    // A public key has no private part, so x is zeroed.
    mp_zero(&key.x);
    return true;
}
