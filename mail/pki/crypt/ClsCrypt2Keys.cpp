// The crypt object's keys and IV from encoded text, keys from passwords, random bytes,
// HMAC, decryption of encoded text to a string, and the parameter log.
#include "crypto/TarnvikRand.h"
#include "crypto/hash/Hmac.h"
#include "crypto/pubkey/KeyDerivation.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "pki/crypt/ClsCrypt2.h"
#include "text/EncodingConvert.h"

namespace {

// Sets the key and IV from encoded text, derives keys with PBKDF2, makes random bytes, computes
// HMACs, decrypts encoded text to a string and logs the encryption parameters. Each public method
// takes the object's lock, opens a log context with enterMethod and closes it with leaveContext
// before returning. Decoded keys and IVs replace the stored values only when decoding yields
// bytes, and a key also sets the key length in bits. DecryptStringENC decodes its text, decrypts
// through decryptToNewBuffer and converts the bytes from the object's charset. logEncryptionParams
// is the parameter log that the encrypt and decrypt paths call under verbose logging.
uint32_t atMost256(uint32_t n) { return n < 256 ? n : 256; }

// Pbkdf2 rejects larger requests, such as 2048 bytes, before deriving anything.
constexpr int32_t kMaxDerivedKeyBytes = 1024;

}  // namespace

bool ClsCrypt2::SetEncodedKey(XString& keyText, XString& encoding) {
    CritSecExitor lock(*this);
    enterMethod("SetEncodedKey");
    keyText.setSecure(true);
    // The key is secret: its text and bytes reach the log (and the last-error text that
    // programs show and save) only when verbose logging asks for them.
    if (m_log.verboseLogging) m_log.logDataX("keyStr", keyText);
    m_log.logDataX("encoding", encoding);
    DataBuffer key;
    key.setSecure(true);
    decodeWithEncoding(keyText, encoding, key, false, m_log);
    // An empty decode, from empty or malformed text, leaves the stored key and length unchanged
    // and returns false.
    const bool ok = key.getSize() != 0;
    if (ok) {
        m_log.logDataLong("keyLengthInBits", int32_t(key.getSize() * 8));
        if (m_log.verboseLogging) m_log.logDataHexDump("keyData", key.getData(), atMost256(key.getSize()));
        // The length in bits follows the decoded size, so 32 bytes set 256.
        put_KeyLength(int32_t(key.getSize() * 8));
        setSecretKey(key);
    } else {
        m_log.logInfo("Key not set, no data provided.");
    }
    m_log.leaveContext();
    return ok;
}

bool ClsCrypt2::SetEncodedIV(XString& ivText, XString& encoding) {
    CritSecExitor lock(*this);
    enterMethod("SetEncodedIV");
    DataBuffer iv;
    decodeWithEncoding(ivText, encoding, iv, false, m_log);
    const bool ok = iv.getSize() != 0;
    if (ok) {
        setIV(iv);
        m_log.logDataLong("ivSizeInBytes", int32_t(iv.getSize()));
        // Unlike the key, the IV is hex-dumped (up to 256 bytes) at any verbosity.
        m_log.logDataHexDump("ivData", iv.getData(), atMost256(iv.getSize()));
    } else {
        m_log.logInfo("IV not set, no data provided.");
    }
    m_log.leaveContext();
    return ok;
}

bool ClsCrypt2::Pbkdf2(XString& password, XString& hashName, XString& encodedSalt, int32_t iterations,
                       int32_t keyBytes, XString& out) {
    CritSecExitor lock(*this);
    enterMethod("Pbkdf2");
    password.setSecure(true);
    out.clear();
    // Out-of-range arguments still let the salt be decoded, but the short-circuit below keeps
    // derivation and encoding from running.
    bool ok = iterations > 0 && keyBytes > 0 && keyBytes <= kMaxDerivedKeyBytes;
    if (!ok) m_log.logError("The iteration count and the key length must be positive, the key at most 1024 bytes.");
    DataBuffer salt;
    decodeBinary(encodedSalt, salt, false, m_log);
    DataBuffer key;
    key.setSecure(true);
    // The password goes in as UTF-8, whatever the object's charset.
    ok = ok && ::Pbkdf2(password.getUtf8(), hashName.getUtf8(), salt, iterations, uint32_t(keyBytes), key, m_log) &&
         encodeBinary(key, out, false, m_log);
    logSuccessFailure(ok);
    m_log.leaveContext();
    return ok;
}

bool ClsCrypt2::GenRandomBytesENC(int32_t count, XString& out) {
    CritSecExitor lock(*this);
    enterMethod("GenRandomBytesENC");
    out.clear();
    DataBuffer bytes;
    // A zero or negative count fails without calling the random source.
    bool ok = count > 0 && TarnvikRand::randomBytes(count, bytes);
    if (!ok) m_log.logError("No random bytes: the count is not positive or the random source failed.");
    ok = ok && encodeBinary(bytes, out, false, m_log);
    logSuccessFailure(ok);
    m_log.leaveContext();
    return ok;
}

bool ClsCrypt2::hmacBytes(const DataBuffer& data, DataBuffer& out, LogBase&) {
    out.clear();
    // Always returns true and ignores the log; the digest uses m_hmacKey and m_hashAlgorithmId.
    Hmac::doHmac(data.getData(), data.getSize(), m_hmacKey.getData(), int32_t(m_hmacKey.getSize()), m_hashAlgorithmId,
                 out);
    return true;
}

bool ClsCrypt2::DecryptStringENC(XString& encodedText, XString& out) {
    CritSecExitor lock(*this);
    enterMethod("DecryptStringENC");
    out.clear();
    DataBuffer encrypted;
    decodeBinary(encodedText, encrypted, false, m_log);
    m_log.logDataLong("SizeAfterDecoding", int32_t(encrypted.getSize()));
    // A decoding failure is only logged, and decryption still runs on the empty buffer.
    if (encrypted.getSize() == 0 && !encodedText.isEmpty()) {
        m_log.logError("Input string does not conform to EncodingMode");
        m_log.logDataLong("InNumChars", int32_t(encodedText.getNumChars()));
        if (encodedText.getNumChars() < 1000) m_log.logDataX("InStr", encodedText);
        logEncodingMode(m_log);
    }
    DataBuffer* plain = decryptToNewBuffer(encrypted, m_log);
    if (!plain) {
        m_log.logError("Failed to decrypt data.");
        m_log.leaveContext();
        return false;
    }
    plain->setSecure(true);
    if (m_log.verboseLogging) {
        m_log.logDataLong("decryptedSizeInBytes", int32_t(plain->getSize()));
        m_log.logDataLong("codePage", m_charset.getCodePage());
        m_log.logDataHexDump("decryptedData", plain->getData(), plain->getSize());
    }
    DataBuffer utf16;
    EncodingConvert converter;
    // Converts from the charset's code page to code page 1200 (UTF-16LE), and out then gets size/2
    // characters, so 10 bytes give 5.
    converter.EncConvert(m_charset.getCodePage(), 1200, plain->getData(), plain->getSize(), utf16, m_log);
    if (utf16.getSize() != 0) {
        out.appendUtf16LeN(utf16.getData(), utf16.getSize() / 2);
    } else if (plain->getSize() != 0) {
        out.appendAnsiN(reinterpret_cast<const char*>(plain->getData()), plain->getSize());
    }
    delete plain;
    logSuccessFailure(true);
    m_log.leaveContext();
    return true;
}

bool ClsCrypt2::logEncryptionParams(const DataBuffer& input, LogBase& log) {
    LogContextExitor ctx(log, "EncryptionParams");
    log.logData("algorithm", m_algorithmName.getString());
    log.logDataLong("keyLength", m_keyLength);
    log.logDataLong("paddingScheme", m_paddingScheme);
    XString text;
    get_CipherMode(text);
    log.logDataX("cipherMode", text);
    get_EncodingMode(text);
    log.logDataX("encodingMode", text);
    log.logData("charset", m_charset.getName());
    // Only the key's size is logged, never its bytes.
    log.logDataLong("secretKeyLen", int32_t(m_secretKey.getSize()));
    DataBuffer iv;
    // A failed getIV returns false, which makes verbose encrypt and decrypt calls fail before any
    // cipher runs.
    if (!getIV(iv)) return false;
    log.logDataHexDump("iv", iv.getData(), iv.getSize());
    log.logDataLong("inDataNumBytes", int32_t(input.getSize()));
    log.logDataHexDump("inData", input.getData(), atMost256(input.getSize()));
    return true;
}
