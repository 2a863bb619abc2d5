// Python's codecs judge the charset suggested for a body: a recipient can read the body
// only when every character of it exists in the charset its header names.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "text/Charset.h"
#include "text/EncodingConvert.h"
#include "text/UnicodeInfo.h"
#include "ToolRunner.h"

namespace {

// Each input line is "codec<TAB>UTF-8 text"; each output line says whether the text
// encodes in that codec without an error.
constexpr const char* kEncodes = R"(
import sys
for line in sys.stdin.buffer.read().decode('utf-8').split('\n'):
    if not line:
        continue
    codec, text = line.split('\t', 1)
    try:
        text.encode(codec, 'strict')
        print(1)
    except UnicodeError:
        print(0)
)";

// usualPage is expected only when Python can encode the whole text in codec; otherwise UTF-8,
// 65001, is expected.
struct SuggestionCase {
    const char* text;        // UTF-8
    const char* preferred;   // the caller's preferred charset, or null
    int usualPage;           // the page the script alone would give
    const char* codec;       // Python's name for that page
};

// The texts cover several scripts, some with a preferred charset. Some hold characters chosen so
// that the page of their script may lack one. Python's verdict, not the table, decides which of
// the two results is right.
const SuggestionCase kCases[] = {
    {"caf\xC3\xA9", nullptr, 28591, "latin-1"},
    {"\xC5\x81\xC3\xB3\x64\xC5\xBA \xC3\xA9", nullptr, 28592, "iso8859_2"},
    {"c\xC5\x93ur \xC5\x82", nullptr, 28592, "iso8859_2"},
    {"\xC3\xA0 \xC5\x82", nullptr, 28592, "iso8859_2"},
    {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", nullptr, 28595, "iso8859_5"},
    {"\xD2\x91\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xBA", nullptr, 28595, "iso8859_5"},
    {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "koi8-r", 20866, "koi8_r"},
    {"\xD2\x91\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xBA", "koi8-r", 20866, "koi8_r"},
    {"\xCE\xB1\xCE\xB2\xCE\xB3", nullptr, 28597, "iso8859_7"},
    {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", nullptr, 28598, "iso8859_8"},
    {"\xD7\xA9\xD6\xB8\xD7\x9C\xD7\x95\xD6\xB9\xD7\x9D", nullptr, 28598, "iso8859_8"},
    {"\xD7\xA9\xD6\xB8\xD7\x9C\xD7\x95\xD6\xB9\xD7\x9D", "windows-1255", 1255, "cp1255"},
    {"\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", nullptr, 28596, "iso8859_6"},
    {"\xD9\xBE\xD8\xA7\xD8\xB1\xD8\xB3\xDB\x8C", nullptr, 28596, "iso8859_6"},
    {"\xD9\xBE\xD8\xA7\xD8\xB1\xD8\xB3\xDB\x8C", "windows-1256", 1256, "cp1256"},
    {"\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5", nullptr, 874, "cp874"},
    {"\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE4\xB8\x96\xE7\x95\x8C", nullptr, 932, "cp932"},
    {"\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE4\xB8\x96\xE7\x95\x8C", "iso-2022-jp", 50220,
     "iso2022_jp"},
    {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", nullptr, 949, "cp949"},
    {"\xEA\xB0\x80\xE4\xBA\x9C", nullptr, 949, "cp949"},
    {"\xE4\xB8\xAD\xE6\x96\x87", nullptr, 936, "gbk"},
    {"\xE4\xB8\xAD\xE6\x96\x87", "big5", 950, "cp950"},
    {"\xE4\xBA\x9C", "big5", 950, "cp950"},
};

// Turns the UTF-8 text into UTF-16 (1200), counts scripts over its 16-bit units, the byte size
// halved, and asks for a suggestion. The charset is not set beforehand, unlike in UnicodeInfoTest.
int suggestedPage(const std::string& utf8, const char* preferred) {
    DataBuffer utf16;
    LogNull log;
    EncodingConvert().EncConvert(65001, 1200, reinterpret_cast<const uint8_t*>(utf8.data()), uint32_t(utf8.size()),
                                 utf16, log);
    UnicodeInfo info;
    info.countCharsByScript(reinterpret_cast<const char16_t*>(utf16.getData()), utf16.getSize() / 2);
    _tvCharset charset;
    info.SuggestCharset(charset, preferred, log, false);
    return charset.getCodePage();
}

TEST(SuggestedCharset, CarriesTheWholeTextOrIsUtf8) {
    // Sets the process-wide ANSI code page before any suggestion, as UnicodeInfoTest does.
    Psdk::setAnsiCodePage(1252);
    std::string lines;
    // All cases go to a single Python run, one line each. The texts hold no tab or line break, so
    // the script's splits keep them apart and the verdicts come back in table order.
    for (const SuggestionCase& c : kCases) lines += std::string(c.codec) + "\t" + c.text + "\n";
    std::istringstream verdicts(runPython(kEncodes, "", lines));
    for (const SuggestionCase& c : kCases) {
        std::string verdict;
        // A missing verdict means the Python run stopped early. ASSERT ends the test rather than
        // comparing later cases against verdicts that belong to other texts.
        ASSERT_TRUE(std::getline(verdicts, verdict)) << "python3 gave no verdict for " << c.text;
        // For example, a text that Python cannot put into iso8859_2 must get 65001, not 28592.
        const int expected = verdict == "1" ? c.usualPage : 65001;
        EXPECT_EQ(suggestedPage(c.text, c.preferred), expected) << c.text << " in " << c.codec;
    }
}

}  // namespace
