#pragma once
// The crypt object: everything a symmetric or password-based encryption needs
// (algorithm, key, IV, cipher mode, padding, key lengths, hash, HMAC key), the chunk
// flags that let TLS and SSH drive it record by record, and the settings of public-key
// encryption. Unknown names select defaults (AES, ECB, SHA-1); numbers are stored as
// given and judged when an operation runs.
//
// Algorithm ids are those of crypt_alg; cipher modes 0 CBC, 1 ECB, 2 CFB, 3 CTR; padding
// schemes those of DataBuffer::appendPadding. Named setters and the public methods
// (capitalised) hold the object lock; the numeric setters and the drivers do not: one
// caller drives an object at a time. Secrets are wiped when replaced and at destruction.
//
// Chunked operation: with FirstChunk on the engine restarts from key and IV; with it off
// the chain, counter or keystream continues. With LastChunk off a block-multiple input
// comes back at exactly its length; a partial block is held back for the next call.
// The caller's input is never changed. Results are new buffers the caller owns; null
// (or false) means failure, with the reason in the log.
#include <cstdint>

#include "crypto/cipher/CryptoPtr.h"
#include "foundation/ClsBase.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/TarnvikCritSec.h"
#include "foundation/XString.h"
#include "foundation/tvSecureData.h"
#include "pki/crypt/ClsEncode.h"
#include "pki/store/SystemCerts.h"
#include "pki/crypt/CryptoSettings2.h"
#include "pki/x509/SigningOptions.h"
#include "text/Charset.h"

class Certificate;
class DataSource;
class LogBase;
class Output;
class ProgressMonitor;

class ClsCrypt2 : public ClsEncode,
                  public ClsCades,
                  public ClsLastSignerCerts,
                  public SystemCertsHolder,
                  public TarnvikCritSec,
                  public ClsBase {
public:
    ClsCrypt2();
    ~ClsCrypt2() override;
    static ClsCrypt2* createNew();   // null when memory runs out

    // Settings.
    void put_CryptAlgorithm(XString& name);
    void setCryptAlgorithm(const char* name);
    const char* getAlgorithmName() const { return m_algorithmName.getString(); }
    void setAlgorithmId(int32_t id) { m_algorithmId = id; }
    int32_t getAlgorithmId() const { return m_algorithmId; }
    void put_KeyLength(int32_t bits) { m_keyLength = bits; }
    int32_t get_KeyLength() const { return m_keyLength; }
    void setRc2EffectiveKeyLength(int32_t bits) { m_rc2EffectiveKeyLength = bits; }
    int32_t getRc2EffectiveKeyLength() const { return m_rc2EffectiveKeyLength; }
    void put_PaddingScheme(int32_t scheme) { m_paddingScheme = scheme; }
    int32_t get_PaddingScheme() const { return m_paddingScheme; }
    void setCipherModeId(int32_t mode) { m_cipherMode = mode; }
    int32_t getCipherModeId() const { return m_cipherMode; }
    void put_CipherMode(XString& name);
    void get_CipherMode(XString& out) const;
    void put_FirstChunk(bool on) { m_firstChunk = on; }
    void put_LastChunk(bool on) { m_lastChunk = on; }
    bool get_FirstChunk() const { return m_firstChunk; }
    bool get_LastChunk() const { return m_lastChunk; }
    void setHashAlgorithm(const char* name);
    int32_t getHashAlgorithmId() const { return m_hashAlgorithmId; }
    void getHashAlgorithmName(XString& out) const;
    void setSecretKey(DataBuffer& key);   // the caller's buffer is marked secure
    void setSecretKeyBytes(const void* bytes, uint32_t length);
    uint32_t getSecretKeySize() const { return m_secretKey.getSize(); }
    void setIV(DataBuffer& iv);           // the first 16 bytes, zero-padded to 16
    void setIvBytes(const void* bytes, uint32_t length);
    bool getIV(DataBuffer& out) const;    // empty when no IV was given
    int32_t getBlockSize() const;         // 16, 8, 1 (ARC4) or 0
    bool isBlockCipher() const;
    void setHmacKey(DataBuffer& key);     // the caller's buffer is marked secure

    // Password-based (PBES1/PBES2) settings.
    void setPbePassword(XString& password);
    void setPbeCipher(const char* name);
    void setSalt(const DataBuffer& salt);
    void setIterationCount(int32_t count) { m_iterationCount = count; }
    // The code page of the PBE password and of DecryptStringENC's plaintext.
    bool setCharsetName(const char* name) { return m_charset.setByName(name); }
    const _tvCharset& getCharset() const { return m_charset; }

    // Public-key (PKCS#7) settings, read by the enveloping and decryption code.
    bool addEncryptCert(Certificate* cert, LogBase& log);   // takes a reference
    void clearEncryptCerts() { m_encryptCerts.removeAllObjects(); }
    const ExtPtrArray& encryptCerts() const { return m_encryptCerts; }
    // Chooses the certificate that opens PKCS#7 messages, with its DER private key
    // (kept encrypted in memory) or without one (the certificate's own key is used).
    bool setDecryptCert(Certificate* cert, DataBuffer* privateKeyDer, LogBase& log);
    Certificate* getDecryptCert() const { return m_decryptCert; }
    Certificate* getLastDecryptCert() const { return m_lastDecryptCert; }
    // The certificate whose key opened the last PKCS#7 message (one reference kept).
    void setLastDecryptCert(Certificate* cert);
    void setPkcs7ContentAlgorithm(int32_t algorithmId) { m_pkcs7ContentAlgorithm = algorithmId; }
    int32_t getPkcs7ContentAlgorithm() const { return m_pkcs7ContentAlgorithm; }
    CryptoSettings2& cryptSettings() { return m_cryptSettings; }
    const char* lastEngineName() const { return m_lastEngineName; }

    // Encryption and decryption.
    bool encryptBytes(const DataBuffer& input, DataBuffer& output, ProgressMonitor* monitor, LogBase& log);
    bool decryptBytes(const DataBuffer& input, DataBuffer& output, LogBase& log);
    DataBuffer* encryptToNewBuffer(const DataBuffer& input, ProgressMonitor* monitor, LogBase& log);
    DataBuffer* decryptToNewBuffer(const DataBuffer& input, LogBase& log);
    DataBuffer* encryptData2(const DataBuffer& input, ProgressMonitor* monitor, LogBase& log);   // whole, padded
    DataBuffer* decryptData2(const DataBuffer& input, LogBase& log);                             // whole, unpadded
    DataBuffer* cryptCounterMode(const DataBuffer& input, LogBase& log);
    // The source in 64,000-byte reads, encrypted as one message into the output.
    bool encryptSourceToOutput(DataSource& source, Output& output, ProgressMonitor* monitor, LogBase& log);

    // Keys, hashing and messages.
    bool SetEncodedKey(XString& keyText, XString& encoding);
    bool SetEncodedIV(XString& ivText, XString& encoding);
    bool DecryptStringENC(XString& encodedText, XString& out);
    // PBKDF2 with HMAC over the named hash from the password's UTF-8 bytes; the salt is
    // read and the keyBytes-long key written in the EncodingMode.
    bool Pbkdf2(XString& password, XString& hashName, XString& encodedSalt, int32_t iterations, int32_t keyBytes,
                XString& out);
    bool GenRandomBytesENC(int32_t count, XString& out);   // from the library's random source
    bool hmacBytes(const DataBuffer& data, DataBuffer& out, LogBase& log);   // with the HMAC key and hash id
    bool logEncryptionParams(const DataBuffer& input, LogBase& log);

private:
    enum class Pass { kWhole, kFirst, kMiddle, kLast };

    // The chunk protocol of both directions: held-back bytes, restarts and padding.
    DataBuffer* runChunkProtocol(bool encrypt, const DataBuffer& input, ProgressMonitor* monitor, LogBase& log);
    // A first chunk (re)starts the engine from key and IV; later ones continue it.
    // Encryption chains through `chain`, decryption through the decryption record.
    DataBuffer* startChunks(bool encrypt, CryptoPtr& engines, const DataBuffer& chunk, DataBuffer& chain,
                            LogBase& log);
    DataBuffer* continueChunks(bool encrypt, Pass pass, CryptoPtr& engines, const DataBuffer& chunk, DataBuffer& chain,
                               LogBase& log);
    // Runs the engine of the algorithm id on one pass; whole buffers and first chunks
    // configure it from the settings first. engineMissing tells a holder that could not
    // make the engine.
    DataBuffer* runEngine(CryptoPtr& engines, Pass pass, bool encrypt, const DataBuffer& input, DataBuffer* state,
                          uint8_t* chain, bool& engineMissing, LogBase& log);
    bool counterModeBytes(const DataBuffer& input, DataBuffer& output, bool logParameters, const char* failure,
                          LogBase& log);
    bool cryptCounterModeInto(const DataBuffer& input, DataBuffer& out, LogBase& log);   // out replaced
    DataBuffer* runPasswordScheme(bool encrypt, const DataBuffer& input, LogBase& log);
    DataBuffer* encryptWholeLogged(const DataBuffer& input, ProgressMonitor* monitor, const char* context,
                                   LogBase& log);
    void warnAboutKeyAndIv(LogBase& log) const;
    const char* engineLogName() const;
    bool runsEngine() const;   // a block cipher or ARC4
    bool refusesChunks() const;

    CryptoSettings2 m_cryptSettings;
    uint8_t m_ctrCounter[32] = {};
    uint8_t m_ctrKeystream[32] = {};
    int32_t m_ctrPosition = 0;
    StringBuffer m_algorithmName;
    int32_t m_keyLength = 128;
    int32_t m_rc2EffectiveKeyLength = 128;
    int32_t m_algorithmId = 2;
    int32_t m_hashAlgorithmId = 1;
    int32_t m_cipherMode = 0;
    const bool m_byteSwap = false;
    bool m_firstChunk = true;
    bool m_lastChunk = true;
    bool m_chunkStarted = false;
    CryptoPtr m_engines;
    DataBuffer m_encryptChain;
    DataBuffer m_heldBack;
    uint8_t m_decryptChain[32] = {};
    int32_t m_pkcs7ContentAlgorithm = 8;
    _tvCharset m_charset;
    ExtPtrArray m_encryptCerts;
    Certificate* m_decryptCert = nullptr;
    Certificate* m_lastDecryptCert = nullptr;
    DataBuffer m_privateKeyProtection;
    tvSecureData m_privateKey;
    XString m_pbePassword;
    XString m_pbeCipher;
    DataBuffer m_salt;
    int32_t m_iterationCount = 1024;
    bool m_ivSet = false;
    DataBuffer m_iv;
    int32_t m_paddingScheme = 0;
    DataBuffer m_hmacKey;
    DataBuffer m_secretKey;
    const char* m_lastEngineName = "rijndael";
    const bool m_arc4Discard = false;
};
