// Hostile key-file bytes: PVK headers and blobs, PEM blocks and PKCS#1/PKCS#8 DER, as
// the key reader takes them once the file has passed its owner and mode checks; the
// bytes are also read as a bare private key blob.
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "pki/store/KeyFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 200000) return 0;
    LogNull log;
    DataBuffer bytes, der;
    bytes.append(data, uint32_t(size));
    keyFileBytesToDer(bytes, der, log);
    cryptoKeyExport(bytes, der, log);
    return 0;
}
