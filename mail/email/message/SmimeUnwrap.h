#pragma once
// Strips the S/MIME layers of a parsed message in place: detached signatures
// (multipart/signed), opaque signed data and enveloped data are verified or decrypted
// and each entity that carried one takes the content it protected. UnwrapInfo records
// what was met. A layer counts as verified only when a signature was checked and held
// and its signers' certificates chain to a ROOT store: a signature that holds from a
// signer who is not trusted clears allSignersTrusted (its content is still unwrapped);
// one that does not hold, or a layer that cannot even be read, clears allSignaturesValid. One entity is worked at
// most kMaxUnwrapPasses times, so hostile nesting ends.
#include <cstdint>

#include "foundation/ExtPtrArray.h"
#include "pki/crypt/CryptoSettings2.h"

class DataBuffer;
class LogBase;
class MimeMessage2;
class Pkcs7;
class StringBuffer;
class SystemCerts;

constexpr int kMaxUnwrapPasses = 30;

class UnwrapInfo {
public:
    UnwrapInfo();
    virtual ~UnwrapInfo();
    UnwrapInfo(const UnwrapInfo&) = delete;
    UnwrapInfo& operator=(const UnwrapInfo&) = delete;

    CryptoSettings2 settings;   // only the provider name is read
    bool securityLayersSeen = false;
    bool allSignaturesValid = true;   // every signature intact
    bool allSignersTrusted = true;
    bool allDecrypted = true;
    int32_t numSigned = 0;
    int32_t numEncrypted = 0;
    ExtPtrArray signerCerts;    // CertificateHolders, owned
    ExtPtrArray decryptCerts;   // CertificateHolders, owned
};

// Resets the results (not the settings or the certificate lists), then unwraps.
void unwrapSecurity(MimeMessage2& entity, UnwrapInfo& info, SystemCerts* certs, LogBase& log);
void unwrapInner2(MimeMessage2& entity, UnwrapInfo& info, SystemCerts* certs, LogBase& log);
void unwrapMultipartSigned(MimeMessage2& entity, UnwrapInfo& info, SystemCerts* certs, LogBase& log);
void unwrapSignedData(MimeMessage2& entity, UnwrapInfo& info, SystemCerts* certs, LogBase& log);
bool unenvelope(MimeMessage2& entity, UnwrapInfo& info, SystemCerts* certs, bool& wasSignedData, LogBase& log);
// Documents that are not MIME (by the entity's name) are wrapped as an attachment first.
void replaceWithUnenveloped(MimeMessage2& entity, DataBuffer& content, UnwrapInfo& info, SystemCerts* certs,
                            LogBase& log);
void collectSignerCerts(Pkcs7& pkcs7, UnwrapInfo& info, LogBase& log);
// Empty when the name has no '.' or its extension has no known type.
void contentTypeFromFileName(MimeMessage2& entity, const char* fileName, StringBuffer& out, LogBase& log);
