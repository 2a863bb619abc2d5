#include <gtest/gtest.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "text/Utf7.h"

namespace {

std::string toUtf7(const std::u16string& text) {
    DataBuffer in, out;
    in.append(text.data(), uint32_t(text.size() * 2));
    EXPECT_TRUE(utf16ToUtf7(in, out));
    return std::string(reinterpret_cast<const char*>(out.getData()), out.getSize());
}

TEST(Utf16ToUtf7, ShiftsEverythingOutsideTheDirectSet) {
    const struct { std::u16string text; const char* utf7; } cases[] = {
        {u"A\u2262\u0391.", "A+ImIDkQ-."},
        {u"Hi Mom -\u263A-!", "Hi Mom -+Jjo--+ACE-"},   // "-" after a run even before "-"
        {u"a+b", "a+-b"},
        {u"~\\", "+AH4AXA-"},                            // Set O is shifted too
        {u"\uFEFF", ""},
        {u"\uFEFFab", "ab"},
        {u"\U0001F600", "+2D3eAA-"},                     // each surrogate half on its own
        {u"x\ty\r\n", "x\ty\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(toUtf7(c.text), c.utf7) << c.utf7;
}

TEST(Utf7ToUtf16, DecodesAndReportsBrokenRules) {
    const struct { const char* utf7; std::u16string text; bool ok; } cases[] = {
        {"+-", u"+", true},
        {"+AGE", u"a", true},          // the end of the input closes the run
        {"+AGE.", u"a.", true},
        {"Hi+ACE-x", u"Hi!x", true},
        {"++", u"", false},
        {"a+", u"a", false},
        {"+A-", u"", false},
        {"+AGF-", u"a", false},        // non-zero bits left over
        {"+AGE+AGE-", u"a\u3E00", false},   // "+" inside a run is an alphabet character
        {"a\xE9", u"a\uFFE9", false},  // a byte of 0x80 or above outside a run
        {"+2D3eAA-", u"\U0001F600", true},
        {"", u"", true},
    };
    for (const auto& c : cases) {
        DataBuffer in, out;
        in.append(c.utf7, uint32_t(strlen(c.utf7)));
        EXPECT_EQ(utf7ToUtf16(in, out), c.ok) << c.utf7;
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.getData()), out.getSize() / 2), c.text)
            << c.utf7;
        EXPECT_EQ(in.getSize(), strlen(c.utf7));   // the input is left as it was
    }
}

}  // namespace
