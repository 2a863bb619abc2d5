// Hostile names and text through everything chosen by a name that came with the data:
// the encodings of DataBuffer, charset names (a mail part's or an XML document's
// declared encoding), and the three forms of an XString. The input is split at its
// first zero byte into name and text; the text is an exact copy without a terminator,
// so any read past it is caught.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "text/Charset.h"
#include "text/EncodingConvert.h"

namespace {

// Well-formed UTF-8: the decoder also takes encoded surrogates, but two of them that
// make a pair come back as the one four-byte character they stand for.
bool validUtf8(const std::string& s) {
    uint32_t codePoint = 0;
    for (size_t at = 0; at < s.size();) {
        const int length = EncodingConvert::decodeUtf8Char(reinterpret_cast<const uint8_t*>(s.data()) + at,
                                                           uint32_t(s.size() - at), codePoint);
        if (length <= 0 || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
        at += size_t(length);
    }
    return true;
}

void throughEncodings(const std::string& name, const std::vector<char>& text) {
    const auto n = uint32_t(text.size());
    const std::string terminated(text.begin(), text.end());   // decoders by name take C text
    DataBuffer decoded;
    decoded.appendEncoded(terminated.c_str(), name.c_str());
    StringBuffer encoded;
    DataBuffer::encodeBytes(name.c_str(), text.data(), n, encoded);
    DataBuffer again;
    again.appendEncoded(encoded.getString(), name.c_str());

    StringBuffer hex;
    hex.appendN(text.data(), n);
    DataBuffer fromHex;
    hex.hexDecodeToDb(fromHex);
}

void throughCharsetNames(const std::string& name, const std::vector<char>& text, LogNull& log) {
    _tvCharset charset;
    charset.setByName(name.c_str());
    StringBuffer normalised(name.c_str());
    const int page = _tvCharset::charsetNameToCodePage(normalised);
    StringBuffer written;
    _tvCharset::codePageToCharsetName(page, written);

    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    DataBuffer utf8;
    EncodingConvert().convertFromCharsetName(name.c_str(), 65001, bytes, uint32_t(text.size()), utf8, log);

    // An XML document whose declaration names whatever the name part says.
    DataBuffer xml;
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"" + name + "\"?>";
    xml.append(declaration.data(), uint32_t(declaration.size()));
    xml.append(text.data(), uint32_t(text.size()));
    xml.convertXmlToUtf8(log);
    DataBuffer bare;
    bare.append(text.data(), uint32_t(text.size()));
    bare.convertXmlToUtf8(log);

    XString x;
    x.setFromUtf8N(text.data(), uint32_t(text.size()));
    DataBuffer converted;
    x.getConverted(charset, converted);
}

// Every form of an XString made from any form must be readable, and UTF-8 that went in
// valid must come back the same through the wide forms.
void throughXString(const std::vector<char>& text) {
    const auto n = uint32_t(text.size());
    XString fromUtf8;
    fromUtf8.setFromUtf8N(text.data(), n);
    const std::string utf8 = fromUtf8.getUtf8();
    fromUtf8.getAnsi();
    fromUtf8.getUtf32();
    const char16_t* wide = fromUtf8.getUtf16();
    XString back;
    back.setFromUtf16(wide);
    // A leading mark unit (U+FEFF, or U+FFFE, the swapped one) is taken off the wide form,
    // and a second UTF-8 mark off the UTF-8 form.
    const bool marked = utf8.rfind("\xEF\xBB\xBF", 0) == 0 || utf8.rfind("\xEF\xBF\xBE", 0) == 0;
    if (!marked && validUtf8(utf8) && back.getUtf8() != utf8) __builtin_trap();
    back.getNumChars();
    fromUtf8.toUpperCase();
    fromUtf8.getSizeAnsi();
    fromUtf8.indexOfUtf8("\xC3\xA9");

    XString fromAnsi;
    fromAnsi.appendAnsiN(text.data(), n);
    fromAnsi.getUtf16();
    fromAnsi.getUtf8();

    XString fromUtf16;
    fromUtf16.appendUtf16LeN(text.data(), n / 2);
    fromUtf16.getUtf8();
    fromUtf16.getAnsi();
    fromUtf16.canConvertToAnsi();

    std::vector<char32_t> units(n / 4 + 1, 0);
    if (n >= 4) std::memcpy(units.data(), text.data(), n / 4 * 4);
    XString fromUtf32;
    fromUtf32.appendUtf32N(units.data(), n / 4);
    fromUtf32.getUtf8();
    fromUtf32.getUtf16();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* bytes = reinterpret_cast<const char*>(data);
    const void* zero = std::memchr(bytes, 0, size);
    const size_t split = zero ? size_t(static_cast<const char*>(zero) - bytes) : 0;
    const std::string name(bytes, split);
    const std::vector<char> text(bytes + (zero ? split + 1 : 0), bytes + size);
    LogNull log;
    throughEncodings(name, text);
    throughCharsetNames(name, text, log);
    throughXString(text);
    return 0;
}
