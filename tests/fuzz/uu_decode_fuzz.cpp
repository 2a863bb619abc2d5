// Hostile text through the uuencode readers: every embedded file, one file with and
// without its begin line; and any bytes must come back from their own encoding.
#include <cstdint>
#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "text/Uu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(data), uint32_t(size));
    Uu uu;

    ExtPtrArray files, names;
    files.ownsItems = names.ownsItems = true;
    uu.decodeAll(text.getString(), files, names);
    if (files.getSize() != names.getSize()) __builtin_trap();

    DataBuffer out;
    uu.decodeText(text.getString(), true, out);
    uu.decodeText(text.getString(), false, out);
    StringBuffer mode, name;
    uu.decodeOne(text.getString(), out, mode, name);

    DataBuffer in;
    in.append(data, uint32_t(size));
    StringBuffer encoded;
    DataBuffer decoded;
    if (!uu.encode(in, "644", "name", encoded)) return 0;
    if (size > 0 && (!uu.decodeSb(encoded, decoded) || !decoded.equals(in))) __builtin_trap();
    return 0;
}
