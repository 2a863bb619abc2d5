#include "pki/pkcs7/CryptoApiMessages.h"

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"

namespace {

bool unavailable(LogBase& log, const char* routine, DataBuffer* out = nullptr, ExtPtrArray* certs = nullptr) {
    LogContextExitor ctx(log, routine);
    if (out) out->clear();
    if (certs) certs->removeAllObjects();
    log.logError("CryptoAPI is not available on this platform.");
    return false;
}

}  // namespace

bool msDecrypt1(const DataBuffer&, DataBuffer& content, ExtPtrArray* recipientCert, LogBase& log) {
    return unavailable(log, "msDecrypt1", &content, recipientCert);
}

bool msDecryptInner(const DataBuffer&, DataBuffer& content, ExtPtrArray* recipientCert, LogBase& log) {
    return unavailable(log, "msDecryptInner", &content, recipientCert);
}

bool msDecryptInnerAlt(const DataBuffer&, DataBuffer& content, ExtPtrArray* recipientCert, LogBase& log) {
    return unavailable(log, "msDecryptInnerAlt", &content, recipientCert);
}

bool msRsaSignHash(Certificate&, const DataBuffer&, DataBuffer& signature, LogBase& log) {
    return unavailable(log, "msRsaSignHash", &signature);
}

bool msCryptoSignature(const CryptoSettings2&, Certificate&, bool, SystemCerts*, const void*, uint32_t, int,
                       DataBuffer& out, LogBase& log) {
    return unavailable(log, "msCryptoSignature", &out);
}

bool msVerifySignature(const CryptoSettings2&, const DataBuffer&, DataBuffer& content, ExtPtrArray& signerCerts,
                       LogBase& log) {
    return unavailable(log, "msVerifySignature", &content, &signerCerts);
}

bool msVerifyDetachedSignature(const CryptoSettings2&, const DataBuffer&, const void*, uint32_t,
                               ExtPtrArray& signerCerts, LogBase& log) {
    return unavailable(log, "msVerifyDetachedSignature", nullptr, &signerCerts);
}

bool msEncrypt(const CryptoSettings2&, const void*, uint32_t, DataBuffer& out, const ExtPtrArray&, LogBase& log) {
    return unavailable(log, "msEncrypt", &out);
}
