// The DAV multistatus reader on arbitrary bytes: no crash, hang or leak, a refusal always
// says why, and every resource it keeps has an href.
#include "platform/pim/DavMultistatus.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::vector<DavResource> resources;
    QString error;
    if (!ReadMultistatus(bytes, resources, error)) {
        if (error.isEmpty() || !resources.empty()) std::abort();
        return 0;
    }
    for (const DavResource& resource : resources)
        if (resource.href.isEmpty()) std::abort();
    return 0;
}
