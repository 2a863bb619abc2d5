// Conversions checked against Python's codecs and ICU's uconv, the readers other mail
// programs use: what they decode from our bytes is what a recipient sees.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "text/EncodingConvert.h"
#include "text/UrlEncoding.h"
#include "mail/text/TextTestSupport.h"
#include "ToolRunner.h"

namespace {

std::string convert(int from, int to, const std::string& in, bool* ok = nullptr) {
    LogNull log;
    DataBuffer out;
    const bool result = EncodingConvert().EncConvert(
        from, to, reinterpret_cast<const uint8_t*>(in.data()), uint32_t(in.size()), out, log);
    if (ok) *ok = result;
    return std::string(reinterpret_cast<const char*>(out.getData()), out.getSize());
}

std::string hex4(const std::string& utf16) {
    std::string out;
    char item[8];
    for (size_t i = 0; i + 1 < utf16.size(); i += 2) {
        std::snprintf(item, sizeof item, "%04X", uint8_t(utf16[i]) | uint8_t(utf16[i + 1]) << 8);
        out += item;
    }
    return out;
}

struct PythonPage {
    int codePage;
    const char* codec;
    bool everyByte;   // pages without the ASCII shortcut are compared from 0x01 on
};

const PythonPage kPythonPages[] = {
    {37, "cp037", true},      {437, "cp437", false},    {500, "cp500", true},
    {720, "cp720", false},    {737, "cp737", false},    {775, "cp775", false},
    {850, "cp850", false},    {852, "cp852", false},    {855, "cp855", false},
    {857, "cp857", false},    {860, "cp860", false},    {861, "cp861", false},
    {862, "cp862", false},    {863, "cp863", false},    {864, "cp864", false},
    {865, "cp865", false},    {866, "cp866", false},    {869, "cp869", false},
    {874, "cp874", false},    {875, "cp875", true},     {1026, "cp1026", true},
    {1140, "cp1140", true},   {1250, "cp1250", false},  {1251, "cp1251", false},
    {1252, "cp1252", false},  {1253, "cp1253", false},  {1254, "cp1254", false},
    {1255, "cp1255", false},  {1256, "cp1256", false},  {1257, "cp1257", false},
    {1258, "cp1258", false},  {10029, "mac_latin2", false}, {20866, "koi8_r", false},
    {28592, "iso8859_2", false}, {28593, "iso8859_3", false}, {28594, "iso8859_4", false},
    {28595, "iso8859_5", false}, {28596, "iso8859_6", false}, {28597, "iso8859_7", false},
    {28598, "iso8859_8", false}, {28599, "iso8859_9", false}, {28603, "iso8859_13", false},
    {28605, "iso8859_15", false},
};

// Python prints, per page, the unit of every byte from 0x01 on ("----" when undefined).
constexpr const char* kDecodeBytes = R"(
import sys
for line in sys.stdin:
    codec = line.strip()
    units = []
    for b in range(1, 256):
        try:
            units.append('%04X' % ord(bytes([b]).decode(codec)))
        except UnicodeDecodeError:
            units.append('----')
    print(''.join(units))
)";

TEST(SingleBytePages, AgreeWithPythonCodecs) {
    std::string codecs;
    for (const PythonPage& page : kPythonPages) codecs += std::string(page.codec) + "\n";
    std::istringstream lines(runPython(kDecodeBytes, "", codecs));
    for (const PythonPage& page : kPythonPages) {
        std::string expected;
        ASSERT_TRUE(std::getline(lines, expected)) << page.codec;
        const int first = page.everyByte ? 1 : 0x80;
        for (int b = first; b <= 0xFF; ++b) {
            const std::string python = expected.substr(size_t(b - 1) * 4, 4);
            bool ok = false;
            const std::string unit = convert(page.codePage, 1200, std::string(1, char(b)), &ok);
            if (python == "----") {
                EXPECT_FALSE(ok) << page.codePage << " byte " << b;
                continue;
            }
            EXPECT_EQ(hex4(unit), python) << page.codePage << " byte " << b;
            // Where several bytes read as one unit, the unit is written as the first of them.
            int written = first;
            while (expected.substr(size_t(written - 1) * 4, 4) != python) ++written;
            EXPECT_EQ(convert(1200, page.codePage, unit), std::string(1, char(written)))
                << page.codePage << " byte " << b;
        }
    }
}

struct IcuPage {
    int codePage;
    const char* converter;
    int doubleBytes;
};

// Every two-byte code that we decode, decoded by uconv, and our encoding of the result.
TEST(DoubleBytePages, AgreeWithUconvOnTheirRoundTripRepertoire) {
    const IcuPage pages[] = {{932, "windows-31j", 9206},
                             {936, "windows-936-2000", 23940},
                             {949, "windows-949-2000", 17236},
                             {950, "windows-950-2000", 19710}};
    for (const IcuPage& page : pages) {
        std::string codes, units;
        int count = 0;
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                const std::string code{char(lead), char(trail)};
                bool ok = false;
                const std::string unit = convert(page.codePage, 1200, code, &ok);
                if (!ok || unit.size() != 2) continue;
                codes += code;
                units += unit;
                ++count;
            }
        }
        EXPECT_EQ(count, page.doubleBytes) << page.codePage;
        const std::string uconv = runTool(std::string("uconv -f ") + page.converter + " -t UTF-16LE", codes);
        EXPECT_EQ(uconv.size(), units.size()) << page.codePage;
        EXPECT_TRUE(uconv == units) << page.codePage;
        EXPECT_TRUE(convert(1200, page.codePage, units) == codes) << page.codePage;
    }
}

// Python decodes the given bytes by the codec into UTF-8, or encodes the given UTF-8
// text by the codec; either way it prints the result in hexadecimal.
constexpr const char* kCodec = R"(
import sys
mode, codec = sys.argv[1], sys.argv[2]
data = sys.stdin.buffer.read()
if mode == 'decode':
    sys.stdout.write(data.decode(codec).encode('utf-8').hex())
else:
    sys.stdout.write(data.decode('utf-8').encode(codec).hex())
)";

std::string fromHexString(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::string python(const char* mode, const char* codec, const std::string& input) {
    return fromHexString(runPython(kCodec, std::string(mode) + " " + codec, input));
}

struct CodecCase {
    int codePage;
    const char* codec;
    const char* text;   // UTF-8
};

const CodecCase kCodecCases[] = {
    {65000, "utf-7", "Hi Mom -\xE2\x98\xBA-! a+b ~\\ caf\xC3\xA9 \xF0\x9F\x98\x80\r\nline two: 1+1=2 (ok)?"},
    {65000, "utf-7", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E+-+--"},
    {50225, "iso2022_kr", "\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94 world\r\n"
                          "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xED\x85\x8D\xEC\x8A\xA4\xED\x8A\xB8 42"},
    // Kana, kanji and ASCII that both sides map alike (not the wave dash or minus cells).
    {50220, "iso2022_jp", "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF "
                          "\xE4\xB8\x96\xE7\x95\x8C\r\n\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 ABC "
                          "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x80\x82"},
};

TEST(MailEncodings, PythonReadsOursAndWeReadPythons) {
    for (const CodecCase& c : kCodecCases) {
        bool ok = false;
        const std::string ours = convert(65001, c.codePage, c.text, &ok);
        EXPECT_TRUE(ok) << c.codec;
        EXPECT_EQ(python("decode", c.codec, ours), c.text) << c.codec;
        const std::string theirs = python("encode", c.codec, c.text);
        ASSERT_FALSE(theirs.empty()) << c.codec;
        EXPECT_EQ(convert(c.codePage, 65001, theirs, &ok), c.text) << c.codec;
        EXPECT_TRUE(ok) << c.codec;
    }
}

// urllib.parse.quote always keeps letters, digits and "_.-~"; safe adds the rest.
constexpr const char* kQuote = R"(
import sys, urllib.parse
sys.stdout.write(urllib.parse.quote(bytes(range(256)), safe=sys.argv[1]))
)";

TEST(UrlEncode, MatchesPythonsQuoteWithTheSameSafeSet) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += char(b);
    const struct { void (*encode)(const uint8_t*, uint32_t, StringBuffer&); const char* safe; } cases[] = {
        {urlEncodeRfc3986, ","}, {urlEncodeRfc2396, "!*'()"}};
    for (const auto& c : cases) {
        const std::string expected = runPython(kQuote, std::string("\"") + c.safe + "\"", "");
        StringBuffer ours;
        c.encode(reinterpret_cast<const uint8_t*>(all.data()), 256, ours);
        EXPECT_EQ(std::string(ours.getString()), expected) << c.safe;
    }
}

}  // namespace

namespace {

// Python encodes each line of UTF-8 text by the codec on its own and prints the bytes in
// hexadecimal, or "-" when the codec has no form for it.
constexpr const char* kEncodeEach = R"(
import sys
codec = sys.argv[1]
for line in sys.stdin.buffer.read().decode('utf-8').split('\n')[:-1]:
    try:
        print(line.encode(codec).hex())
    except UnicodeEncodeError:
        print('-')
)";

// Every two-byte code of the page in the given lead and trail ranges that we decode, as
// the UTF-8 of the character it stands for.
std::vector<std::string> doubleByteCharacters(int codePage, int leadFirst, int leadLast, int trailFirst) {
    std::vector<std::string> characters;
    for (int lead = leadFirst; lead <= leadLast; ++lead) {
        if (codePage == 932 && lead > 0x9F && lead < 0xE0) continue;
        for (int trail = trailFirst; trail <= 0xFE; ++trail) {
            bool ok = false;
            const std::string utf8 = convert(codePage, 65001, std::string{char(lead), char(trail)}, &ok);
            if (ok && !utf8.empty()) characters.push_back(utf8);
        }
    }
    return characters;
}

struct SharedRepertoire {
    std::string text;   // the characters both sides encode alike, 40 to a line
    int count = 0;
};

// Compares our encoding of each character with Python's; expected() turns ours into what
// Python writes for the same cell. Characters that Python cannot encode are left out.
SharedRepertoire compareEachCharacter(const std::vector<std::string>& characters, int codePage, const char* codec,
                                      std::string (*expected)(const std::string&)) {
    std::string lines;
    for (const std::string& c : characters) lines += c + "\n";
    std::istringstream theirs(runPython(kEncodeEach, codec, lines));
    SharedRepertoire shared;
    for (const std::string& c : characters) {
        std::string python;
        if (!std::getline(theirs, python)) {
            ADD_FAILURE() << codec << ": Python stopped early";
            break;
        }
        if (python == "-") continue;
        bool ok = false;
        const std::string ours = convert(65001, codePage, c, &ok);
        EXPECT_TRUE(ok) << codec << " " << c;
        EXPECT_EQ(toHex(expected(ours)), toHex(fromHexString(python))) << codec << " " << c;
        shared.text += c;
        if (++shared.count % 40 == 0) shared.text += "\r\n";
    }
    return shared;
}

// The whole shared repertoire as one text: Python reads ours and we read Python's.
void exchangeWholeText(const SharedRepertoire& shared, int codePage, const char* codec) {
    bool ok = false;
    const std::string ours = convert(65001, codePage, shared.text, &ok);
    EXPECT_TRUE(ok) << codec;
    EXPECT_TRUE(python("decode", codec, ours) == shared.text) << codec;
    const std::string theirs = python("encode", codec, shared.text);
    EXPECT_TRUE(convert(codePage, 65001, theirs, &ok) == shared.text) << codec;
    EXPECT_TRUE(ok) << codec;
}

// Python's iso2022_jp reads a few JIS X 0208 cells as other characters than 932 does and
// knows neither the IBM rows nor half-width katakana: those fall out of the shared set.
TEST(MailEncodings, Iso2022JpAgreesWithPythonOnTheSharedRepertoire) {
    const SharedRepertoire shared = compareEachCharacter(
        doubleByteCharacters(932, 0x81, 0xEF, 0x40), 50220, "iso2022_jp",
        [](const std::string& ours) { return ours; });
    EXPECT_GT(shared.count, 6800);   // nearly all of JIS X 0208's 6,879 characters
    exchangeWholeText(shared, 50220, "iso2022_jp");
}

// Python closes every shifted run with SI; we leave the last one open, as the rules say.
TEST(MailEncodings, Iso2022KrAgreesWithPythonOnKsX1001) {
    const SharedRepertoire shared = compareEachCharacter(
        doubleByteCharacters(949, 0xA1, 0xFE, 0xA1), 50225, "iso2022_kr",
        [](const std::string& ours) { return ours + "\x0F"; });
    EXPECT_GT(shared.count, 8000);   // KS X 1001 holds 8,224 characters
    exchangeWholeText(shared, 50225, "iso2022_kr");
}

}  // namespace
