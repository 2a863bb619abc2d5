// Hostile store-file bytes: PEM files of one or more certificate blocks (torn, unterminated,
// with text around them) and DER files, as the store reader takes them once a file of a
// store folder or the CA bundle has been read.
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "pki/store/StoreReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 200000) return 0;
    LogNull log;
    DataBuffer bytes;
    bytes.append(data, uint32_t(size));
    StoreCertificates certs;
    StoreReader::readCertificateBytes(bytes, true, "fuzz.pem", false, certs, log);
    StoreReader::readCertificateBytes(bytes, false, "fuzz.der", true, certs, log);
    return 0;
}
