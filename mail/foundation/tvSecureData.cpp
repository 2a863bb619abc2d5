/*
 * Keeps secret bytes only as AES-256 cipher text in a secure buffer. The caller's key buffer is
 * marked secure and, when empty, filled with random bytes on the first store. tvSecureString uses
 * the same store for UTF-8 text and decrypts straight into a secure XString.
 */
#include "foundation/tvSecureData.h"

#include <cstring>

#include "crypto/TarnvikRand.h"
#include "crypto/cipher/Rijndael2.h"
#include "foundation/LogBase.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace {
constexpr int32_t kKeyBits = 256;
}

tvSecureData::tvSecureData() { m_cipherText.setSecure(true); }

tvSecureData::~tvSecureData() { m_cipherText.secureClear(); }

void tvSecureData::secureClear() { m_cipherText.secureClear(); }

bool tvSecureData::setSecDataBytes(DataBuffer& key, const void* p, uint32_t n, LogBase& log) {
    key.setSecure(true);
    // 32 bytes match kKeyBits; a key already present is used unchanged, so all stores and reads of
    // one owner share it.
    if (key.getSize() == 0 && !TarnvikRand::randomBytes(32, key)) {
        log.logError("The random generator is unavailable: no key for the secret.");
        return false;
    }
    // The old cipher text is wiped first, so null or empty input leaves the store empty and
    // reports success.
    m_cipherText.secureClear();
    if (!p || n == 0) return true;
    return aesEncryptBuffer(kKeyBits, nullptr, &key, static_cast<const uint8_t*>(p), n, m_cipherText, log);
}

bool tvSecureData::setSecData(DataBuffer& key, DataBuffer& db) {
    db.setSecure(true);
    LogNull quiet;
    // Errors go to a log that keeps nothing.
    return setSecDataBytes(key, db.getData(), db.getSize(), quiet);
}

bool tvSecureData::getSecData(DataBuffer& key, DataBuffer& out, LogBase& log) {
    key.setSecure(true);
    out.setSecure(true);
    // out is wiped before any check, so an empty key, an empty store or a failure all leave it
    // empty.
    out.secureClear();
    if (key.getSize() == 0) return false;
    if (isEmpty()) return true;
    return aesDecryptBuffer(kKeyBits, nullptr, &key, m_cipherText.getData(), m_cipherText.getSize(), out, log);
}

bool tvSecureString::setSecString(DataBuffer& key, const char* str, LogBase& log) {
    key.setSecure(true);
    return m_data.setSecDataBytes(key, str, str ? uint32_t(std::strlen(str)) : 0, log);
}

bool tvSecureString::getSecString(DataBuffer& key, XString& xs, LogBase& log) {
    xs.setSecure(true);
    xs.secureClear();
    DataBuffer plain;
    plain.setSecure(true);
    const bool ok = m_data.getSecData(key, plain, log);
    // The plain bytes go straight into the UTF-8 form, which drops the other forms; plain is
    // secure, so its copy is wiped when it goes.
    if (ok && plain.getSize()) xs.getUtf8SbForUpdate().appendN(reinterpret_cast<const char*>(plain.getData()), plain.getSize());
    return ok;
}
