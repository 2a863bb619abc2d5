/*
 * Runs the password-based ciphers by deriving key material and handing it to a local ClsCrypt2.
 * The exported functions are thin wrappers: pbes1 and pbes2 take an encrypt flag, so one body
 * serves both directions, while decryptPkcs12 derives the key and the IV in two separate calls.
 * Each path names the cipher first, then sets mode, padding and key lengths through prepareCbc,
 * then sets the key and IV. It then runs the whole input in one call.
 */
#include "pki/crypt/PasswordEncryption.h"

#include "crypto/pubkey/KeyDerivation.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/XString.h"
#include "pki/crypt/ClsCrypt2.h"
#include "pki/crypt/CryptoAlgNames.h"

namespace {

// A fresh crypt object in CBC mode with block padding, as every scheme sets it up.
void prepareCbc(ClsCrypt2& crypt, int32_t keyBits, int32_t rc2EffectiveBits) {
    crypt.put_KeyLength(keyBits);
    crypt.setCipherModeId(0);
    crypt.put_PaddingScheme(0);
    crypt.setRc2EffectiveKeyLength(rc2EffectiveBits);
}

bool run(ClsCrypt2& crypt, bool encrypt, const DataBuffer& input, DataBuffer& out, LogBase& log) {
    out.clear();
    return encrypt ? crypt.encryptBytes(input, out, nullptr, log) : crypt.decryptBytes(input, out, log);
}

bool pbes1(bool encrypt, const char* password, const char* hashName, const char* cipherName, const DataBuffer& salt,
           int32_t iterations, const DataBuffer& input, DataBuffer& out, LogBase& log) {
    out.clear();
    DataBuffer derived;
    derived.setSecure(true);
    // PBKDF1 is asked for 16 bytes; the first 8 become the key and the rest become the IV.
    Pbkdf1(password, hashName, salt, iterations, 16, derived, log);
    ClsCrypt2 crypt;
    crypt.setCryptAlgorithm(cipherName);
    // The cipher id comes from ClsCrypt2's own name parsing. Anything other than DES or RC2 is
    // switched to RC2 after the log note.
    const bool des = crypt.getAlgorithmId() == crypt_alg::kDes;
    if (!des && crypt.getAlgorithmId() != crypt_alg::kRc2) {
        log.logInfo(encrypt ? "Using RC2.  Underlying encryption algorithm for PBES1 must be either DES or RC2."
                            : "Using RC2.  Underlying decryption algorithm for PBES1 must be either DES or RC2.");
        crypt.setAlgorithmId(crypt_alg::kRc2);
    }
    // The key length is 64 bits, except 56 when decrypting with DES. The RC2 effective length is
    // 64 in every case.
    prepareCbc(crypt, !encrypt && des ? 56 : 64, 64);
    // Both lengths are clamped. A derived buffer shorter than 16 bytes gives a shorter IV, and one
    // of 8 bytes or fewer gives a shorter key and an empty IV.
    crypt.setSecretKeyBytes(derived.getData(), derived.getSize() < 8 ? derived.getSize() : 8);
    crypt.setIvBytes(derived.getData() + 8, derived.getSize() > 8 ? derived.getSize() - 8 : 0);
    return run(crypt, encrypt, input, out, log);
}

bool pbes2(bool encrypt, const char* password, const char* hashName, const char* cipherName, int32_t keyBits,
           int32_t rc2EffectiveBits, const DataBuffer& salt, int32_t iterations, const DataBuffer& iv,
           const DataBuffer& input, DataBuffer& out, LogBase& log) {
    out.clear();
    DataBuffer derived;
    derived.setSecure(true);
    // The key length in bytes is keyBits / 8, so 256 bits asks PBKDF2 for 32 bytes. Zero or a
    // negative value asks for none.
    Pbkdf2(password, hashName, salt, iterations, uint32_t(keyBits > 0 ? keyBits / 8 : 0), derived, log);
    ClsCrypt2 crypt;
    crypt.setCryptAlgorithm(cipherName);
    prepareCbc(crypt, keyBits, rc2EffectiveBits);
    crypt.setSecretKey(derived);
    crypt.setIvBytes(iv.getData(), iv.getSize());
    return run(crypt, encrypt, input, out, log);
}

}  // namespace

bool decryptPkcs12(const char* passwordUtf8, const char* hashName, const char* cipherName, int32_t keyBits,
                   const DataBuffer& salt, int32_t iterations, const DataBuffer& encrypted, DataBuffer& out,
                   LogBase& log) {
    LogContextExitor context(log, "decryptPkcs12");
    XString password;
    password.setSecure(true);
    password.appendUtf8(passwordUtf8);
    out.clear();
    ClsCrypt2 crypt;
    crypt.setCryptAlgorithm(cipherName);
    // The key length also serves as the RC2 effective length. The algorithm must be set before
    // this point, because the IV derivation below reads its block size.
    prepareCbc(crypt, keyBits, keyBits);
    DataBuffer key, iv;
    key.setSecure(true);
    iv.setSecure(true);
    // Derivation id 1 yields the key and id 2 yields the IV, both from the same password, salt and
    // iteration count. A null password is passed as a flag rather than as text.
    if (!deriveKey(password, passwordUtf8 == nullptr, salt, 1, iterations, hashName, uint32_t(keyBits / 8), key, log)) {
        log.logError("PKCS12 derive key failed.");
        return false;
    }
    if (!deriveKey(password, passwordUtf8 == nullptr, salt, 2, iterations, hashName, uint32_t(crypt.getBlockSize()), iv,
                   log)) {
        log.logError("PKCS12 derive IV failed.");
        return false;
    }
    crypt.setSecretKey(key);
    crypt.setIV(iv);
    return crypt.decryptBytes(encrypted, out, log);
}

bool encryptPbes1(const char* password, const char* hashName, const char* cipherName, const DataBuffer& salt,
                  int32_t iterations, const DataBuffer& input, DataBuffer& out, LogBase& log) {
    return pbes1(true, password, hashName, cipherName, salt, iterations, input, out, log);
}

bool decryptPbes1(const char* password, const char* hashName, const char* cipherName, int32_t,
                  const DataBuffer& salt, int32_t iterations, const DataBuffer& input, DataBuffer& out,
                  LogBase& log) {
    return pbes1(false, password, hashName, cipherName, salt, iterations, input, out, log);
}

bool encryptPbes2(const char* password, const char* hashName, const char* cipherName, int32_t keyBits,
                  int32_t rc2EffectiveBits, const DataBuffer& salt, int32_t iterations, const DataBuffer& iv,
                  const DataBuffer& input, DataBuffer& out, LogBase& log) {
    return pbes2(true, password, hashName, cipherName, keyBits, rc2EffectiveBits, salt, iterations, iv, input, out,
                 log);
}

bool decryptPbes2(const char* password, const char* hashName, const char* cipherName, int32_t keyBits,
                  int32_t rc2EffectiveBits, const DataBuffer& salt, int32_t iterations, const DataBuffer& iv,
                  const DataBuffer& input, DataBuffer& out, LogBase& log) {
    return pbes2(false, password, hashName, cipherName, keyBits, rc2EffectiveBits, salt, iterations, iv, input, out,
                 log);
}
