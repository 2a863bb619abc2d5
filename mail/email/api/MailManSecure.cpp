// The signed and/or encrypted form of the copy that is sent.
#include "crypto/hash/HashAlgorithms.h"
#include "email/api/ClsMailMan.h"
#include "email/message/Email2.h"
#include "email/message/SmimeCreate.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"

namespace {

// The copy itself is changed: the named hash becomes its micalg before it is signed.
void setSigningHash(Email2& copy, int32_t hashId, LogBase& log) {
    StringBuffer name;
    hashNameFromId(hashId, name);
    log.logDataSb("digestAlgorithm", name);
    copy.setMicalg(name.getString());
}

}  // namespace

// Without a system certificate store nothing is made. Signing alone gives opaque SignedData or
// multipart/signed with a detached signature, as opaqueSign chooses. Encryption alone gives
// pkcs7-mime. Both together always sign opaquely first and then encrypt that result. The copy
// passed in is never returned and stays the caller's to delete.
Email2* ClsMailMan::createSecureEmail(int32_t algorithmId, int32_t keyLength, int32_t hashId, Email2& copy,
                                      const CryptoSettings2& settings, LogBase& log) {
    LogContextExitor context(log, "createSecureEmail");
    SystemCerts* systemCerts = certs.getSystemCerts();
    if (!systemCerts) return nullptr;
    const bool sign = copy.getSendSigned(), encrypt = copy.getSendEncrypted();
    if (!sign && !encrypt) {
        log.logError("Internal error: called createSecureEmail without needing security");
        return nullptr;
    }
    if (!encrypt) {
        setSigningHash(copy, hashId, log);
        if (opaqueSign) {
            log.logInfo("Creating opaque signed email");
            return createSignedData(copy, signIncludeChain, signIncludeRoot, cades, opaqueSignedFileName.getString(),
                                    settings, systemCerts, log);
        }
        log.logInfo("Creating multipart signed email");
        return createMultipartSigned(copy, signIncludeChain, signIncludeRoot, cades, detachedSigFileName.getString(),
                                     settings, systemCerts, log);
    }
    if (!sign) {
        log.logInfo("Creating encrypted email");
        return createPkcs7Mime(copy, algorithmId, keyLength, encryptedFileName.getString(), settings, systemCerts, log);
    }
    // Signed inside and encrypted outside, so the signature itself stays private.
    log.logInfo("Creating signed and encrypted email");
    setSigningHash(copy, hashId, log);
    Email2* signedEmail = createSignedData(copy, signIncludeChain, signIncludeRoot, cades,
                                           opaqueSignedFileName.getString(), settings, systemCerts, log);
    if (!signedEmail) return nullptr;
    log.logInfo("Email successfully signed.");
    Email2* result =
        createPkcs7Mime(*signedEmail, algorithmId, keyLength, encryptedFileName.getString(), settings, systemCerts, log);
    // Only the encrypted result goes back; the inner signed message is freed here.
    delete signedEmail;
    return result;
}
