// Hostile address lists through the list parser, with and without duplicate skipping,
// every parsed address written out in its three forms, and the list written back.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "email/mime/Rfc822Address.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);   // C text stops at a zero byte
    LogNull log;
    for (bool skip : {false, true}) {
        ExtPtrArray list;
        list.ownsItems = true;
        const int count = createRfc822Addresses(text.c_str(), list, skip, log);
        if (list.getSize() > count) __builtin_trap();
        for (int32_t i = 0; i < list.getSize(); ++i) {
            auto* a = static_cast<Rfc822Address*>(list.elementAt(i));
            StringBuffer out;
            a->getFullAddress(out);
            a->getFullAddressDecoded(out, log);
            a->getNameDecoded(out, log);
        }
        StringBuffer written;
        appendAddressList(list, written);   // groups written back as groups
    }
    StringBuffer whole(text.c_str());
    holdsAddressGroup(whole);
    Rfc822Address given(text.c_str(), text.c_str(), log);
    return 0;
}
