// Hostile store-file bytes: PEM files of one or more certificate blocks (torn, unterminated,
// with text around them) and DER files, as the store reader takes them once a file of a
// store folder or the CA bundle has been read, and what a store search then reads of each
// certificate read.
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/XString.h"
#include "pki/store/MsCertificate.h"
#include "pki/store/StoreReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 200000) return 0;
    LogNull log;
    DataBuffer bytes;
    bytes.append(data, uint32_t(size));
    StoreCertificates certs;
    StoreReader::readCertificateBytes(bytes, true, "fuzz.pem", false, certs, log);
    StoreReader::readCertificateBytes(bytes, false, "fuzz.der", true, certs, log);
    for (const auto& cert : certs) {
        XString rfc822;
        MsCertificate::getRfc822Name(cert, rfc822);
        DataBuffer subjectKeyId, authorityKeyId;
        MsCertificate::getKeyIds(cert, subjectKeyId, authorityKeyId);
        bool hasUsage = false, secureEmail = false;
        MsCertificate::getSecureEmailUsage(cert, hasUsage, secureEmail);
    }
    return 0;
}
