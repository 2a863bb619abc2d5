// Hostile MIME text loaded as an e-mail, rendered, and the rendering loaded again: the
// send path's copy must never read outside a buffer or recurse without bound.
#include <cstdint>
#include <memory>

#include "email/message/Email2.h"
#include "email/message/EmailLoad.h"
#include "email/message/EmailRender.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "pki/crypt/CryptoSettings2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogNull log;
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
    std::unique_ptr<Email2> email(createFromMimeText(text, true, false, CryptoSettings2(), nullptr, log, false));
    if (!email) return 0;
    StringBuffer rendered;
    assembleMimeBody(email.get(), email.get(), rendered, "TVX-", log, 0, false, false);
    std::unique_ptr<Email2> copy(createFromMimeText(rendered, true, false, CryptoSettings2(), nullptr, log, false));
    if (copy) {
        StringBuffer again;
        assembleMimeBody(copy.get(), copy.get(), again, nullptr, log, 0, false, false);
    }
    return 0;
}
