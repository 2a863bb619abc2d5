#include <gtest/gtest.h>

#include <string>

#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "text/Charset.h"
#include "text/UnicodeInfo.h"

namespace {

struct SuggestCase {
    std::u16string text;
    const char* preferred;
    int codePage;
};

const SuggestCase kSuggestCases[] = {
    {u"", nullptr, 0},
    {u"plain", nullptr, 0},
    {u"caf\u00E9", nullptr, 28591},
    {u"caf\u00E9 \u0142", nullptr, 28592},
    {u"a\u2013b", nullptr, 65001},                    // the dash counts as other
    {u"\u3042\u4E9C", nullptr, 932},
    {u"\u3042\u4E9C", "iso-2022-jp", 50220},
    {u"\u3042\u4E9C\u00E9", nullptr, 65001},
    {u"\u4E9C", nullptr, 936},
    {u"\u4E2D", "big5", 950},
    {u"\u4E9C", "shift_jis", 932},
    {u"\u4E9C", "euc-kr", 936},
    {u"\uAC00\u4E2D", nullptr, 949},                  // Han does not count as a second script
    {u"\u0416", "koi8-r", 20866},
    {u"\u0416", "windows-1252", 28595},
    {u"\u0416\u03B1", nullptr, 65001},
    {u"\u0E01", "tis-620", 874},
    {u"\u0E01", "utf-8", 65001},
    {u"a\u0915", nullptr, 65001},                     // Devanagari
    {u"a\u3000", nullptr, 65001},                     // only in the total
    {u"\u05D0", nullptr, 28598},
    {u"\u05D0", "windows-1255", 1255},
    {u"\u0627", nullptr, 28596},
    {u"\u03B1", nullptr, 28597},
    {u"\uAC00", "iso-2022-kr", 50225},
    // A page that lacks one of the text's characters would lose it on the way out.
    {u"c\u0153ur", nullptr, 65001},                   // no oe ligature in ISO 8859-2
    {u"\u00E0 \u0142", nullptr, 65001},              // no a-grave in ISO 8859-2
    {u"\u0491\u0430", nullptr, 65001},               // Ukrainian ghe with upturn: not in ISO 8859-5
    {u"\u067E\u0627", nullptr, 65001},               // Persian peh: not in ISO 8859-6
    {u"\u05D1\u05B0", nullptr, 65001},               // a Hebrew point: not in ISO 8859-8
    {u"\u4E9C", "big5", 65001},                      // a Japanese form Big5 does not hold
    {u"\uAC00\u4E9C", nullptr, 65001},               // nor does the Korean page
};

TEST(UnicodeInfo, SuggestsACharsetByTheScriptsCounted) {
    Psdk::setAnsiCodePage(1252);
    for (const SuggestCase& c : kSuggestCases) {
        UnicodeInfo info;
        info.countCharsByScript(c.text.data(), uint32_t(c.text.size()));
        _tvCharset charset;
        charset.setByCodePage(1252);
        LogNull log;
        info.SuggestCharset(charset, c.preferred, log, true);
        EXPECT_EQ(charset.getCodePage(), c.codePage)
            << c.codePage << " " << (c.preferred ? c.preferred : "") << " unit " << int(c.text.empty() ? 0 : c.text.back());
    }
}

TEST(UnicodeInfo, CountsEachUnitOnceAndStartsAfreshEachTime) {
    UnicodeInfo info;
    std::u16string text = u"a\u00E9\u0100\u1E00\u0915\u0995\u0D85\u10A0?\uFF01";
    text[8] = char16_t(0xD83D);   // a lone surrogate half
    info.countCharsByScript(text.data(), uint32_t(text.size()));
    EXPECT_EQ(info.total, 10);
    EXPECT_EQ(info.ascii, 1);
    EXPECT_EQ(info.latin1, 1);
    EXPECT_EQ(info.centralEuropean, 1);
    EXPECT_EQ(info.latinExtendedAdditional, 1);
    EXPECT_EQ(info.indic[0], 1);
    EXPECT_EQ(info.indic[1], 1);
    EXPECT_EQ(info.indic[9], 1);
    EXPECT_EQ(info.georgian, 1);
    EXPECT_EQ(info.other, 1);   // the surrogate half; U+FF01 counts only in the total
    info.countCharsByScript(nullptr, 3);
    EXPECT_EQ(info.total, 3);
    EXPECT_EQ(info.ascii, 0);
}

}  // namespace
