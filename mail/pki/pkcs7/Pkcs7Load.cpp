// Loading reads the message from its decoded DER tree by element index; the XML form,
// when that is what arrives, is turned back into the same tree first.
#include <cstring>
#include <memory>
#include <string>

#include "crypto/hash/HashAlgorithms.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/Psdk.h"
#include "pki/asn1/Asn1.h"
#include "pki/asn1/Asn1Decoder.h"
#include "pki/asn1/DerToXml.h"
#include "pki/crypt/PasswordEncryption.h"
#include "pki/pkcs7/AsnWalk.h"
#include "pki/pkcs7/Pkcs7.h"
#include "pki/store/SystemCerts.h"
#include "text/xml/ClsXml.h"

using namespace asn_walk;

namespace {

// The text of the first CN attribute of a Name: PrintableString, UTF8String,
// IA5String or T61String as it is, a BMPString converted from UTF-16 big-endian.
bool commonNameOf(const Asn1* name, XString& out, LogBase& log) {
    // Walks Name, then each RDN SET, then each AttributeTypeAndValue. The first CN with a
    // primitive value wins, and a constructed CN value is skipped. Returns false when no CN is
    // found or the text conversion fails.
    for (int32_t i = 0; name && i < name->numChildren(); ++i) {
        const Asn1* rdn = name->getChild(i);
        for (int32_t j = 0; rdn && j < rdn->numChildren(); ++j) {
            const Asn1* atv = rdn->getChild(j);
            if (!oidIs(child(atv, 0), "2.5.4.3")) continue;
            const Asn1* value = child(atv, 1);
            DataBuffer bytes;
            if (!value || !value->isPrimitive()) continue;
            value->getContentBytes(bytes);
            if (isUniversal(value, kBmp)) {
                std::u16string units;
                // Bytes are paired big-endian and an odd trailing byte is dropped; for example, 00
                // 41 00 42 gives "AB".
                for (uint32_t k = 0; k + 1 < bytes.getSize(); k += 2)
                    units.push_back(char16_t(bytes.byteAt(k) << 8 | bytes.byteAt(k + 1)));
                if (!out.setFromUtf16N(units.data(), uint32_t(units.size()))) return false;
                log.logDataX("bmpStr2", out);
                return true;
            }
            return out.setFromUtf8N(reinterpret_cast<const char*>(bytes.getData()), bytes.getSize());
        }
    }
    return false;
}

// The value of an attribute of an authenticated-attributes [0]: the first item of its SET.
const Asn1* attributeValue(const Asn1* attrs, const char* oid) {
    // A null attrs or an absent OID gives null. Otherwise the first attribute with that OID is
    // used.
    for (int32_t i = 0; attrs && i < attrs->numChildren(); ++i) {
        const Asn1* attr = attrs->getChild(i);
        if (oidIs(child(attr, 0), oid)) return child(child(attr, 1), 0);
    }
    return nullptr;
}

// The XML form (DerToXml.h) of one item, for the log and IssuerAndSerialNumber::xml.
bool xmlOf(const Asn1* item, StringBuffer& out, LogBase& log) {
    // The item is re-encoded to DER and then converted, so the XML always reflects the tree as it
    // stands now.
    DataBuffer der;
    return derOf(item, der) && der_to_xml(der, false, true, out, nullptr, log);
}

// Only primitive items are read, and their bytes are taken as UTF-8 whatever the string type.
bool textOf(const Asn1* item, XString& out) {
    DataBuffer bytes;
    if (!item || !item->isPrimitive()) return false;
    item->getContentBytes(bytes);
    return out.setFromUtf8N(reinterpret_cast<const char*>(bytes.getData()), bytes.getSize());
}

bool loadData(const Asn1* root, Pkcs7_Data& data, LogBase& log) {
    const char* failure = nullptr;
    // The expected shape is SEQUENCE { data OID, [0] constructed { OCTET STRING } }. Only the
    // first check that fails is logged.
    if (!isUniversal(root, kSequence)) failure = "PKCS7 Data root tag must be a sequence.";
    else if (root->numChildren() != 2) failure = "PKCS7 Data must have 2 top-level children.";
    else if (!isUniversal(child(root, 0), kOid)) failure = "PKCS7 Data -- 1st child must be oid.";
    else if (!oidIs(child(root, 0), pkcs7_oid::kData)) failure = "PKCS7 Data -- oid must be 1.2.840.113549.1.7.1";
    else if (!isContext(child(root, 1), 0, true)) failure = "PKCS7 Data -- 2nd child must be contextSpecific.";
    else if (!isUniversal(child(child(root, 1), 0), kOctets))
        failure = "PKCS7 Data -- contextSpecific child should be octets";
    if (failure) {
        log.logError(failure);
        return false;
    }
    appendLeafContents(child(child(root, 1), 0), data.content);
    log.logInfo("PKCS7 Data");
    log.logDataUint32("dataSize", data.content.getSize());
    return true;
}

bool signerInfoLoad(const Asn1* item, SignerInfo& info, LogBase& log) {
    // The signer is named by issuer and serial number, or (version 3) by the subject key
    // identifier of its certificate, a [0] of the identifier's bytes.
    const Asn1* sid = child(item, 1);
    // A primitive [0] in position 1 is a subject key identifier, stored as Base64. An empty
    // identifier is an error.
    if (isContext(sid, 0, false)) {
        DataBuffer keyId;
        sid->getContentBytes(keyId);
        StringBuffer base64;
        if (keyId.getSize() == 0 || !keyId.encodeDb("base64", base64)) {
            log.logError("Failed to get signing certificate's key identifier from SignerInfo.");
            return false;
        }
        info.subjectKeyIdentifier.setFromSbUtf8(base64);
        log.logDataSb("subjectKeyIdentifier", base64);
    } else {
        StringBuffer serial;
        if (!integerHex(firstOfTag(sid, kInteger), serial)) {
            log.logError("Failed to get signing certificate's serial number from SignerInfo.");
            return false;
        }
        info.serialNumber.setFromSbUtf8(serial);
        // A missing issuer CN is only a warning; the serial number alone is kept.
        if (!commonNameOf(firstOfTag(sid, kSequence), info.issuerCN, log))
            log.logInfo("Warning: The IssuerCN is not present in the SignerInfo.");
    }
    // The version, the sid and the digest algorithm come first; the attributes follow.
    const Asn1* digestAlg = child(item, 2);
    StringBuffer oid;
    if (!oidText(child(digestAlg, 0), oid)) {
        log.logError("Failed to get digest algorithm identifier in SignerInfo");
        return false;
    }
    info.digestAlgorithmOid.setFromSbUtf8(oid);
    int32_t next = 3;
    // With a [0] attribute block at index 3, next becomes 4, so the signature algorithm is read at
    // 4 and the signature at 5. Without one, they are read at 3 and 4.
    const Asn1* attrs = isContext(child(item, 3), 0, true) ? child(item, next++) : nullptr;
    StringBuffer contentType;
    // The content type, message digest and signing time are optional attributes. An absent
    // attribute leaves its field empty.
    if (oidText(attributeValue(attrs, "1.2.840.113549.1.9.3"), contentType)) info.contentType.setFromSbUtf8(contentType);
    const Asn1* digest = attributeValue(attrs, "1.2.840.113549.1.9.4");
    if (isUniversal(digest, kOctets)) {
        appendLeafContents(digest, info.messageDigest);
        if (log.verboseLogging)
            log.logDataBinaryHex("messageDigestHex", info.messageDigest.getData(), info.messageDigest.getSize());
    } else {
        log.logInfo("No SignerInfo message digest found.");
    }
    const Asn1* time = attributeValue(attrs, "1.2.840.113549.1.9.5");
    // Only a UTCTime signing time is read; any other time type leaves signingTime empty.
    if (isUniversal(time, kUtcTime)) textOf(time, info.signingTime);
    if (!isUniversal(child(item, next), kSequence) || !oidText(child(child(item, next), 0), oid)) {
        log.logError("Failed to get digest encryption algorithm identifier in SignerInfo");
        return false;
    }
    info.digestEncryptionAlgorithmOid.setFromSbUtf8(oid);
    // An empty signature counts as a failure, just as a missing one does.
    if (!isUniversal(child(item, next + 1), kOctets) || !appendLeafContents(child(item, next + 1), info.encryptedDigest) ||
        info.encryptedDigest.getSize() == 0) {
        log.logError("Failed to get encrypted digest bytes in SignerInfo");
        return false;
    }
    log.logDataUint32("encryptedDigestSize", info.encryptedDigest.getSize());
    if (log.verboseLogging) {
        log.logDataX("serialNumber2", info.serialNumber);
        log.logDataX("issuerCN", info.issuerCN);
        log.logDataX("digestAlgorithmOid", info.digestAlgorithmOid);
        log.logDataX("contentType", info.contentType);
        log.logDataX("signingTime", info.signingTime);
        log.logDataX("digestEncryptionAlgorithmOid", info.digestEncryptionAlgorithmOid);
    }
    return true;
}

bool loadSignedData(const Asn1* root, Pkcs7_SignedData& sd, bool& useCryptoApi, LogBase& log) {
    // body is the SignedData inside [0]; its first SET is taken as the DigestAlgorithmIdentifiers.
    const Asn1* body = child(child(root, 1), 0);
    const Asn1* algorithms = firstOfTag(body, kSet);
    if (!algorithms) {
        log.logError("Failed to find XML path to DigestAlgorithmIdentifiers");
        return false;
    }
    log.logDataLong("NumDigestAlgorithmIdentifiers", algorithms->numChildren());
    for (int32_t i = 0; i < algorithms->numChildren(); ++i) {
        std::unique_ptr<AlgorithmIdentifier> alg(new (std::nothrow) AlgorithmIdentifier);
        if (!alg || !alg->loadAsn(algorithms->getChild(i), log)) {
            log.logError("Failed to load AlgorithmIdentifier");
            return false;
        }
        // A GOST digest stops the load with useCryptoApi set, so the caller can tell this case
        // apart from a malformed message.
        if (alg->oid.equals(pkcs7_oid::kGostDigest)) {
            log.logInfo("Reverting to MS Crypto API for GOST...");
            useCryptoApi = true;
            return false;
        }
        log.logDataSb("digestAlgorithm", alg->oid);
        if (!sd.digestAlgorithms.appendObject(alg.get())) return false;
        // Ownership passes to the array only after the append succeeds; otherwise unique_ptr frees
        // the object.
        alg.release();
    }
    // Index 2 relies on the order version, digestAlgorithms, contentInfo.
    const Asn1* contentInfo = child(body, 2);
    if (!isUniversal(contentInfo, kSequence)) {
        log.logError("No ContentInfo found.");
        return false;
    }
    const bool isData = oidIs(child(contentInfo, 0), pkcs7_oid::kData);
    // One child means detached content and two mean the content is embedded. Embedded content is
    // copied only when its type is data.
    if (contentInfo->numChildren() == 1) {
        if (isData) log.logInfo("This is a detached signature.");
    } else if (contentInfo->numChildren() == 2) {
        if (isData) {
            log.logInfo("This is an opaque signature.");
            sd.content.clear();
            appendLeafContents(child(contentInfo, 1), sd.content);
            log.logInfo("Recovered original content.");
            log.logDataUint32("OriginalContentLen", sd.content.getSize());
        }
    } else {
        log.logError("Unexpected ContentInfo..");
        StringBuffer xml;
        if (xmlOf(contentInfo, xml, log)) log.logDataSb("ContentInfoXml", xml);
        return false;
    }
    // SignerInfos is the last child because certificates and CRLs may sit between it and the
    // content info.
    const Asn1* signers = body->getChild(body->numChildren() - 1);
    if (!isUniversal(signers, kSet)) {
        log.logError("Failed to find XML path to SignedData");
        return false;
    }
    log.logDataLong("numSigners", signers->numChildren());
    for (int32_t i = 0; i < signers->numChildren(); ++i) {
        LogContextExitor ctx(log, "SignerInfo");
        std::unique_ptr<SignerInfo> info(new (std::nothrow) SignerInfo);
        // position is the index in the SET. It is recorded even when other signers fail, so it
        // lines up with the per-signer entries of authAttrDers.
        if (info) info->position = i;
        if (info && signerInfoLoad(signers->getChild(i), *info, log) && sd.signerInfos.appendObject(info.get()))
            info.release();
        else
            ++sd.unreadableSigners;
    }
    return true;
}

bool loadRecipientInfo(const Asn1* item, RecipientInfo& info, LogBase& log) {
    // Exactly four children are required: version, recipient identifier, key-encryption algorithm
    // and encrypted key.
    if (!item || item->numChildren() != 4) {
        log.logError("Expected 4 parts in RecipientInfo");
        return false;
    }
    uint32_t version = 0;
    const Asn1* id = child(item, 1);
    // A subject key identifier is used only for version 2 with a primitive [0]. In every other
    // case the IssuerAndSerialNumber must load.
    if (smallInteger(child(item, 0), version) && version == 2 && isContext(id, 0, false)) {
        DataBuffer keyId;
        id->getContentBytes(keyId);
        keyId.encodeDb("base64", info.subjectKeyIdentifier);
        log.logDataSb("subjectKeyIdentifier", info.subjectKeyIdentifier);
    }
    if (info.subjectKeyIdentifier.getSize() == 0 && !info.issuerAndSerial.loadAsn(id, log)) return false;
    if (!info.keyEncryptionAlgorithm.loadAsn(child(item, 2), log)) return false;
    if (!isUniversal(child(item, 3), kOctets)) return false;
    appendLeafContents(child(item, 3), info.encryptedKey);
    log.logDataUint32("encryptedKeyNumBytes", info.encryptedKey.getSize());
    // An empty encrypted key makes the RecipientInfo unreadable.
    return info.encryptedKey.getSize() > 0;
}

bool loadEnvelopedData(const Asn1* root, Pkcs7_EnvelopedData& ed, LogBase& log) {
    LogContextExitor ctx(log, "Pkcs7_EnvelopedData");
    const Asn1* body = child(child(root, 1), 0);
    // CMS may put originatorInfo [0] before the recipients; the content info follows them.
    const Asn1* recipients = firstOfTag(body, kSet);
    // Finds the index of the RecipientInfos SET so the EncryptedContentInfo is searched only after
    // it. For example, body { INTEGER, [0], SET, SEQUENCE } gives index 2 and a search from 3.
    // With no SET the index stays 0.
    int32_t recipientsAt = 0;
    while (recipients && child(body, recipientsAt) != recipients) ++recipientsAt;
    const Asn1* eci = firstOfTag(body, kSequence, recipientsAt + 1);
    if (!isUniversal(body, kSequence)) {
        log.logError("Failed to find XML path to EncryptedContentInfo");
        return false;
    }
    if (!eci) {
        log.logError("No EncryptedContentInfo found.");
        return false;
    }
    if (eci->numChildren() != 3) {
        log.logError("EncryptedContentInfo not complete.");
        return false;
    }
    if (!ed.contentEncryptionAlgorithm.loadAsn(child(eci, 1), log)) {
        log.logError("Invalid or unsupported AlgorithmIdentifier");
        return false;
    }
    const Asn1* encrypted = child(eci, 2);
    // The ciphertext is accepted as an OCTET STRING or as a primitive or constructed [0].
    if (!(isUniversal(encrypted, kOctets) || isContext(encrypted, 0, false) || isContext(encrypted, 0, true)) ||
        !appendLeafContents(encrypted, ed.encryptedContent)) {
        log.logError("Unrecognized encrypted content ASN.1");
        return false;
    }
    if (!recipients) {
        log.logError("Failed to find XML path to RecipientInfos");
        return false;
    }
    log.logDataLong("numRecipients", recipients->numChildren());
    // A bad RecipientInfo makes the result false, but the loop still loads the rest.
    bool all = true;
    for (int32_t i = 0; i < recipients->numChildren(); ++i) {
        LogContextExitor one(log, "RecipientInfo");
        std::unique_ptr<RecipientInfo> info(new (std::nothrow) RecipientInfo);
        if (info && loadRecipientInfo(recipients->getChild(i), *info, log) && ed.recipientInfos.appendObject(info.get()))
            info.release();
        else
            all = false;
    }
    return all;
}

// Each row maps a PKCS#12 password-based OID to the cipher name, key bits and failure message
// passed to decryptPkcs12.
struct PbeCipher {
    const char* oid;
    const char* cipher;
    int32_t bits;
    const char* failure;
};
constexpr PbeCipher kPbeCiphers[] = {
    {"1.2.840.113549.1.12.1.1", "rc4", 128, "PKCS12 decryption failed (SHA1 and 128-bit RC4)"},
    {"1.2.840.113549.1.12.1.2", "rc4", 40, "PKCS12 decryption failed (SHA1 and 40-bit RC4)"},
    {"1.2.840.113549.1.12.1.3", "3des", 192, "PKCS12 decryption failed (SHA1 and 3 key triple DES)"},
    {"1.2.840.113549.1.12.1.4", "3des", 128, "PKCS12 decryption failed (SHA1 and 2 key triple DES)"},
    {"1.2.840.113549.1.12.1.5", "rc2", 128, "PKCS12 decryption failed (SHA1 and 128-bit RC2)"},
    {"1.2.840.113549.1.12.1.6", "rc2", 40, "PKCS12 decryption failed (SHA1 and 40-bit RC2)"},
};

// Every iteration is a hash on the caller's thread, and the count comes from the message:
// far beyond any count in use, it would hold the program for many minutes.
constexpr int32_t kMaxPbeIterations = 10000000;

bool loadEncryptedData(const Asn1* root, const char* password, Pkcs7_EncryptedData& ed, LogBase& log) {
    LogContextExitor ctx(log, "Pkcs7_EncryptedData");
    if (!isUniversal(root, kSequence) || !oidIs(child(root, 0), pkcs7_oid::kEncryptedData)) {
        log.logError("PKCS7 EncryptedData root tag must be a sequence.");
        return false;
    }
    ed.content.clear();
    // The EncryptedContentInfo is the first SEQUENCE inside [0]; its algorithm is at index 1 and
    // its ciphertext [0] at index 2.
    const Asn1* eci = firstOfTag(child(child(root, 1), 0), kSequence);
    AlgorithmIdentifier alg;
    if (!isUniversal(child(eci, 1), kSequence)) {
        log.logError("Failed to navigate to AlgorithmIdentifier in PKCS7 EncryptedData.");
        return false;
    }
    if (!alg.loadAsn(child(eci, 1), log)) return false;
    DataBuffer encrypted;
    if (!isContext(child(eci, 2), 0, false) && !isContext(child(eci, 2), 0, true)) {
        log.logError("Failed to get encrypted data from PKCS7 EncryptedData");
        return false;
    }
    appendLeafContents(child(eci, 2), encrypted);
    log.logDataUint32("numEncryptedBytes", encrypted.getSize());
    // Only OIDs in kPbeCiphers are decrypted, always with SHA-1 key derivation.
    for (const PbeCipher& pbe : kPbeCiphers) {
        if (!alg.oid.equals(pbe.oid)) continue;
        // The check uses >, so a count of exactly 10000000 is still run and 10000001 is refused.
        if (alg.numIterations > kMaxPbeIterations) {
            log.logError("PKCS12 iteration count is too large.");
            log.logDataLong("Iterations", alg.numIterations);
            return false;
        }
        if (decryptPkcs12(password, "sha1", pbe.cipher, pbe.bits, alg.salt, alg.numIterations, encrypted, ed.content,
                          log))
            return true;
        log.logError(pbe.failure);
        return false;
    }
    log.logError("Cannot password decrypt using this algorithm");
    log.logDataSb("oid", alg.oid);
    return false;
}

// With verbose logging, the milliseconds each step of a load took, by the step's name.
class StepTimer {
public:
    explicit StepTimer(LogBase& log) : m_log(log), m_last(Psdk::getTickCount()) {}
    void lap(const char* name) {
        const uint32_t now = Psdk::getTickCount();
        // Unsigned subtraction keeps the difference correct even when the tick counter wraps
        // between laps.
        if (m_log.verboseLogging) m_log.logDataUint32(name, now - m_last);
        m_last = now;
    }

private:
    LogBase& m_log;
    uint32_t m_last;
};

// A signedAndEnvelopedData or digestedData is known by its type, but nothing reads one.
void refuseUnloadedKind(int32_t typeId, LogBase& log) {
    // Only logs. loadContent's ok stays false for these kinds, so the object is cleared
    // afterwards.
    log.logError("This PKCS7 content type is not supported.");
    log.logDataLong("typeId", typeId);
}

// The XML form names a bulky value by its index in the external blocks
// (<octets src="ext">3</octets>); the block's Base64 takes the index's place. An index
// of six characters or more is content, not an index.
bool inlineExternalBlocks(const StringBuffer& xml, const ExtPtrArray& external, StringBuffer& out, LogBase& log) {
    // For example, <octets src="ext">3</octets> becomes <octets>BASE64</octets>. The attribute is
    // dropped even when the content is not an index. If no '<' follows a mark, the loop stops and
    // the rest of the text is copied unchanged.
    static constexpr char kMark[] = " src=\"ext\">";
    const char* text = xml.getString();
    const char* at = text;
    while (const char* mark = std::strstr(at, kMark)) {
        const char* content = mark + sizeof kMark - 1;
        const char* end = std::strchr(content, '<');
        if (!end) break;
        // Copies the text before the mark and closes the tag in its place.
        out.appendN(at, uint32_t(mark - at));
        out.appendChar('>');
        const std::string index(content, end);
        if (index.size() < 6 && !index.empty() && index.find_first_not_of("0123456789") == std::string::npos) {
            const auto* block = static_cast<const DataBuffer*>(external.elementAt(std::stoi(index)));
            if (!block) {
                log.logError("Missing external block.");
                log.logData("index", index.c_str());
                return false;
            }
            block->encodeDb("base64", out);
        } else {
            out.appendN(content, uint32_t(end - content));
        }
        // The next search starts at the '<' that ended this content.
        at = end;
    }
    return out.append(at);
}

}  // namespace

bool IssuerAndSerialNumber::loadAsn(const Asn1* item, LogBase& log) {
    LogContextExitor ctx(log, "IssuerAndSerialNumber");
    xml.clear();
    // The XML is kept even if the serial turns out to be missing.
    xmlOf(item, xml, log);
    if (!integerHex(firstOfTag(item, kInteger), serialNumber)) return false;
    // The hex serial is brought to an even number of digits.
    serialNumber.prependZeroIfOdd();
    const Asn1* name = firstOfTag(item, kSequence);
    struct Field {
        const char* oid;
        StringBuffer* out;
    };
    const Field fields[] = {{"2.5.4.3", &issuerCommonName}, {"2.5.4.6", &issuerCountry}, {"2.5.4.7", &issuerLocality},
                            {"2.5.4.8", &issuerState},      {"2.5.4.10", &issuerOrganization}};
    for (int32_t i = 0; name && i < name->numChildren(); ++i) {
        // Only the first AttributeTypeAndValue of each RDN is examined. A later RDN with the same
        // OID overwrites an earlier one.
        const Asn1* atv = child(name->getChild(i), 0);
        for (const Field& f : fields) {
            if (!oidIs(child(atv, 0), f.oid)) continue;
            XString value;
            // Only UTF8String and PrintableString are read; a value of any other type sets the
            // field to empty.
            if (isUniversal(child(atv, 1), kUtf8) || isUniversal(child(atv, 1), kPrintable)) textOf(child(atv, 1), value);
            f.out->setSb(value.getUtf8Sb());
        }
    }
    log.logDataSb("serialNumber1", serialNumber);
    log.logDataSb("issuerCommonName", issuerCommonName);
    log.logDataSb("issuerCountry", issuerCountry);
    log.logDataSb("issuerState", issuerState);
    log.logDataSb("issuerLocality", issuerLocality);
    log.logDataSb("issuerOrganization", issuerOrganization);
    return true;
}

bool Pkcs7::loadContent(const Asn1* root, const char* password, bool& useCryptoApi, LogBase& log) {
    if (!isUniversal(root, kSequence)) {
        log.logError("Expected PKCS7 to begin with a sequence tag.");
        return false;
    }
    StringBuffer oid;
    if (!oidText(child(root, 0), oid)) {
        log.logError("Expected oid tag for 1st child in PKCS7");
        return false;
    }
    bool ok = false;
    // typeId records the kind, 1 to 6, in the same order as the last digit of the PKCS#7 content
    // type OIDs.
    if (oid.equals(pkcs7_oid::kData)) {
        typeId = 1;
        data = new (std::nothrow) Pkcs7_Data;
        ok = data && loadData(root, *data, log);
    } else if (oid.equals(pkcs7_oid::kSignedData)) {
        typeId = 2;
        signedData = new (std::nothrow) Pkcs7_SignedData;
        ok = signedData && loadSignedData(root, *signedData, useCryptoApi, log);
    } else if (oid.equals(pkcs7_oid::kEnvelopedData)) {
        typeId = 3;
        envelopedData = new (std::nothrow) Pkcs7_EnvelopedData;
        ok = envelopedData && loadEnvelopedData(root, *envelopedData, log);
    } else if (oid.equals(pkcs7_oid::kSignedAndEnvelopedData)) {
        typeId = 4;
        seData = new (std::nothrow) Pkcs7_SeData;
        if (seData) refuseUnloadedKind(typeId, log);
    } else if (oid.equals(pkcs7_oid::kDigestedData)) {
        typeId = 5;
        digestedData = new (std::nothrow) Pkcs7_DigestedData;
        if (digestedData) refuseUnloadedKind(typeId, log);
    } else if (oid.equals(pkcs7_oid::kEncryptedData)) {
        typeId = 6;
        encryptedData = new (std::nothrow) Pkcs7_EncryptedData;
        ok = encryptedData && loadEncryptedData(root, password, *encryptedData, log);
    } else {
        log.logError("UnexpectedOid");
        log.logDataSb("oid", oid);
    }
    // Any failure, including the two kinds that are not read, clears the object so no half-loaded
    // member remains.
    if (!ok) clear();
    return ok;
}

bool Pkcs7::loadPkcs7Der(const DataBuffer& der, const char* password, int32_t defaultTypeId, bool& useCryptoApi,
                         SystemCerts* systemCerts, LogBase& log) {
    useCryptoApi = false;
    clear();
    StepTimer timer(log);
    uint32_t consumed = 0;
    // Empty input is never decoded and is reported as a decoding failure.
    std::unique_ptr<Asn1> root(der.getSize() ? DecodeToAsn(der.getData(), der.getSize(), consumed, log) : nullptr);
    timer.lap("DerParseTimeMs");
    if (!root) {
        log.logError("Failed to decode DER.");
        return false;
    }
    // A bare content structure (its first element INTEGER 0, as an EnvelopedData without
    // its ContentInfo) gets the ContentInfo of the default type around it.
    uint32_t version = 1;
    // version starts at 1, so a root whose first child is not a small INTEGER is not wrapped. A
    // defaultTypeId outside 2 to 6 wraps the root as data; for example, 3 gives
    // "1.2.840.113549.1.7.3".
    if (isUniversal(root.get(), kSequence) && smallInteger(child(root.get(), 0), version) && version == 0) {
        StringBuffer oid("1.2.840.113549.1.7.");
        oid.appendChar(char('0' + (defaultTypeId >= 2 && defaultTypeId <= 6 ? defaultTypeId : 1)));
        std::unique_ptr<Asn1> wrapper(Asn1::newSequence());
        Asn1* explicitTag = Asn1::newContextConstructed(0);
        if (!wrapper || !explicitTag || !wrapper->appendChild(Asn1::newOid(oid.getString())) ||
            !wrapper->appendChild(explicitTag)) {
            delete explicitTag;
            return false;
        }
        // The decoded root moves under the explicit [0], and the wrapper becomes the root.
        explicitTag->appendChild(root.release());
        root = std::move(wrapper);
    }
    const bool loaded = loadContent(root.get(), password, useCryptoApi, log);
    timer.lap("Pkcs7XmlLoadTimeMs");
    if (!loaded) return false;
    // Certificates and signed-attribute DER exist only for SignedData.
    if (typeId != 2) return true;
    const bool extracted = extractCertsFromSignedData(root.get(), *this, systemCerts, log);
    timer.lap("ExtractCertsTimeMs");
    return extracted;
}

bool Pkcs7::loadPkcs7Xml(StringBuffer& xml, ExtPtrArray* external, bool clearText, const char* password,
                         bool& useCryptoApi, LogBase& log) {
    useCryptoApi = false;
    clear();
    StringBuffer inlined;
    // External blocks are inlined only when some were given. A failure still clears the caller's
    // text when clearText is set.
    if (external && external->getSize() > 0 && !inlineExternalBlocks(xml, *external, inlined, log)) {
        if (clearText) xml.clear();
        return false;
    }
    ClsXml doc;
    const bool parsed = doc.loadXml(inlined.getSize() ? inlined : xml, false, log);
    // The caller's XML is wiped right after parsing, whether or not the parse succeeded.
    if (clearText) xml.clear();
    inlined.clear();
    if (!parsed) return false;
    std::unique_ptr<Asn1> root(Asn1::fromXml(doc, log));
    if (!loadContent(root.get(), password, useCryptoApi, log)) return false;
    if (typeId != 2) return true;
    // The signed attributes' DER comes from the tree the XML stands for.
    return extractCertsFromSignedData(root.get(), *this, nullptr, log);
}

bool extractCertsFromSignedData(const Asn1* root, Pkcs7& pkcs7, SystemCerts* systemCerts, LogBase& log) {
    // Each nonzero code names the first structural check that failed; it is logged as a number.
    int code = 0;
    const Asn1* body = child(child(root, 1), 0);
    if (!root) code = 1;
    else if (root->numChildren() == 0) code = 2;
    else if (!isUniversal(child(root, 0), kOid)) code = 4;
    else if (!oidIs(child(root, 0), pkcs7_oid::kSignedData)) code = 5;
    else if (!child(root, 1)) code = 6;
    else if (child(root, 1)->numChildren() == 0) code = 7;
    else if (!isUniversal(body, kSequence)) code = 8;
    else if (body->numChildren() == 0) code = 9;
    if (code) {
        log.logDataLong("extractCertsFromSignedDataAsnError", code);
        return false;
    }
    const Asn1* signers = body->getChild(body->numChildren() - 1);
    for (int32_t i = 0; isUniversal(signers, kSet) && i < signers->numChildren(); ++i) {
        DataBuffer* attrs = DataBuffer::createNewObject();
        // An entry is appended before the [0] check, so the list holds one buffer per signer, in
        // order, and stays empty for a signer without signed attributes.
        if (!attrs || !pkcs7.authAttrDers.appendObject(attrs)) {
            delete attrs;
            log.logError("Failed to extract authenticated attributes.");
            return false;
        }
        const Asn1* signed_ = child(signers->getChild(i), 3);
        if (!isContext(signed_, 0, true)) continue;
        // derOf yields the implicit [0] encoding, whose tag byte is replaced next.
        if (!derOf(signed_, *attrs) || attrs->getSize() == 0) {
            log.logError("Failed to extract authenticated attributes.");
            return false;
        }
        attrs->getData()[0] = 0x31;   // what the signature covers is the SET form
    }
    // The certificates are expected at index 3 of the SignedData. A message without them fails
    // with code 10.
    const Asn1* certs = child(body, 3);
    if (!certs) code = 10;
    else if (certs->numChildren() == 0) code = 11;
    if (code) {
        log.logDataLong("extractCertsFromSignedDataAsnError", code);
        return false;
    }
    log.logDataLong("numCerts", certs->numChildren());
    for (int32_t i = 0; i < certs->numChildren(); ++i) {
        const Asn1* cert = certs->getChild(i);
        // Only items shaped as SEQUENCE { SEQUENCE ... } are taken as certificates; anything else
        // is skipped.
        if (!isUniversal(cert, kSequence) || !isUniversal(child(cert, 0), kSequence)) continue;
        DataBuffer der;
        if (!derOf(cert, der)) {
            log.logError("Failed to encoded certificate ASN.1 to DER.");
            return false;
        }
        // DER of 40 bytes or fewer is not added to the store, and nothing is added when no store
        // is given.
        if (der.getSize() > 40 && systemCerts) systemCerts->addCertDer(der, log);
    }
    return true;
}
