#pragma once
// One PKCS#7 (RFC 2315) message in memory: a ContentInfo whose content is data,
// signedData, envelopedData or (password-decrypted) encryptedData; digestedData and
// signedAndEnvelopedData never load. typeId is the last arc of 1.2.840.113549.1.7.n
// (0: empty). At most one content object exists; the container owns it. A container
// is used by one thread at a time; each load starts by clearing it.
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/TarnvikCritSec.h"
#include "foundation/TarnvikObject.h"
#include "foundation/XString.h"
#include "pki/pkcs7/AlgorithmIdentifier.h"
#include "pki/pkcs7/SignerCertCheck.h"

class Asn1;
class DataSource;
class LogBase;
class SystemCerts;
class TarnvikX509;

class IssuerAndSerialNumber {
public:
    virtual ~IssuerAndSerialNumber() = default;
    bool loadAsn(const Asn1* item, LogBase& log);

    StringBuffer xml;   // the whole element in the XML form of DerToXml.h
    StringBuffer serialNumber;   // upper-case hex, even length
    StringBuffer issuerCommonName, issuerOrganization, issuerCountry, issuerState, issuerLocality;
};

class SignerInfo : public TarnvikObject {
public:
    XString serialNumber;   // hex of the INTEGER's content octets; empty when named by key id
    XString issuerCN;
    XString subjectKeyIdentifier;   // Base64; set only for a signer named by key id
    XString digestAlgorithmOid;
    XString contentType;
    XString signingTime;    // the UTCTime text; GeneralizedTime is not read
    DataBuffer messageDigest;   // empty without authenticated attributes
    XString digestEncryptionAlgorithmOid;
    DataBuffer encryptedDigest;
    int32_t position = 0;   // its place in the DER's SignerInfos, which indexes authAttrDers
};

class RecipientInfo : public TarnvikObject {
public:
    IssuerAndSerialNumber issuerAndSerial;
    StringBuffer subjectKeyIdentifier;   // Base64; set only for a recipient named by key id
    AlgorithmIdentifier keyEncryptionAlgorithm;
    DataBuffer encryptedKey;

    void getSerialNumber(StringBuffer& out) const;   // "0" put in front of an odd length
    void getIssuerCN(StringBuffer& out) const { out.setSb(issuerAndSerial.issuerCommonName); }
};

class Pkcs7_Data {
public:
    virtual ~Pkcs7_Data() = default;
    DataBuffer content;
};

// digestedData: recognised by its type, never loaded.
class Pkcs7_DigestedData {
public:
    virtual ~Pkcs7_DigestedData() = default;
};

// signedAndEnvelopedData: recognised by its type, never loaded.
class Pkcs7_SeData {
public:
    virtual ~Pkcs7_SeData() = default;
};

class Pkcs7_EncryptedData {
public:
    virtual ~Pkcs7_EncryptedData() = default;
    DataBuffer content;   // the decrypted content
};

class Pkcs7_EnvelopedData {
public:
    Pkcs7_EnvelopedData() { recipientInfos.ownsItems = true; }
    virtual ~Pkcs7_EnvelopedData() = default;
    ExtPtrArray recipientInfos;
    AlgorithmIdentifier contentEncryptionAlgorithm;
    DataBuffer encryptedContent;
};

class Pkcs7_SignedData {
public:
    Pkcs7_SignedData();
    virtual ~Pkcs7_SignedData() = default;

    int32_t numSignerCerts() const { return signerCerts.getSize(); }
    TarnvikX509* getSignerCert(int32_t index) const;   // null when there is no such entry
    bool getSigningTime(int32_t index, StringBuffer& out) const;

    DataBuffer content;   // empty for a detached signature
    ExtPtrArray signerInfos;
    ExtPtrArray digestAlgorithms;
    // Filled by verification: one entry each per signer whose certificate was found.
    ExtPtrArray signerCerts;    // TarnvikX509Holder
    ExtPtrArray signingTimes;   // StringBuffer
    int32_t unreadableSigners = 0;   // SignerInfos of the DER left out of signerInfos
    // certCheckWanted (set from the start; a caller may clear it) asks verification to
    // check the signers' certificates up to a root of a ROOT store (SignerCertCheck.h);
    // verification fills the other three.
    uint8_t certCheckWanted = 1;
    uint8_t certCheckDone = 0;
    uint8_t certCheckPassed = 0;
    SignerTrust certCheckResult = SignerTrust::kTrusted;
};

class Pkcs7 : public TarnvikCritSec, public TarnvikObject {
public:
    Pkcs7();
    ~Pkcs7() override;
    Pkcs7(const Pkcs7&) = delete;
    Pkcs7& operator=(const Pkcs7&) = delete;

    void clear();

    // defaultTypeId (1 to 6) is the type assumed for a bare content that has no
    // ContentInfo around it. useCryptoApi is set for a signedData with a GOST digest.
    // The certificates a signedData carries go to systemCerts (may be null).
    bool loadPkcs7Der(const DataBuffer& der, const char* password, int32_t defaultTypeId, bool& useCryptoApi,
                      SystemCerts* systemCerts, LogBase& log);
    // The XML form of the DER (DerToXml.h); external is the list of blocks its src="ext"
    // elements refer to (may be null). clearText empties the text once it is parsed.
    bool loadPkcs7Xml(StringBuffer& xml, ExtPtrArray* external, bool clearText, const char* password,
                      bool& useCryptoApi, LogBase& log);

    bool verifyOpaqueSignature(DataBuffer& content, SystemCerts* systemCerts, LogBase& log);
    bool unEnvelope2(const char* serialHex, const char* issuerCN, DataBuffer& privateKeyDer, DataBuffer& out,
                     LogBase& log);
    int32_t numSignerCerts() const { return signedData ? signedData->numSignerCerts() : 0; }
    TarnvikX509* getSignerCert(int32_t index) const { return signedData ? signedData->getSignerCert(index) : nullptr; }
    bool getSigningTime(int32_t index, StringBuffer& out) const;

    int32_t typeId = 0;
    Pkcs7_Data* data = nullptr;
    Pkcs7_DigestedData* digestedData = nullptr;
    Pkcs7_EncryptedData* encryptedData = nullptr;
    Pkcs7_EnvelopedData* envelopedData = nullptr;
    Pkcs7_SeData* seData = nullptr;
    Pkcs7_SignedData* signedData = nullptr;
    // Per SignerInfo of a loaded signedData: the DER its signature covers (the
    // authenticated attributes tagged as a SET), empty without such attributes.
    ExtPtrArray authAttrDers;

private:
    bool loadContent(const Asn1* root, const char* password, bool& useCryptoApi, LogBase& log);
};

// The certificates of a signedData go to systemCerts, and each signer's attributes DER
// to authAttrDers; false with "extractCertsFromSignedDataAsnError" and a code for a
// malformed structure.
bool extractCertsFromSignedData(const Asn1* root, Pkcs7& pkcs7, SystemCerts* systemCerts, LogBase& log);

// Verification over the content given separately, or over the content carried inside.
// True when the signature is intact: there is a signer, every SignerInfo could be read,
// its certificate found (by issuer and serial or by key identifier) and its signature
// verifies. Whether the signers are trusted is apart: with certCheckWanted set, an intact
// message gets certCheckDone, certCheckPassed and certCheckResult, so a caller tells
// "intact but not trusted" from "broken"; only intact and passed is verified.
bool verifyDetachedSignature(Pkcs7& pkcs7, DataSource& content, SystemCerts* systemCerts, LogBase& log);
bool verifySignature(Pkcs7_SignedData& signedData, DataSource& content, const ExtPtrArray& authAttrDers,
                     SystemCerts* systemCerts, LogBase& log);
