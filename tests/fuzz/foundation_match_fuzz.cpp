// Hostile strings and patterns through the wildcard matcher and the bounded
// searches: the input is split at its first zero byte into subject and pattern.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/CStrings.h"
#include "foundation/Wildcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* bytes = reinterpret_cast<const char*>(data);
    const void* zero = std::memchr(bytes, 0, size);
    const size_t split = zero ? static_cast<const char*>(zero) - bytes : size / 2;
    const std::string subject(bytes, split);
    const std::string pattern(bytes + (zero ? split + 1 : split), bytes + size);

    const bool exact = wildcardMatch(subject.c_str(), pattern.c_str(), true);
    const bool folded = wildcardMatch(subject.c_str(), pattern.c_str(), false);
    if (exact && !folded) __builtin_trap();   // folding can only add matches
    strStrNoCase(subject.c_str(), pattern.c_str());

    // The searched range is an exact copy with no terminator, so any read past it is caught.
    std::vector<char> range(data, data + size);
    memFindStr(range.data(), static_cast<uint32_t>(range.size()), pattern.c_str());
    return 0;
}
