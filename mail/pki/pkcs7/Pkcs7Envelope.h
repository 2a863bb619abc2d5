#pragma once
// Enveloping: a fresh random content key, the content encrypted with it in CBC mode (or
// RC4), and per recipient the key encrypted with the recipient's RSA public key
// (PKCS#1 v1.5). Opening: the key decrypted with a private key (PKCS#1 v1.5 or OAEP),
// found among the system certificates (unEnvelope3) or given (unEnvelope2), then the
// content. The content key lives only in local buffers and is wiped.
#include <cstdint>

class Asn1;
class Certificate;
class DataBuffer;
class DataSource;
class ExtPtrArray;
class LogBase;
class Pkcs7;
class Pkcs7_EnvelopedData;
class RecipientInfo;
class SystemCerts;

// algorithmId is the crypt object's (2 AES, 7 DES family, 8 RC2, 9 RC4); the key length
// chosen follows chooseContentEncryptionAlg. recipients: CertificateHolders, null
// entries skipped. systemCerts is not used.
bool createPkcs7Enveloped(DataSource& content, bool closeSource, int32_t algorithmId, int32_t keyBits,
                          const ExtPtrArray& recipients, SystemCerts* systemCerts, DataBuffer& out, LogBase& log);
Asn1* buildOneRecipientInfo(const DataBuffer& contentKey, Certificate& cert, LogBase& log);

// An envelopedData is opened with a key of systemCerts (never when verifyOnly); a
// signedData is verified and its content returned, with wasSigned set. keyNotExportable
// tells that a matching key was seen that could not be exported.
bool unEnvelope3(Pkcs7& pkcs7, bool verifyOnly, SystemCerts* systemCerts, DataBuffer& content, DataBuffer& certDer,
                 bool& keyNotExportable, bool& wasSigned, LogBase& log);
// Opens with the given key, using the recipient of that serial and issuer CN (one
// leading "00" of a serial ignored), else the last recipient.
bool unEnvelope2(Pkcs7_EnvelopedData& envelope, const char* serialHex, const char* issuerCN, DataBuffer& privateKeyDer,
                 DataBuffer& out, LogBase& log);
RecipientInfo* findMatchingRecipientInfo(Pkcs7_EnvelopedData& envelope, const char* serialHex, const char* issuerCN,
                                         LogBase& log);
RecipientInfo* findMatchingPrivateKeyFromSysCerts(Pkcs7_EnvelopedData& envelope, SystemCerts& systemCerts,
                                                  DataBuffer& privateKeyDer, DataBuffer& certDer,
                                                  bool& keyNotExportable, LogBase& log);
bool symmetricDecrypt(Pkcs7_EnvelopedData& envelope, const DataBuffer& contentKey, DataBuffer& out, LogBase& log);
