// Python's binascii and uu modules are the other side of a uuencoded attachment. Python
// writes a zero value as "`" everywhere (or as a space everywhere) where we write a space
// first in a group, so decoded bytes are compared, never the text.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "text/Uu.h"
#include "ToolRunner.h"

namespace {

std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) hex += {digits[c >> 4], digits[c & 15]};
    return hex;
}

// Inputs of every length from 0 to 200, and one holding every byte value.
std::vector<std::string> inputs() {
    std::vector<std::string> all;
    for (int length = 0; length <= 200; ++length) {
        std::string bytes;
        for (int i = 0; i < length; ++i) bytes += char((i * 151 + length * 7) & 0xFF);
        all.push_back(bytes);
    }
    std::string everyByte;
    for (int b = 0; b < 256; ++b) everyByte += char(b);
    all.push_back(everyByte);
    return all;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
}

// Per input line (our encoding in hex): what uu.decode gives, then what binascii.a2b_uu
// gives line by line, both in hex.
constexpr const char* kDecodeOurs = R"(
import sys, io, binascii, warnings
warnings.simplefilter('ignore')
import uu
for line in sys.stdin:
    text = bytes.fromhex(line.strip())
    if not text:
        print(' ')
        continue
    out = io.BytesIO()
    uu.decode(io.BytesIO(text), out, quiet=True)
    data = b''
    for row in text.split(b'\r\n')[1:]:
        if row == b'end':
            break
        data += binascii.a2b_uu(row)
    print(out.getvalue().hex().upper(), data.hex().upper())
)";

TEST(UuPeer, PythonDecodesWhatWeEncode) {
    const std::vector<std::string> all = inputs();
    std::string input;
    for (const std::string& bytes : all) {
        DataBuffer in;
        in.append(bytes.data(), uint32_t(bytes.size()));
        StringBuffer out;
        ASSERT_TRUE(Uu().encode(in, "644", "data.bin", out));
        input += hexOf(std::string(out.getString(), out.getSize())) + "\n";
    }
    int status = -1;
    const std::vector<std::string> decoded = lines(runPython(kDecodeOurs, "", input, &status));
    ASSERT_EQ(status, 0);
    ASSERT_EQ(decoded.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string expected = hexOf(all[i]);
        EXPECT_EQ(decoded[i], all[i].empty() ? " " : expected + " " + expected) << "length " << all[i].size();
    }
}

// Per input line (bytes in hex): Python's encoding with spaces, then with grave accents,
// each as hex of a whole file with begin and end lines.
constexpr const char* kEncode = R"(
import sys, binascii
for line in sys.stdin:
    data = bytes.fromhex(line.strip())
    forms = []
    for backtick in (False, True):
        text = b'begin 644 py.bin\n'
        for i in range(0, len(data), 45):
            text += binascii.b2a_uu(data[i:i + 45], backtick=backtick)
        text += (b'`' if backtick else b' ') + b'\nend\n'
        forms.append(text.hex())
    print(' '.join(forms))
)";

TEST(UuPeer, WeDecodeWhatPythonEncodes) {
    const std::vector<std::string> all = inputs();
    std::string input;
    for (const std::string& bytes : all) input += hexOf(bytes) + "\n";
    int status = -1;
    const std::vector<std::string> encoded = lines(runPython(kEncode, "", input, &status));
    ASSERT_EQ(status, 0);
    ASSERT_EQ(encoded.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
                std::istringstream forms(encoded[i]);
        for (std::string hex; forms >> hex;) {
            std::string text;
            for (size_t k = 0; k + 1 < hex.size(); k += 2) text += char(std::stoi(hex.substr(k, 2), nullptr, 16));
            DataBuffer out;
            Uu uu;
            ASSERT_TRUE(uu.decodeText(text.c_str(), true, out));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData()), out.getSize()), all[i])
                << "length " << all[i].size();
            EXPECT_STREQ(uu.fileName().getString(), "py.bin");
        }
    }
}

}  // namespace
