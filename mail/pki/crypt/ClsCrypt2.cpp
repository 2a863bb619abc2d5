/*
 * Holds the crypt object's settings and the setters that change them. Names are normalised before
 * being turned into ids. Keys, IV, HMAC key and PBE password go into buffers marked secure and are
 * wiped before being replaced. Certificates are kept by reference count. Named setters take the
 * object lock; destruction releases both certificate references and wipes the key, IV, HMAC key,
 * password, private key and counter-mode keystream.
 */
#include "pki/crypt/ClsCrypt2.h"

#include <cstring>
#include <new>

#include "foundation/LogBase.h"
#include "foundation/Psdk.h"
#include "pki/crypt/CryptoAlgNames.h"
#include "pki/x509/Certificate.h"

ClsCrypt2::ClsCrypt2() {
    m_algorithmName.append("aes");
    m_pbeCipher.appendUtf8("des");
    m_pbePassword.setSecure(true);
    m_secretKey.setSecure(true);
    m_hmacKey.setSecure(true);
    m_iv.setSecure(true);
    m_heldBack.setSecure(true);
    m_charset.setByCodePage(Psdk::getAnsiCodePage());
}

void ClsCrypt2::setLastDecryptCert(Certificate* cert) {
    if (cert == m_lastDecryptCert) return;
    // The new reference is taken before the old one is dropped; passing the certificate already
    // held returns early and leaves its count untouched.
    if (cert) cert->incRefCount();
    if (m_lastDecryptCert) m_lastDecryptCert->decRefCount();
    m_lastDecryptCert = cert;
}

ClsCrypt2::~ClsCrypt2() {
    checkObjectValidity();
    CritSecExitor lock(*this);
    if (m_decryptCert) m_decryptCert->decRefCount();
    if (m_lastDecryptCert) m_lastDecryptCert->decRefCount();
    m_decryptCert = m_lastDecryptCert = nullptr;
    m_privateKey.secureClear();
    m_iv.secureClear();
    m_pbePassword.secureClear();
    m_hmacKey.secureClear();
    m_secretKey.secureClear();
    m_encryptCerts.removeAllObjects();
    explicit_bzero(m_ctrKeystream, sizeof m_ctrKeystream);
}

ClsCrypt2* ClsCrypt2::createNew() { return new (std::nothrow) ClsCrypt2(); }

void ClsCrypt2::put_CryptAlgorithm(XString& name) { setCryptAlgorithm(name.getUtf8()); }

void ClsCrypt2::setCryptAlgorithm(const char* name) {
    CritSecExitor lock(*this);
    m_algorithmName.setString(name ? name : "");
    // Null reads as empty; dashes, outer whitespace and case are removed, so " AES-256 " is looked
    // up as "aes256".
    m_algorithmName.removeCharOccurrences('-');
    m_algorithmName.trimWhitespace();
    m_algorithmName.toLowerCase();
    m_algorithmId = symmetricAlgNameToId(m_algorithmName.getString());
}

void ClsCrypt2::put_CipherMode(XString& name) {
    CritSecExitor lock(*this);
    StringBuffer n(name.getUtf8());
    n.removeCharOccurrences('-');
    n.removeCharOccurrences(' ');
    n.trimWhitespace();
    n.toLowerCase();
    // After dashes and spaces are dropped, any name starting "cb" is CBC (0), exactly "cfb" is 2
    // and exactly "ctr" is 3; everything else, "ecb" and empty included, is ECB (1), so "CFB-8"
    // ("cfb8") selects ECB.
    if (n.beginsWith("cb")) m_cipherMode = 0;
    else if (n.equals("cfb")) m_cipherMode = 2;
    else if (n.equals("ctr")) m_cipherMode = 3;
    else m_cipherMode = 1;
}

void ClsCrypt2::get_CipherMode(XString& out) const {
    out.clear();
    // Ids other than 0, 2 and 3, which setCipherModeId can store, read back as "ecb".
    out.appendUtf8(m_cipherMode == 0 ? "cbc" : m_cipherMode == 2 ? "cfb" : m_cipherMode == 3 ? "ctr" : "ecb");
}

void ClsCrypt2::setHashAlgorithm(const char* name) {
    CritSecExitor lock(*this);
    m_hashAlgorithmId = hashAlgNameToId(name);
}

void ClsCrypt2::getHashAlgorithmName(XString& out) const {
    StringBuffer name;
    hashAlgIdToName(m_hashAlgorithmId, name);
    out.clear();
    out.appendSbUtf8(name);
}

void ClsCrypt2::setSecretKey(DataBuffer& key) {
    // The caller's buffer is marked secure before its bytes are copied.
    key.setSecure(true);
    setSecretKeyBytes(key.getData(), key.getSize());
}

void ClsCrypt2::setSecretKeyBytes(const void* bytes, uint32_t length) {
    CritSecExitor lock(*this);
    m_secretKey.secureClear();
    m_secretKey.append(bytes, length);
}

void ClsCrypt2::setIV(DataBuffer& iv) { setIvBytes(iv.getData(), iv.getSize()); }

void ClsCrypt2::setIvBytes(const void* bytes, uint32_t length) {
    CritSecExitor lock(*this);
    m_iv.secureClear();
    // Only the first 16 bytes count and shorter IVs are zero-padded: 12 bytes give those 12 plus 4
    // zeros, 20 bytes give the first 16.
    const uint32_t used = length < 16 ? length : 16;
    m_iv.append(bytes, used);
    m_iv.appendCharN(0, 16 - used);
    m_ivSet = true;
}

bool ClsCrypt2::getIV(DataBuffer& out) const {
    out.clear();
    // Always answers true; an IV never set comes back empty.
    if (m_ivSet) out.append(m_iv.getData(), m_iv.getSize() < 16 ? m_iv.getSize() : 16);
    return true;
}

int32_t ClsCrypt2::getBlockSize() const {
    using namespace crypt_alg;
    switch (m_algorithmId) {
        case kAes:
        case kTwofish: return 16;
        case kBlowfishOld:
        case kBlowfish2:
        case kDes:
        case kRc2: return 8;
        case kArc4: return 1;
        // Any other id, an unknown one included, answers 0.
        default: return 0;
    }
}

bool ClsCrypt2::isBlockCipher() const {
    const int32_t size = getBlockSize();
    // ARC4's 1 and the 0 of other ids do not count as block ciphers.
    return size == 8 || size == 16;
}

void ClsCrypt2::setHmacKey(DataBuffer& key) {
    key.setSecure(true);
    m_hmacKey.secureClear();
    m_hmacKey.append(key.getData(), key.getSize());
}

void ClsCrypt2::setPbePassword(XString& password) {
    CritSecExitor lock(*this);
    m_pbePassword.secureClear();
    m_pbePassword.copyFromX(password);
}

void ClsCrypt2::setPbeCipher(const char* name) {
    CritSecExitor lock(*this);
    m_pbeCipher.clear();
    m_pbeCipher.appendUtf8(name);
}

void ClsCrypt2::setSalt(const DataBuffer& salt) {
    CritSecExitor lock(*this);
    m_salt.clear();
    m_salt.append(salt.getData(), salt.getSize());
}

bool ClsCrypt2::addEncryptCert(Certificate* cert, LogBase& log) {
    CritSecExitor lock(*this);
    return cert && CertificateHolder::appendNewCertHolder(cert, m_encryptCerts, log);
}

bool ClsCrypt2::setDecryptCert(Certificate* cert, DataBuffer* privateKeyDer, LogBase& log) {
    CritSecExitor lock(*this);
    // Taking the new reference first keeps the certificate alive when it is the one already held.
    if (cert) cert->incRefCount();
    if (m_decryptCert) m_decryptCert->decRefCount();
    m_decryptCert = cert;
    // The old key is always wiped. Null or empty DER then answers true with no key stored;
    // otherwise the DER is stored through setSecDataBytes with m_privateKeyProtection and the
    // answer is that call's.
    m_privateKey.secureClear();
    if (!privateKeyDer || privateKeyDer->getSize() == 0) return true;
    privateKeyDer->setSecure(true);
    return m_privateKey.setSecDataBytes(m_privateKeyProtection, privateKeyDer->getData(), privateKeyDer->getSize(),
                                        log);
}
