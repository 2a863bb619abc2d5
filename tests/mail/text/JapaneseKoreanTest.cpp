#include <gtest/gtest.h>

#include "foundation/DataBuffer.h"
#include "text/Japanese.h"
#include "text/Korean.h"
#include "TextTestSupport.h"

namespace {

enum class Pass { SjisToJis, JisToSjis, Iso2022KrToEuc, EucToIso2022Kr };

std::string run(Pass pass, const std::string& in) {
    DataBuffer out;
    const int n = int(in.size());
    switch (pass) {
    case Pass::SjisToJis: Japanese().shiftJisToIso2022Jp(bytesOf(in), n, out); break;
    case Pass::JisToSjis: Japanese().iso2022JpToShiftJis(bytesOf(in), n, out); break;
    case Pass::Iso2022KrToEuc: Korean().iso2022KrToEucKr(bytesOf(in), n, out); break;
    case Pass::EucToIso2022Kr: Korean().eucKrToIso2022Kr(bytesOf(in), n, out); break;
    }
    return toHex(out);
}

struct PassCase {
    Pass pass;
    const char* in;
    const char* out;
};

const PassCase kPassCases[] = {
    // Half-width katakana become full-width, marks combining where they can.
    {Pass::SjisToJis, "B6 DE", "1B 24 42 25 2C 1B 28 42"},
    {Pass::SjisToJis, "CA DF", "1B 24 42 25 51 1B 28 42"},
    {Pass::SjisToJis, "B3 DE", "1B 24 42 25 74 1B 28 42"},
    {Pass::SjisToJis, "B1 DE", "1B 24 42 25 22 21 2B 1B 28 42"},
    {Pass::SjisToJis, "41 B1", "41 1B 24 42 25 22 1B 28 42"},
    // IBM extensions through their JIS rows, and back.
    {Pass::SjisToJis, "FA 80", "1B 24 42 79 44 1B 28 42"},
    {Pass::SjisToJis, "FC 40", "1B 24 42 7C 63 1B 28 42"},
    {Pass::SjisToJis, "FA 40", "1B 24 42 7C 71 1B 28 42"},
    {Pass::JisToSjis, "1B 24 42 79 44 7C 63", "FA 80 FC 40"},
    {Pass::JisToSjis, "1B 24 42 7C 7B 7C 6F", "81 CA 81 45"},
    // ASCII stays as it is; kanji mode closes before a line end and at the end.
    {Pass::SjisToJis, "41 42 0D 0A", "41 42 0D 0A"},
    {Pass::SjisToJis, "88 9F 0D 0A", "1B 24 42 30 21 1B 28 42 0D 0A"},
    {Pass::SjisToJis, "88 9F 88", "1B 24 42 30 21 1B 28 42"},          // a cut-off lead byte
    {Pass::SjisToJis, "80 A0 FD F0 40 41", "41"},                      // no ISO-2022-JP form
    {Pass::SjisToJis, "88 3F", "88 3F"},                               // no trail byte: as it stands
    {Pass::JisToSjis, "1B 24 42 30 21 1B 28 42", "88 9F"},
    {Pass::JisToSjis, "1B 24 40 30 21 1B 28 4A 41", "88 9F 41"},
    {Pass::JisToSjis, "1B 24 28 44", "44"},                            // ESC $ ( is not recognised
    {Pass::JisToSjis, "1B 1B 1B 24 42 30 21", "88 9F"},                // a run of ESC counts as one
    {Pass::JisToSjis, "1B 28 49 31", "B1"},
    {Pass::JisToSjis, "0E 31 0F 31", "B1 31"},
    {Pass::JisToSjis, "0E 1B 28 42 31 0F 31", "31 31"},                // ESC ( B does not end SO: SI is read
    {Pass::JisToSjis, "1B 24 42 30 21 0D 41", "88 9F 0D 41"},
    {Pass::JisToSjis, "1B 24 42 30", ""},                              // a cut-off pair
    {Pass::JisToSjis, "41 1B 24", "41"},                               // a cut-off escape
    {Pass::Iso2022KrToEuc, "1B 24 29 43 0E 30 21 0F 41", "B0 A1 41"},
    {Pass::Iso2022KrToEuc, "1B 41 0E 30 21 30", "41 B0 A1"},           // a lone ESC is dropped
    {Pass::EucToIso2022Kr, "41 B0 A1 42", "1B 24 29 43 41 0E 30 21 0F 42"},
    {Pass::EucToIso2022Kr, "B0 A1", "1B 24 29 43 0E 30 21"},
    {Pass::EucToIso2022Kr, "41 B0", "1B 24 29 43 41"},
    {Pass::EucToIso2022Kr, "", ""},
    {Pass::Iso2022KrToEuc, "", ""},
};

TEST(Iso2022, ConvertsTheCaseTable) {
    for (const PassCase& c : kPassCases) EXPECT_EQ(run(c.pass, fromHex(c.in)), c.out) << c.in;
}

TEST(Iso2022, EveryIbmExtensionCodeTravelsThroughJisAndBack) {
    const uint16_t* rows = getJisIbmRowsTable();
    ASSERT_NE(rows, nullptr);
    for (int i = 0; i < 376; ++i) {
        if (i == 360 || i == 361 || i == 372) continue;   // cells shared with JIS X 0208
        const std::string sjis{char(rows[i] >> 8), char(rows[i] & 0xFF)};
        const std::string jis = fromHex(run(Pass::SjisToJis, sjis).c_str());
        const std::string cell{char(0x79 + i / 94), char(0x21 + i % 94)};
        EXPECT_EQ(jis.substr(3, 2), cell) << i;
        EXPECT_EQ(run(Pass::JisToSjis, jis), toHex(sjis)) << i;
    }
}

TEST(Iso2022, TheStagingAreaFlushesLongTexts) {
    std::string sjis, jis;
    for (int i = 0; i < 500; ++i) sjis += "\x88\x9F";
    const std::string encoded = fromHex(run(Pass::SjisToJis, sjis).c_str());
    EXPECT_EQ(encoded.size(), 3 + 1000 + 3u);
    EXPECT_EQ(run(Pass::JisToSjis, encoded), toHex(sjis));
}

}  // namespace
