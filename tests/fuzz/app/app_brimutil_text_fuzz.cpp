// Hostile HTML and UTF-16 through libBrimUtil.so's text work: the plain text of a body,
// the UTF-8 of any UTF-16, and the ";" lists. The plain text never outgrows its body
// by more than the widest entity does.
#include "brimutil/MailText.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)brimutil::LooksLikeHtml(bytes);
    const std::string text = brimutil::HtmlToText(bytes);
    if (text.size() > bytes.size() * 4 + 4) __builtin_trap();   // entities never grow past four bytes
    (void)brimutil::SplitList(text);
    std::u16string wide(size / 2, u'\0');
    for (size_t i = 0; i + 1 < size; i += 2) wide[i / 2] = char16_t(data[i] | (data[i + 1] << 8));
    for (char16_t& unit : wide)
        if (unit == 0) unit = u' ';
    (void)brimutil::Utf8(wide.c_str());
    return 0;
}
