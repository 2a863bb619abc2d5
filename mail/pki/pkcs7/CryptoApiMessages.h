#pragma once
// The message routines that need a cryptographic provider's store: for keys a
// store will not export and for the GOST provider family. Linux has no CryptoAPI, so
// each one opens its log context, says "CryptoAPI is not available on this platform."
// and fails with its outputs empty. The callers' roads to them end here.
#include <cstdint>

class Certificate;
class CryptoAlg;
class CryptoSettings2;
class DataBuffer;
class ExtPtrArray;
class LogBase;
class StringBuffer;
class SystemCerts;

bool msDecrypt1(const DataBuffer& messageDer, DataBuffer& content, ExtPtrArray* recipientCert, LogBase& log);
bool msDecryptInner(const DataBuffer& messageDer, DataBuffer& content, ExtPtrArray* recipientCert, LogBase& log);
bool msDecryptInnerAlt(const DataBuffer& messageDer, DataBuffer& content, ExtPtrArray* recipientCert, LogBase& log);
bool msRsaSignHash(Certificate& cert, const DataBuffer& hash36, DataBuffer& signature, LogBase& log);
bool msCryptoSignature(const CryptoSettings2& settings, Certificate& cert, bool detached, SystemCerts* systemCerts,
                       const void* data, uint32_t length, int hashId, DataBuffer& out, LogBase& log);
bool msVerifySignature(const CryptoSettings2& settings, const DataBuffer& signedDer, DataBuffer& content,
                       ExtPtrArray& signerCerts, LogBase& log);
bool msVerifyDetachedSignature(const CryptoSettings2& settings, const DataBuffer& signature, const void* data,
                               uint32_t length, ExtPtrArray& signerCerts, LogBase& log);
bool msEncrypt(const CryptoSettings2& settings, const void* data, uint32_t length, DataBuffer& out,
               const ExtPtrArray& recipients, LogBase& log);
// The object identifier msEncrypt encrypts the content with: that of the provider's first
// cipher (CryptoSP::findFirstEncryptionAlg), RC2-CBC's for a cipher it does not know; false
// with "No encryption algorithms available." when the provider lists none.
bool contentEncryptionOid(const CryptoAlg* alg, StringBuffer& oid, LogBase& log);
