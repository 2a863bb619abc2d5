/*
 * Wraps one store certificate, or one built from DER, with the location of its private key and a
 * cached copy of that key. getKeyProviderInfo resolves the location once, from key information
 * linked in memory or from the key file beside the certificate, and the key-info getters all go
 * through it. acquirePrivateKey reads that file. msHasPrivateKey and msCertGetPrivateKey convert
 * the bytes to RSAPrivateKey DER and check with keyBelongsTo that the key matches the
 * certificate's public key. An exported key is kept encrypted in m_privateKey, and a failed export
 * is remembered so it is not repeated.
 */
#include "pki/store/MsCertificate.h"

#include <sys/stat.h>

#include <memory>
#include <new>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "crypto/pubkey/RsaKey.h"
#include "pki/asn1/KeyDer.h"
#include "pki/store/CryptoSP.h"
#include "pki/store/KeyContainer.h"
#include "pki/store/KeyFile.h"
#include "pki/store/StoreReader.h"
#include "text/xml/ClsXml.h"

namespace {

constexpr uint32_t kRsaFullProvider = 1;

// Only a regular file counts. A directory or a missing path gives false, as does an empty path,
// which is never passed to stat.
bool keyFilePresent(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether the RSAPrivateKey is the private half of the certificate's key: a key file left
// beside the wrong certificate must not sign or decrypt in its name.
bool keyBelongsTo(const StoreCertificate& cert, const DataBuffer& keyDer, LogBase& log) {
    // Parsing is logged to a null log so that only the single mismatch error below reaches the
    // caller's log.
    LogNull quiet;
    DataBuffer publicDer, privateDer;
    rsa_key publicKey, privateKey;
    bool notPkcs1 = false;
    // The pair matches when modulus N and public exponent e are equal; a failure at any step of
    // the chain also yields false.
    const bool belongs = publicKey.ready() && privateKey.ready() && cert.x509.getX509() &&
                         cert.x509.getX509()->x509_getPublicKey(publicDer, quiet) &&
                         RsaPubKeyDerToKey(publicDer, publicKey, notPkcs1, quiet) && privateDer.appendBuffer(keyDer) &&
                         RsaDerToKey(privateDer, privateKey, quiet) && mp_cmp(&publicKey.N, &privateKey.N) == MP_EQ &&
                         mp_cmp(&publicKey.e, &privateKey.e) == MP_EQ;
    // The local copy of the private key is wiped whatever the outcome.
    privateDer.secureClear();
    if (!belongs) log.logError("The key file does not hold the private key of this certificate.");
    return belongs;
}

// The decoded value of one extension of the context's certificate; false when it has none.
bool extensionXml(const CertContext& context, const char* oid, ClsXml& out) {
    if (!context || !context->x509.getX509()) return false;
    LogNull quiet;
    StringBuffer xml;
    return context->x509.getX509()->getExtensionXml(oid, xml, quiet) && out.loadXml(xml, true, quiet);
}

}  // namespace

MsCertificate* MsCertificate::createNew() { return new (std::nothrow) MsCertificate; }

MsCertificate::~MsCertificate() { clear(); }

void MsCertificate::clear() {
    m_context.reset();
    m_privateKey.secureClear();
    m_privateKeyOwnerKey.secureClear();
}

void MsCertificate::initializeCert(CertContext context, LogBase& log) {
    LogContextExitor logContext(log, "initializeCert");
    m_context = std::move(context);
    subjectDnOfContext(m_context, m_subjectDn);
}

bool MsCertificate::getDer(DataBuffer& out, LogBase* log) {
    out.clear();
    if (!m_context) {
        if (log) log->logError("Failed to get DER encoded certificate: no cert context found");
        return false;
    }
    if (m_context->der.getSize() == 0) {
        if (log) log->logError("Failed to get DER encoded certificate: no encoded data found within cert context");
        return false;
    }
    return out.appendBuffer(m_context->der);
}

void MsCertificate::subjectDnOfContext(const CertContext& context, XString& out) {
    out.clear();
    if (context) out.setFromUtf8(context->subjectText.c_str());
}

void MsCertificate::issuerDnOfContext(const CertContext& context, XString& out) {
    out.clear();
    if (context) out.setFromUtf8(context->issuerText.c_str());
}

void MsCertificate::getSerialHex(const CertContext& context, StringBuffer& out) {
    out.clear();
    if (context) out.append(context->serialLower.c_str());
}

void MsCertificate::getRfc822Name(const CertContext& context, XString& out) {
    out.clear();
    ClsXml names;
    if (!extensionXml(context, "2.5.29.17", names)) return;
    // The first rfc822Name found wins; its content is base64 in the XML and is decoded before
    // being appended.
    for (bool more = names.FirstChild2(); more; more = names.NextSibling2()) {
        // GeneralName [1] is the rfc822Name.
        if (!names.tagEquals("contextSpecific") || !names.hasAttrWithValue("tag", "1")) continue;
        StringBuffer base64;
        names.getContentSb(base64);
        base64.trimWhitespace();
        DataBuffer address;
        address.appendEncoded(base64.getString(), "base64");
        out.appendAnsiN(reinterpret_cast<const char*>(address.getData()), address.getSize());
        return;
    }
}

void MsCertificate::getKeyIds(const CertContext& context, DataBuffer& subjectKeyId, DataBuffer& authorityKeyId) {
    subjectKeyId.clear();
    authorityKeyId.clear();
    if (!context || !context->x509.getX509()) return;
    subjectKeyId.appendBuffer(context->subjectKeyId);   // read with the certificate, as the searches compare it
    LogNull quiet;
    StringBuffer authority;
    if (context->x509.getX509()->getAuthorityKeyIdentifier(authority, quiet))
        authorityKeyId.appendEncoded(authority.getString(), "base64");
}

void MsCertificate::getSecureEmailUsage(const CertContext& context, bool& hasUsage, bool& secureEmail) {
    hasUsage = false;
    secureEmail = false;
    ClsXml usages;
    if (!extensionXml(context, "2.5.29.37", usages)) return;
    // hasUsage is true whenever the extension exists, even if e-mail protection is not among its
    // usages.
    hasUsage = true;
    for (bool more = usages.FirstChild2(); more; more = usages.NextSibling2())
        if (usages.tagEquals("oid") && usages.contentEquals("1.3.6.1.5.5.7.3.4")) secureEmail = true;
}

bool MsCertificate::isExpired(const CertContext& context) {
    // Without a parsed certificate the context is treated as expired.
    if (!context || !context->x509.getX509()) return true;
    LogNull quiet;
    return context->x509.getX509()->isExpired(quiet);
}

bool MsCertificate::getKeyProviderInfo(LogBase& log) {
    // Success is cached. A missing key file sets m_keyInfoFailed below, after which calls fail at
    // once until linkPrivateKey clears the flag.
    if (m_keyInfoLoaded) return true;
    if (m_keyInfoFailed || !m_context) {
        log.logError("No key provider info is available.");
        return false;
    }
    LogContextExitor context(log, "getKeyProviderInfo");
    // Linked information takes precedence over a key file beside the certificate.
    if (m_linked) {
        m_keyInfo.copyFrom(m_linkedKey);
    } else if (keyFilePresent(m_context->keyFile)) {
        m_keyInfo.providerName.clear();
        // The key file's path serves as the container name; acquirePrivateKey later reads the file
        // from that name.
        m_keyInfo.containerName.setFromUtf8(m_context->keyFile.c_str());
        m_keyInfo.providerType = kRsaFullProvider;
        m_keyInfo.machineKeyset = m_context->localMachine;
        m_keyInfo.silent = false;
        m_keyInfo.keyExchange = true;
    } else {
        log.logError("CertGetCertificateContextProperty - CERT_KEY_PROV_INFO_PROP_ID failed.");
        log.logData("reason", "No key file lies beside the certificate.");
        m_keyInfoFailed = true;
        return false;
    }
    m_keyInfoLoaded = true;
    if (log.verboseLogging) {
        log.logData("keyContainerName", m_keyInfo.containerName.getUtf8());
        log.logData("cspName", m_keyInfo.providerName.getUtf8());
        log.logDataHex("dwFlags", m_keyInfo.machineKeyset ? 0x20 : 0);
        log.logDataHex("dwKeySpec", m_keyInfo.keyExchange ? 1 : 2);
        log.logDataLong("forKeyExchange", m_keyInfo.keyExchange ? 1 : 0);
        log.logDataLong("forSignature", m_keyInfo.keyExchange ? 0 : 2);
        log.logDataLong("silent", m_keyInfo.silent ? 1 : 0);
    }
    return true;
}

const MsPrivateKeyInfo& MsCertificate::getKeyInfo() {
    // Loading is tried at most once here, quietly; if it fails, the returned info is whatever
    // m_keyInfo already held.
    if (!m_keyInfoLoaded && !m_keyInfoFailed) {
        LogNull quiet;
        getKeyProviderInfo(quiet);
    }
    return m_keyInfo;
}

bool MsCertificate::getKeyContainerName(StringBuffer& out, LogBase& log) {
    out.clear();
    if (!getKeyProviderInfo(log)) return false;
    out.append(m_keyInfo.containerName.getUtf8());
    return true;
}

bool MsCertificate::getProviderName(StringBuffer& out, LogBase& log) {
    out.clear();
    if (!getKeyProviderInfo(log)) return false;
    out.append(m_keyInfo.providerName.getUtf8());
    return true;
}

bool MsCertificate::isMachineKeyset(bool& out, LogBase& log) {
    out = false;
    if (!getKeyProviderInfo(log)) return false;
    out = m_keyInfo.machineKeyset;
    return true;
}

void MsCertificate::logKeyProviderInfo(LogBase& log) {
    if (!getKeyProviderInfo(log)) {
        log.logInfo("MsCertificate key provider info not available.");
        return;
    }
    LogContextExitor context(log, "CertKeyProvider");
    log.logData("keyContainer", m_keyInfo.containerName.getUtf8());
    log.logDataHex("providerType", m_keyInfo.providerType);
    log.logData("keyset", m_keyInfo.machineKeyset ? "machine" : "user");
    log.logData("silent", m_keyInfo.silent ? "yes" : "no");
    log.logData("keyUsage", m_keyInfo.keyExchange ? "key exchange" : "signature");
}

bool MsCertificate::linkPrivateKey(const MsPrivateKeyInfo& info, LogBase& log) {
    LogContextExitor context(log, "linkPrivateKey");
    if (log.verboseLogging) log.logInfo("Linking private key...");
    if (!m_context) {
        log.logError("No certificate context exists.");
        return false;
    }
    m_linkedKey.copyFrom(info);
    m_linkedKey.providerType = kRsaFullProvider;
    m_linkedKey.silent = false;
    m_linked = true;
    // Clearing both cache flags makes the reload below use the new linked information instead of a
    // cached or failed result.
    m_keyInfoLoaded = false;
    m_keyInfoFailed = false;
    return getKeyProviderInfo(log);
}

bool MsCertificate::acquirePrivateKey(DataBuffer& provider, uint32_t& keySpec, LogBase& log) {
    LogContextExitor context(log, "acquirePrivateKey");
    keySpec = 0;
    provider.setSecure(true);
    provider.secureClear();
    if (!getKeyProviderInfo(log)) return false;
    // A non-empty provider name means the key is held by a provider, which cannot be acquired, so
    // the call fails with the provider-type error logged.
    if (!m_keyInfo.providerName.isEmpty()) {
        // Keys kept inside a provider cannot be reached: there are no providers here.
        log.logDataHex("WindowsErrorCode", kProviderTypeNotDefined);
        log.logData("providerName", m_keyInfo.providerName.getUtf8());
        return false;
    }
    XString path;
    path.copyFromX(m_keyInfo.containerName);
    if (!StoreReader::readWholeFile(path.getUtf8(), provider, true, log)) return false;
    // keySpec 1 stands for the exchange key and 2 for the signature key, matching the dwKeySpec
    // values that getKeyProviderInfo logs.
    keySpec = m_keyInfo.keyExchange ? 1 : 2;
    if (log.verboseLogging) log.logInfo(keySpec == 1 ? "Acquired exchange key." : "Acquired signature key.");
    return true;
}

bool MsCertificate::msHasPrivateKey(LogBase& log) {
    LogContextExitor context(log, "msHasPrivateKey");
    // A key already exported and cached settles the question without touching the file.
    if (!m_privateKey.isEmpty()) return true;
    if (log.verboseLogging) log.logInfo("Checking for private key via Crypto API...");
    DataBuffer provider, der;
    der.setSecure(true);
    uint32_t keySpec = 0;
    // keyBelongsTo dereferences m_context only after acquirePrivateKey has succeeded, which
    // requires a context. Nothing here is cached, so each call re-reads and re-parses the file.
    const bool acquired = acquirePrivateKey(provider, keySpec, log) && keyFileBytesToDer(provider, der, log) &&
                          keyBelongsTo(*m_context, der, log);
    provider.secureClear();
    der.secureClear();
    if (log.verboseLogging) log.logDataLong("privKeyAcquired", acquired ? 1 : 0);
    return acquired;
}

bool MsCertificate::msCertGetPrivateKey(bool skipInteractive, DataBuffer& out, bool& notExportable, LogBase& log) {
    LogContextExitor context(log, "msCertGetPrivateKey");
    out.setSecure(true);
    out.secureClear();
    notExportable = false;
    // The cached key is decrypted into out with m_privateKeyOwnerKey.
    if (!m_privateKey.isEmpty()) return m_privateKey.getSecData(m_privateKeyOwnerKey, out, log);
    // A key already found not exportable fails at once and reports the same flag.
    if (m_exportTried && m_notExportable) {
        notExportable = true;
        return false;
    }
    if (!m_context) {
        log.logError("No certificate context");
        return false;
    }
    if (!getKeyProviderInfo(log)) {
        log.logError("Failed to get key provider info.");
        return false;
    }
    std::unique_ptr<KeyContainer> container(openCertKeyContainer(*this, log));
    if (!container) {
        log.logError("Failed to open key container for certificate.");
        return false;
    }
    // The container is opened, and so its file read, before this check. With skipInteractive the
    // call then returns false without exporting and without setting m_exportTried.
    if (skipInteractive) {
        log.logInfo("Skipping private key access to avoid chance of interactive security dialog from appearing...");
        return false;
    }
    bool exported = kcExportPrivateKeyToDER(*container, m_keyInfo.keyExchange, out, notExportable, log);
    // A key that does not match the certificate is wiped from out and counts as not exported.
    if (exported && !keyBelongsTo(*m_context, out, log)) {
        out.secureClear();
        exported = false;
    }
    // The outcome is recorded whether or not the export succeeded.
    m_exportTried = true;
    m_notExportable = notExportable;
    // Only a non-empty, matching key is cached, encrypted under m_privateKeyOwnerKey.
    if (exported && out.getSize() != 0) m_privateKey.setSecDataBytes(m_privateKeyOwnerKey, out.getData(), out.getSize(), log);
    return exported;
}

MsCertificate* msCert_createFromDer(const unsigned char* bytes, uint32_t length, const MsPrivateKeyInfo* keyInfo,
                                    LogBase& log) {
    LogContextExitor context(log, "msCert_createFromDer");
    if (log.verboseLogging) log.logInfo("Creating MS cert context...");
    CertContext certContext = StoreReader::certificateFromDer(bytes, length, log);
    if (!certContext) {
        log.logError("Microsoft CertCreateCertificateContext function failed.");
        return nullptr;
    }
    std::unique_ptr<MsCertificate> cert(MsCertificate::createNew());
    if (!cert) return nullptr;
    cert->initializeCert(std::move(certContext), log);
    // A key information that names no container links nothing.
    if (keyInfo && !keyInfo->containerName.isEmpty()) cert->linkPrivateKey(*keyInfo, log);
    return cert.release();
}
