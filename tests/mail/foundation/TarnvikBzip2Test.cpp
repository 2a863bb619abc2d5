/*
 * Checks TarnvikBzip2::decompressWithHeader against blocks built with libbzip2. Each block is an
 * eight-byte header (a magic word, then a declared length) followed by a bzip2 stream. Each table
 * row goes into a fresh input buffer, with the output primed with "previous", and the test
 * compares the returned flag and the output bytes. Rows marked "untouched" require the prior
 * output to survive, while other failing rows check only the flag.
 */
#include <gtest/gtest.h>

#include <bzlib.h>

#include <cstring>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/TarnvikBzip2.h"

namespace {

// A packed block as the table generator writes it: magic, length, bzip2 stream.
std::string packed(const std::string& data, uint32_t declaredLength) {
    // The stream area is 1024 bytes larger than the input; BZ2_bzBuffToBuffCompress reads size as
    // that capacity and writes back the number of bytes it used.
    std::string stream(data.size() + 1024, '\0');
    unsigned int size = unsigned(stream.size());
    // The arguments after the input are the block size 3, verbosity 0 and work factor 0, the
    // library's default.
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(stream.data(), &size, const_cast<char*>(data.data()),
                                       unsigned(data.size()), 3, 0, 0), BZ_OK);
    stream.resize(size);
    // The header is written in host byte order, and the hand-written headers in the table below
    // are these bytes in little-endian order.
    const uint32_t header[2] = {0xB394A7E1, declaredLength};
    return std::string(reinterpret_cast<const char*>(header), 8) + stream;
}

struct UnpackCase {
    const char* what;
    std::string block;
    bool ok;
    std::string output;   // "untouched" keeps the previous content
};

TEST(TarnvikBzip2, UnpacksPackedBlocks) {
    const std::string text(5000, 'x');
    std::string corrupt = packed(text, 5000);
    // Byte 20 is twelve bytes into the bzip2 stream, past the eight header bytes, so only the
    // stream is damaged.
    corrupt[20] ^= 0x55;
    const UnpackCase cases[] = {
        {"a whole block", packed(text, 5000), true, text},
        {"shorter than a header", std::string("\xE1\xA7\x94", 3), true, ""},
        {"a wrong magic", std::string("\xE1\xA7\x94\xB4\x10\0\0\0xxxx", 12), false, "untouched"},
        {"a wrong magic in a bare header", std::string("\xE1\xA7\x94\xB4\0\0\0\0", 8), false, "untouched"},
        {"a length of 0", std::string("\xE1\xA7\x94\xB3\0\0\0\0xxxx", 12), true, ""},
        {"a header without stream", std::string("\xE1\xA7\x94\xB3\x10\0\0\0", 8), true, ""},
        {"a corrupt stream", corrupt, false, ""},
        {"more than the header says", packed(text, 100), false, ""},
        {"a cut-off stream", packed(text, 5000).substr(0, 30), false, ""},
    };
    for (const UnpackCase& c : cases) {
        DataBuffer in, out;
        in.append(c.block.data(), uint32_t(c.block.size()));
        out.append("previous", 8);
        LogNull log;
        EXPECT_EQ(TarnvikBzip2().decompressWithHeader(in, out, log), c.ok) << c.what;
        const std::string got(reinterpret_cast<const char*>(out.getData()), out.getSize());
        // Failing rows that are not "untouched" assert nothing about the output, so whatever was
        // written before the failure stays unchecked.
        if (c.output == "untouched") {
            EXPECT_EQ(got, "previous") << c.what;
        } else if (c.ok) {
            EXPECT_TRUE(got == c.output) << c.what;
        }
    }
}

}  // namespace
