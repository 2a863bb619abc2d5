#pragma once
// The crypt object's public-key ("pki") mode and the PKCS#7 choices it makes: the
// content cipher for a crypt algorithm id and key length, a crypt object set up from an
// AlgorithmIdentifier, and the whole-buffer encryption and decryption of that mode.
#include <cstdint>

class AlgorithmIdentifier;
class ClsCrypt2;
class DataBuffer;
class LogBase;
class SystemCerts;

// AES up to 128 bits is AES-128-CBC, up to 192 AES-192, above that AES-256; the DES
// family above 40 bits is DES-EDE3-CBC with 192 bits, else DES-CBC with 64 bits (an
// 8-byte key); RC2 and RC4 keep the length asked. CBC ciphers get a random IV.
bool chooseContentEncryptionAlg(int32_t algorithmId, int32_t keyBits, AlgorithmIdentifier& out, LogBase& log);
// Cipher, key length, IV and CBC mode from a content-encryption AlgorithmIdentifier.
bool setByAlgorithmIdentifier(ClsCrypt2& crypt, const AlgorithmIdentifier& alg, LogBase& log);

// An envelopedData for the object's encryption certificates with its PKCS#7 content
// algorithm and key length; null on failure.
DataBuffer* encryptPki(ClsCrypt2& crypt, const DataBuffer& input, SystemCerts* systemCerts, LogBase& log);
// Opens a PKCS#7 envelopedData (or verifies a signedData and returns its content): with
// the object's decrypt certificate and decryptKeyDer (null: the certificate's own key)
// when one is chosen, else with a key of systemCerts. Null on failure.
DataBuffer* decryptPkcs7(ClsCrypt2& crypt, const DataBuffer& input, SystemCerts* systemCerts,
                         const DataBuffer* decryptKeyDer, LogBase& log);
