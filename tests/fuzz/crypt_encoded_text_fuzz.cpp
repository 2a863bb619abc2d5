// Hostile text through the crypt object's decoders: the first byte picks the encoding
// mode, the rest is the text, decoded on its own and as an encrypted string. Bytes must
// come back from their own encoding in every mode that is a bijection.
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/XString.h"
#include "pki/crypt/ClsCrypt2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const int32_t kModes[] = {1, 2, 3, 4, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 5};
    const int32_t mode = kModes[data[0] % (sizeof kModes / sizeof kModes[0])];
    LogNull log;
    ClsCrypt2 crypt;
    crypt.setEncodingModeId(mode);
    XString text, plain;
    text.appendUtf8N(reinterpret_cast<const char*>(data + 1), uint32_t(size - 1));
    DataBuffer out;
    crypt.decodeBinary(text, out, false, log);
    crypt.setSecretKeyBytes("0123456789abcdef", 16);
    crypt.DecryptStringENC(text, plain);

    DataBuffer bytes, back;
    bytes.append(data + 1, uint32_t(size - 1));
    XString encoded;
    crypt.encodeBinary(bytes, encoded, false, log);
    crypt.decodeBinary(encoded, back, false, log);
    const bool bijection = mode == 1 || mode == 3 || mode == 4 || mode == 7 || mode == 10 || mode == 12 || mode == 13 ||
                           mode == 14 || (mode == 8 && size > 1);
    if (bijection && !back.equals(bytes)) __builtin_trap();
    return 0;
}
