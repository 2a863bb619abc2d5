/*
 * Tests three URL encoders, each with its own set of characters left as they are, and decoding of
 * percent escapes and plus signs into a buffer or in place.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "text/UrlEncoding.h"

namespace {

using Encoder = void (*)(const uint8_t*, uint32_t, StringBuffer&);

TEST(UrlEncode, KeepsEachVariantsSafeSet) {
    // Every case starts the output with ">", so a match shows the encoders append to the buffer
    // and do not replace it. Bytes of 0x80 and above are escaped in each variant, with uppercase
    // hex digits.
    const struct { Encoder encode; const char* in; const char* out; } cases[] = {
        {urlEncodeRfc3986, "a b,~/", "a%20b,~%2F"},
        {urlEncodeRfc1738, "a+b~", "a+b%7E"},
        {urlEncodeRfc1738, "$-_.+!*'(),", "$-_.+!*'(),"},
        {urlEncodeRfc2396, "a,b~", "a%2Cb~"},
        {urlEncodeRfc2396, "-_.!~*'()", "-_.!~*'()"},
        {urlEncodeRfc3986, "\xE9\x80", "%E9%80"},
        {urlEncodeRfc1738, "\xE9", "%E9"},
        {urlEncodeRfc2396, "\xFF", "%FF"},
    };
    for (const auto& c : cases) {
        StringBuffer out;
        out.append(">");
        c.encode(reinterpret_cast<const uint8_t*>(c.in), uint32_t(strlen(c.in)), out);
        EXPECT_EQ(std::string(out.getString()), std::string(">") + c.out) << c.in;
    }
    StringBuffer out;
    // A null input with a non-zero length writes nothing, which leaves out empty for the next
    // call.
    urlEncodeRfc3986(nullptr, 3, out);
    EXPECT_EQ(out.getSize(), 0u);
    // Longer than one output block.
    const std::string spaces(40, ' ');
    // Each space becomes three characters, so the 40 spaces give 120 characters of output.
    urlEncodeRfc3986(reinterpret_cast<const uint8_t*>(spaces.data()), 40, out);
    std::string expected;
    for (int i = 0; i < 40; ++i) expected += "%20";
    EXPECT_EQ(std::string(out.getString()), expected);
}

TEST(UrlDecode, ReadsPlusAndEscapesAndDropsACutOffEscape) {
    // A cut-off escape at the end, "%4" or "%", is dropped; "%00" gives a real zero byte, which
    // the DataBuffer keeps because it carries its own length.
    const struct { const char* in; std::string out; } cases[] = {
        {"a+b%41%6a", "a bAj"}, {"abc%4", "abc"}, {"abc%", "abc"}, {"%zz", "C"}, {"%00x", std::string("\0x", 2)},
    };
    for (const auto& c : cases) {
        StringBuffer in;
        in.append(c.in);
        DataBuffer out;
        urlDecode(in, out);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData()), out.getSize()), c.out) << c.in;
    }
    StringBuffer text;
    text.append("caf%C3%A9+ok");
    // The in-place form rewrites the StringBuffer itself: "%C3%A9" becomes those two raw bytes and
    // "+" a space.
    urlDecodeInPlace(text);
    EXPECT_STREQ(text.getString(), "caf\xC3\xA9 ok");
}

}  // namespace
