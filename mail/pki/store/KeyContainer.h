#pragma once
// The key container of one certificate, open for one export: the key file its location
// names, read under the owner-only rule (KeyFile.h). A key file holds one key, which
// answers for both the exchange and the signature key. Every byte of the key is held in
// secure buffers and wiped when the container is destroyed.
#include <string>

#include "foundation/DataBuffer.h"

class LogBase;
class MsCertificate;

class KeyContainer {
public:
    ~KeyContainer();
    KeyContainer(const KeyContainer&) = delete;
    KeyContainer& operator=(const KeyContainer&) = delete;

    bool getExchangeKey(LogBase& log);
    bool getSignatureKey(LogBase& log);

    std::string containerName;
    bool machineKeyset = false;
    bool acquired = false;

private:
    friend KeyContainer* openCertKeyContainer(MsCertificate& cert, LogBase& log);
    friend bool kcExportPrivateKeyToDER(KeyContainer& container, bool exchangeKey, DataBuffer& out,
                                        bool& notExportable, LogBase& log);
    KeyContainer();
    bool takeKey(DataBuffer& key, const char* failure, LogBase& log);

    DataBuffer m_provider;       // the key file's bytes
    DataBuffer m_exchangeKey;    // taken from the provider by getExchangeKey
    DataBuffer m_signatureKey;
};

// Null when the certificate has no key location or its key file cannot be opened.
KeyContainer* openCertKeyContainer(MsCertificate& cert, LogBase& log);
// The exchange or the signature key as RSAPrivateKey DER (out secure).
bool kcExportPrivateKeyToDER(KeyContainer& container, bool exchangeKey, DataBuffer& out, bool& notExportable,
                             LogBase& log);
