/*
 * Opens a certificate's key container by reading its key file into a secure buffer, then hands
 * that key on for export as RSAPrivateKey DER. openCertKeyContainer fills m_provider through
 * MsCertificate::acquirePrivateKey and marks the container acquired. getExchangeKey or
 * getSignatureKey then copies those bytes into the chosen key buffer, and kcExportPrivateKeyToDER
 * converts that buffer through keyFileBytesToDer. Both key buffers receive the same file bytes.
 */
#include "pki/store/KeyContainer.h"

#include <memory>
#include <new>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/StringBuffer.h"
#include "pki/store/KeyFile.h"
#include "pki/store/MsCertificate.h"

// Buffers are marked secure before any key byte enters them.
KeyContainer::KeyContainer() {
    m_provider.setSecure(true);
    m_exchangeKey.setSecure(true);
    m_signatureKey.setSecure(true);
}

KeyContainer::~KeyContainer() {
    m_signatureKey.secureClear();
    m_exchangeKey.secureClear();
    m_provider.secureClear();
}

// The key is wiped first, so on failure it is left empty rather than holding an earlier copy.
// Failure also covers a container never acquired or an empty key file.
bool KeyContainer::takeKey(DataBuffer& key, const char* failure, LogBase& log) {
    key.secureClear();
    if (!acquired || m_provider.getSize() == 0 || !key.appendBuffer(m_provider)) {
        log.logError(failure);
        return false;
    }
    return true;
}

bool KeyContainer::getExchangeKey(LogBase& log) {
    return takeKey(m_exchangeKey, "CryptGetUserKey(AT_KEYEXCHANGE) failed.", log);
}

bool KeyContainer::getSignatureKey(LogBase& log) {
    return takeKey(m_signatureKey, "CryptGetUserKey(AT_SIGNATURE) failed.", log);
}

KeyContainer* openCertKeyContainer(MsCertificate& cert, LogBase& log) {
    LogContextExitor context(log, "openCertKeyContainer");
    std::unique_ptr<KeyContainer> container(new (std::nothrow) KeyContainer);
    if (!container) return nullptr;
    uint32_t keySpec = 0;
    if (!cert.acquirePrivateKey(container->m_provider, keySpec, log)) {
        if (log.verboseLogging) log.logInfo("Unable to acquire private key.");
        return nullptr;
    }
    if (log.verboseLogging) log.logInfo("Acquired private key info. (this is not the same as exporting the private key)");
    container->acquired = true;
    cert.isMachineKeyset(container->machineKeyset, log);
    StringBuffer name;
    cert.getKeyContainerName(name, log);
    container->containerName = name.getString();
    // Ownership passes to the caller; on each earlier return the unique_ptr deletes the container.
    return container.release();
}

bool kcExportPrivateKeyToDER(KeyContainer& container, bool exchangeKey, DataBuffer& out, bool& notExportable,
                             LogBase& log) {
    LogContextExitor context(log, "kcExportPrivateKeyToDER");
    out.setSecure(true);
    log.logDataLong("bExchangeKey", exchangeKey ? 1 : 0);
    notExportable = false;
    out.secureClear();
    // Fetching the key copies the file bytes into the exchange or signature buffer, which the
    // conversion below reads.
    if (exchangeKey ? !container.getExchangeKey(log) : !container.getSignatureKey(log)) {
        log.logError(exchangeKey ? "Failed to access private key (1)" : "Failed to access private key (2)");
        return false;
    }
    const bool exported =
        keyFileBytesToDer(exchangeKey ? container.m_exchangeKey : container.m_signatureKey, out, log);
    if (!exported) log.logError("(warning) Cannot export private key.");
    if (log.verboseLogging) log.logDataUint32("privateKeySizeInBytes", out.getSize());
    return exported;
}
