// Any text as [Server] ConnectionString.
#include "platform/ConnectionString.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ConnectionSpec spec;
    QString error;
    parseConnectionString(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)), spec, &error);
    return 0;
}
