// Any text as [Server] ConnectionString.
#include "platform/data/ConnectionString.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ConnectionParams params;
    QString error;
    // Only crashes, hangs or sanitizer reports count; the parse result and the error text are
    // ignored.
    parseConnectionString(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)), params, &error);
    return 0;
}
