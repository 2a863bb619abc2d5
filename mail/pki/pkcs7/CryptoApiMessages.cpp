/*
 * Gives the CryptoAPI message routines their Linux bodies. Each decryption, signing and
 * verification routine goes through unavailable, which logs inside the routine's own context,
 * empties whichever outputs it is handed and returns false. msEncrypt checks its input, acquires a
 * provider and looks up the first cipher's OID before failing the same way.
 */
#include "pki/pkcs7/CryptoApiMessages.h"

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/StringBuffer.h"
#include "pki/crypt/CryptoAlg.h"
#include "pki/crypt/CryptoSettings2.h"
#include "pki/store/CryptoSP.h"

#include <memory>

namespace {

// out and certs are optional, so routines without content or certificate outputs, such as
// msVerifyDetachedSignature, pass null for what they lack.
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

// The named provider with the settings' key container, else the default one.
CryptoSP* encryptionProvider(const CryptoSettings2& settings, LogBase& log) {
    // An empty provider name goes straight to the default provider; a named provider that cannot
    // be acquired falls back to it after a warning.
    if (settings.providerName.getSize() != 0) {
        log.logData("csp_provider", settings.providerName.getString());
        log.logData("csp_keyContainer", settings.keyContainerName.getString());
        if (CryptoSP* named = CryptoSP::acquireUserOrMachineCSP(settings.providerName.getString(),
                                                                settings.keyContainerName.getString(), true, log))
            return named;
        log.logInfo("(warning) Unable to acquire requested CSP.");
    }
    return CryptoSP::acquireDefaultCSP(false, true, log);
}

bool contentEncryptionOid(const CryptoAlg* alg, StringBuffer& oid, LogBase& log) {
    oid.clear();
    if (!alg) {
        log.logError("No encryption algorithms available.");
        return false;
    }
    // A cipher without a known OID only logs the error. Its name and key length are logged and
    // true is returned either way, so only a missing cipher fails.
    if (!alg->getOid(oid)) log.logError("Unsupported encryption algorithm.  Please contact Tarnvik Software for support.");
    log.logData("alg_name", alg->getName());
    log.logDataLong("alg_bits", alg->getKeyLength());
    return true;
}

bool msEncrypt(const CryptoSettings2& settings, const void* data, uint32_t length, DataBuffer& out,
               const ExtPtrArray& recipients, LogBase& log) {
    LogContextExitor ctx(log, "msEncrypt");
    out.clear();
    // A null pointer or a zero length fails before any provider is acquired.
    if (!data || length == 0) {
        log.logError("Nothing to encrypt, data size is zero");
        return false;
    }
    // Every recipient slot must hold an object; a single null entry fails the whole call.
    for (int32_t i = 0; i < recipients.getSize(); ++i)
        if (!recipients.elementAt(i)) {
            log.logError("Internal error with certificate array.");
            return false;
        }
    // unique_ptr frees the provider and the cipher object on every return below.
    const std::unique_ptr<CryptoSP> provider(encryptionProvider(settings, log));
    if (!provider) {
        log.logError("CryptoAPI is not available on this platform.");
        return false;
    }
    const std::unique_ptr<CryptoAlg> alg(provider->findFirstEncryptionAlg());
    StringBuffer oid;
    if (!contentEncryptionOid(alg.get(), oid, log)) return false;
    // Even with a provider and cipher OID in hand, no envelope is produced: the call ends with the
    // same error as the other routines.
    log.logError("CryptoAPI is not available on this platform.");
    return false;
}
