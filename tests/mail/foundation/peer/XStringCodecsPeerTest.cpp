// Python's codecs are the reference for the bytes of each form: UTF-16 and UTF-32 with
// their byte-order marks, surrogate pairs, and the Windows-1252 ANSI page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Psdk.h"
#include "foundation/XString.h"

namespace {

// Texts as UTF-8 hex, so the command line stays plain.
const char* const kTextsHex[] = {
    "616263",                      // abc
    "636166c3a9",                  // café
    "f09f9880",                    // an emoji: a surrogate pair in UTF-16
    "e697a5e69cace8aa9e",          // Japanese
    "e282ac20c5a0c5bd",            // euro sign, Š, Ž: in 1252's 0x80 row
    "f0908d88f09d849e61",          // two characters beyond U+FFFF and a letter
};

std::string bytesFromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::string toHex(const void* p, size_t n) {
    std::string hex;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", static_cast<const unsigned char*>(p)[i]);
        hex += two;
    }
    return hex;
}

// Per text: UTF-16LE, UTF-32LE, "utf-16" with its mark, cp1252 (or "-" when it has none).
std::vector<std::string> pythonForms() {
    std::string command =
        "/usr/bin/python3 -c '\n"
        "import sys\n"
        "for h in sys.argv[1:]:\n"
        "    s = bytes.fromhex(h).decode(\"utf-8\")\n"
        "    try: ansi = s.encode(\"cp1252\").hex()\n"
        "    except UnicodeEncodeError: ansi = \"-\"\n"
        "    print(s.encode(\"utf-16-le\").hex(), s.encode(\"utf-32-le\").hex(), s.encode(\"utf-16\").hex(), ansi)\n"
        "'";
    for (const char* hex : kTextsHex) command += std::string(" ") + hex;
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    char line[1024];
    while (pipe && std::fgets(line, sizeof line, pipe)) lines.emplace_back(line, std::strcspn(line, "\n"));
    if (pipe) {
        EXPECT_EQ(pclose(pipe), 0);
    }
    return lines;
}

}  // namespace

TEST(XStringCodecsPeer, FormsMatchPythonCodecs) {
    Psdk::setAnsiCodePage(1252);
    const std::vector<std::string> expected = pythonForms();
    ASSERT_EQ(expected.size(), std::size(kTextsHex));
    for (size_t i = 0; i < std::size(kTextsHex); ++i) {
        const std::string utf8 = bytesFromHex(kTextsHex[i]);
        XString x;
        x.setFromUtf8(utf8.c_str());
        DataBuffer le;
        x.getUtf16LeBytes(false, le);
        const std::string utf16 = toHex(le.getData(), le.getSize());
        const char32_t* wide32 = x.getUtf32();
        size_t units = 0;
        while (wide32[units]) ++units;
        const std::string utf32 = toHex(wide32, units * 4);
        XString ansi;
        ansi.setFromUtf8(utf8.c_str());
        const bool hasAnsi = ansi.canConvertToAnsi();
        const std::string ansiHex = hasAnsi ? toHex(ansi.getAnsi(), ansi.getSizeAnsi()) : "-";
        EXPECT_EQ(utf16 + " " + utf32 + " fffe" + utf16 + " " + ansiHex, expected[i]) << kTextsHex[i];

        // Back again: from Python's marked UTF-16 and from UTF-32, through every form.
        const size_t markedStart = expected[i].find(' ', expected[i].find(' ') + 1) + 1;
        const std::string marked =
            bytesFromHex(expected[i].substr(markedStart, expected[i].find(' ', markedStart) - markedStart));
        XString fromMarked;
        fromMarked.appendUtf16LeN(marked.data(), uint32_t(marked.size() / 2));
        EXPECT_STREQ(fromMarked.getUtf8(), utf8.c_str()) << "the mark is dropped";
        XString from32;
        from32.setFromUtf32(wide32);
        from32.getUtf16();
        EXPECT_STREQ(from32.getUtf8(), utf8.c_str());
        if (hasAnsi) {
            XString fromAnsi;
            fromAnsi.setFromAnsi(ansi.getAnsi());
            EXPECT_STREQ(fromAnsi.getUtf8(), utf8.c_str());
        }
    }
}
