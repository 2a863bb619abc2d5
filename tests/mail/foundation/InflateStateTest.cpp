// zlib's deflate writes the streams; the decoder must give back exactly the input, and
// the trailer it keeps must be zlib's Adler-32 of that input.
#include "foundation/InflateState.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/Logger.h"
#include "foundation/OutputDataBuffer.h"
#include "foundation/StringBuffer.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Text with long and short repeats, then bytes no match can shorten: every block kind,
// distances across the whole window, and more than two windows of output.
Bytes sampleData(size_t textLength, size_t noiseLength) {
    // Ten fragments picked at random; long and short ones with repeats give deflate both matches
    // and literals.
    static const char* const kWords[] = {"agenda ", "contacto ", "Plandora ", "reunión\r\n", "the ", "of ",
                                         "0123456789", "                ", "Cumpleaños de %s ", "x"};
    // A fixed seed makes every run compress the same bytes.
    std::mt19937 random(7);
    Bytes data;
    while (data.size() < textLength) {
        const char* word = kWords[random() % 10];
        data.insert(data.end(), word, word + std::char_traits<char>::length(word));
    }
    // Trims the last fragment so the text is exactly textLength bytes.
    data.resize(textLength);
    // Random bytes resist matching, which forces literals or stored blocks.
    for (size_t i = 0; i < noiseLength; ++i) data.push_back(static_cast<unsigned char>(random()));
    return data;
}

Bytes zlibDeflate(const Bytes& data, int level, int strategy, bool raw) {
    z_stream stream{};
    // A negative window size asks zlib for a raw stream with no header or trailer.
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, raw ? -MAX_WBITS : MAX_WBITS, 8, strategy), Z_OK);
    // deflateBound is the worst case for the whole input, so a single Z_FINISH call must finish
    // the stream.
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 16);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Keeps only the bytes deflate produced.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// zlib's own reading of a stream: ok only when it reaches the stream's end without error.
struct ZlibReading { bool ok = false; Bytes bytes; };

ZlibReading zlibInflate(const Bytes& stream, bool raw) {
    z_stream z{};
    ZlibReading reading;
    if (inflateInit2(&z, raw ? -MAX_WBITS : MAX_WBITS) != Z_OK) return reading;
    // Output drains through a 64 KiB buffer and is appended after each call.
    Bytes out(1 << 16);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        status = inflate(&z, Z_NO_FLUSH);
        reading.bytes.insert(reading.bytes.end(), out.data(), z.next_out);
        if (status == Z_BUF_ERROR && z.avail_in == 0) break;   // cut off: not a whole stream
    }
    reading.ok = status == Z_STREAM_END;
    inflateEnd(&z);
    return reading;
}

struct Decoded {
    // Cleared by the first failed call; the feeding loop stops there.
    bool ok = true;
    bool finished = false;
    uint32_t trailer = 0;
    // Bytes of the last piece that lay past the end of the stream.
    uint32_t leftover = 0;
    Bytes bytes;
    std::string log;
};

// Feeds the stream in pieces of the given size (0: all at once).
Decoded inflateInPieces(const Bytes& stream, bool raw, size_t piece) {
    InflateState state;
    // True expects a zlib stream with header and trailer, and false a raw deflate stream.
    state.setStartState(!raw);
    DataBuffer target;
    OutputDataBuffer out(&target);
    Logger log;
    Decoded result;
    // A piece size of 0 means one piece holding the whole stream.
    const size_t step = piece == 0 ? stream.size() : piece;
    for (size_t at = 0; at < stream.size() && result.ok; at += step) {
        const size_t n = std::min(step, stream.size() - at);
        // The same state carries across calls, so codes and matches split between pieces must
        // resume where they stopped.
        result.ok = state.inflateBlock(stream.data() + at, static_cast<uint32_t>(n), result.leftover, out, nullptr, log);
    }
    result.finished = state.isFinished();
    result.trailer = state.zlibTrailer();
    result.bytes.assign(target.getData(), target.getData() + target.getSize());
    StringBuffer text;
    // The error text is kept so that failing assertions can show the decoder's log.
    log.getErrorText(text);
    result.log = text.getString();
    return result;
}

struct Strategy { int id; const char* name; };
constexpr Strategy kStrategies[] = {{Z_DEFAULT_STRATEGY, "default"}, {Z_FIXED, "fixed"},
                                    {Z_HUFFMAN_ONLY, "huffman-only"}, {Z_RLE, "rle"}};

TEST(InflateState, DecodesZlibAtEveryLevelAndStrategy) {
    const Bytes data = sampleData(150000, 20000);
    // adler32(0, nullptr, 0) gives zlib's starting value, so this is the checksum of the whole
    // input.
    const uint32_t adler = static_cast<uint32_t>(adler32(adler32(0, nullptr, 0), data.data(), uInt(data.size())));
    for (const Strategy& strategy : kStrategies) {
        // Level 0 gives stored blocks and higher levels compressed ones, so each block kind meets
        // each strategy.
        for (int level = 0; level <= 9; ++level) {
            for (bool raw : {false, true}) {
                const Bytes stream = zlibDeflate(data, level, strategy.id, raw);
                const Decoded whole = inflateInPieces(stream, raw, 0);
                const std::string what = std::string(strategy.name) + " level " + std::to_string(level) +
                                         (raw ? " raw" : " zlib");
                ASSERT_TRUE(whole.ok) << what << "\n" << whole.log;
                EXPECT_TRUE(whole.finished) << what;
                EXPECT_TRUE(whole.bytes == data) << what;
                // Raw streams carry no trailer to compare.
                if (!raw) {
                    EXPECT_EQ(whole.trailer, adler) << what;
                }
            }
        }
    }
}

TEST(InflateState, OneByteAtATimeDecodesTheSame) {
    const Bytes data = sampleData(40000, 3000);   // still more than one window
    for (const Strategy& strategy : kStrategies) {
        for (int level = 0; level <= 9; ++level) {
            for (bool raw : {false, true}) {
                const Bytes stream = zlibDeflate(data, level, strategy.id, raw);
                // One-byte pieces stop the decoder at every bit boundary inside headers, codes and
                // stored lengths.
                const Decoded split = inflateInPieces(stream, raw, 1);
                const std::string what = std::string(strategy.name) + " level " + std::to_string(level);
                ASSERT_TRUE(split.ok) << what << "\n" << split.log;
                EXPECT_TRUE(split.finished) << what;
                EXPECT_TRUE(split.bytes == data) << what;
            }
        }
    }
}

TEST(InflateState, ReportsTheBytesAfterTheEndOfTheStream) {
    const Bytes data = sampleData(5000, 100);
    // A long tail lets the fast loop read ahead past the end of the stream.
    for (const std::string& tail : {std::string("SSH!\0", 5), std::string(64, 'T')}) {
        for (bool raw : {false, true}) {
            // An ordinary level 6 stream, followed by unrelated bytes.
            Bytes stream = zlibDeflate(data, 6, Z_DEFAULT_STRATEGY, raw);
            stream.insert(stream.end(), tail.begin(), tail.end());
            const Decoded decoded = inflateInPieces(stream, raw, 0);
            ASSERT_TRUE(decoded.ok);
            EXPECT_TRUE(decoded.finished);
            // Every tail byte, 5 or 64, must be handed back unread, even when the decoder read
            // ahead.
            EXPECT_EQ(decoded.leftover, tail.size()) << (raw ? "raw" : "zlib");
            EXPECT_TRUE(decoded.bytes == data);
        }
    }
}

// Deflate bits, least significant first; Huffman codes go most significant bit first.
class BitWriter {
public:
    // Writes the low n bits of value, lowest first, the order deflate uses for header fields and
    // extra bits.
    BitWriter& bits(uint32_t value, unsigned n) {
        for (unsigned i = 0; i < n; ++i) put((value >> i) & 1);
        return *this;
    }
    // Writes the n bits of code, highest first, the order in which Huffman codes are read.
    BitWriter& code(uint32_t code, unsigned n) {
        for (unsigned i = n; i-- > 0;) put((code >> i) & 1);
        return *this;
    }
    // A symbol of the fixed literal/length code.
    BitWriter& fixedSymbol(unsigned s) {
        // Fixed code ranges: 0-143 use 8 bits from 0x30, 144-255 use 9 bits from 0x190, 256-279
        // use 7 bits from 0, and 280-287 use 8 bits from 0xC0. For example, 'a' (97) is 0x30 + 97
        // = 0x91 in 8 bits, and 285 is 0xC0 + 5 = 0xC5.
        if (s < 144) return code(0x30 + s, 8);
        if (s < 256) return code(0x190 + s - 144, 9);
        if (s < 280) return code(s - 256, 7);
        return code(0xC0 + s - 280, 8);
    }
    BitWriter& alignToByte() {
        while (m_count % 8 != 0) put(0);
        return *this;
    }
    // Stored-block fields start on a byte boundary, so byte() aligns first.
    BitWriter& byte(unsigned char b) { return alignToByte().bits(b, 8); }
    Bytes done() const { return m_bytes; }

private:
    void put(uint32_t bit) {
        // A new byte starts every eight bits, and each bit goes in at position m_count % 8, so the
        // first bit lands lowest.
        if (m_count % 8 == 0) m_bytes.push_back(0);
        m_bytes.back() |= static_cast<unsigned char>(bit << (m_count % 8));
        ++m_count;
    }
    Bytes m_bytes;
    size_t m_count = 0;
};

// A dynamic block header with HCLEN 18, so the code-length alphabet reaches symbol 1,
// whose code-length code lengths are given per symbol (others 0).
BitWriter dynamicHeader(unsigned hlit, unsigned hdist, const std::vector<std::pair<unsigned, unsigned>>& clLengths) {
    // Lengths are written in this order, three bits each; the first 18 entries end at symbol 1.
    static const unsigned kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    BitWriter w;
    // Final-block flag 1, block type 2 (dynamic), HLIT and HDIST as given, then HCLEN 14, which
    // means 18 lengths follow.
    w.bits(1, 1).bits(2, 2).bits(hlit, 5).bits(hdist, 5).bits(14, 4);
    for (unsigned i = 0; i < 18; ++i) {
        unsigned length = 0;
        // Symbols not listed get length 0, which marks them unused.
        for (const auto& [symbol, l] : clLengths) if (symbol == kOrder[i]) length = l;
        w.bits(length, 3);
    }
    return w;
}

// error is the decodeErrNum the decoder must log.
struct CraftedCase { const char* what; Bytes stream; bool raw; int error; };

std::vector<CraftedCase> craftedCases() {
    std::vector<CraftedCase> cases;
    // The first three cases are zlib-header cases, so raw is false; the rest are raw streams built
    // bit by bit.
    cases.push_back({"header not a multiple of 31", {0x78, 0x9D, 0x03, 0x00}, false, 1});
    cases.push_back({"preset dictionary", {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00}, false, 1});
    cases.push_back({"window over 32 KiB", {0x88, 0x98, 0x03, 0x00}, false, 1});
    // Three one-bit code-length codes cannot all exist.
    cases.push_back({"over-subscribed code-length code",
                     dynamicHeader(0, 0, {{0, 1}, {1, 1}, {18, 1}}).bits(0, 16).done(), true, 2});
    // One code-length code of two bits: the codes 01, 10 and 11 lead nowhere.
    cases.push_back({"unreached code-length code", dynamicHeader(0, 0, {{0, 2}}).code(3, 2).bits(0, 16).done(), true, 2});
    // Code-length code: 1 -> "0", 0 -> "10", 18 -> "11". Literal 256 alone has a code
    // ("0"), so the bit 1 reaches no literal/length symbol.
    {
        BitWriter w = dynamicHeader(0, 0, {{1, 1}, {0, 2}, {18, 2}});
        // Symbol 18 with extra value 127 repeats 138 zeros, and with 107 it repeats 118, 256 zeros
        // in all. Length 1 follows for literal 256 and for the one distance code, which makes the
        // 258 lengths that HLIT 0 and HDIST 0 call for.
        w.code(3, 2).bits(127, 7).code(3, 2).bits(107, 7).code(0, 1).code(0, 1);
        cases.push_back({"unreached literal/length code", w.code(1, 1).bits(0, 16).done(), true, 3});
    }
    {
        BitWriter w = dynamicHeader(0, 0, {{1, 1}, {0, 2}, {18, 2}});
        // 254 zeros, then one-bit codes for literals 254, 255, 256 and the single distance.
        w.code(3, 2).bits(127, 7).code(3, 2).bits(105, 7).code(0, 1).code(0, 1).code(0, 1).code(0, 1);
        cases.push_back({"over-subscribed literal/length code", w.bits(0, 16).done(), true, 3});
    }
    // Fixed block: literal 'a', length symbol 257 (3 bytes), then a five-bit distance code past
    // the last valid one.
    cases.push_back({"distance code 30",
                     BitWriter().bits(1, 1).bits(1, 2).fixedSymbol('a').fixedSymbol(257).code(30, 5).fixedSymbol(256).done(),
                     true, 5});
    cases.push_back({"distance code 31",
                     BitWriter().bits(1, 1).bits(1, 2).fixedSymbol('a').fixedSymbol(257).code(31, 5).fixedSymbol(256).done(),
                     true, 5});
    // Length symbols 286 and 287 have fixed codes but no meaning; the first is met with
    // plenty of input left (the fast loop), the second at the end of the input.
    {
        BitWriter w;
        w.bits(1, 1).bits(1, 2).fixedSymbol('o').fixedSymbol(286);
        for (char c : std::string("the rest of the block")) w.fixedSymbol(static_cast<unsigned char>(c));
        cases.push_back({"length symbol 286", w.fixedSymbol(256).done(), true, 3});
    }
    cases.push_back({"length symbol 287",
                     BitWriter().bits(1, 1).bits(1, 2).fixedSymbol('o').fixedSymbol(287).fixedSymbol(256).done(), true, 3});
    // LEN 5 must be followed by its ones' complement, and 0x1234 is not that complement.
    cases.push_back({"stored complement wrong",
                     BitWriter().bits(1, 1).bits(0, 2).byte(5).byte(0).byte(0x34).byte(0x12).done(), true, 7});
    // Block type 3 is reserved.
    cases.push_back({"reserved block type", BitWriter().bits(1, 1).bits(3, 2).bits(0, 16).done(), true, 9});
    // Distance code 0 means distance 1, but nothing has been produced yet.
    cases.push_back({"distance before the first byte",
                     BitWriter().bits(1, 1).bits(1, 2).fixedSymbol(257).code(0, 5).fixedSymbol(256).done(), true, 10});
    // Distance code 2 means distance 3, one more than the two bytes produced so far.
    cases.push_back({"distance beyond the bytes produced",
                     BitWriter().bits(1, 1).bits(1, 2).fixedSymbol('a').fixedSymbol('b').fixedSymbol(257).code(2, 5)
                         .fixedSymbol(256).bits(0, 16).done(),
                     true, 10});
    return cases;
}

TEST(InflateState, CraftedStreamsFailWithTheirErrorNumber) {
    for (const CraftedCase& c : craftedCases()) {
        // Whole and byte by byte: the same error must be found whichever call meets it.
        for (size_t piece : {size_t(0), size_t(1)}) {
            const Decoded decoded = inflateInPieces(c.stream, c.raw, piece);
            EXPECT_FALSE(decoded.ok) << c.what;
            EXPECT_NE(decoded.log.find("decodeErrNum: " + std::to_string(c.error)), std::string::npos)
                << c.what << "\n" << decoded.log;
            EXPECT_NE(decoded.log.find("inflate decode error."), std::string::npos) << c.what;
        }
        // zlib must also reject each crafted stream, so no case passes on a decoder quirk alone.
        EXPECT_FALSE(zlibInflate(c.stream, c.raw).ok) << c.what << ": zlib accepts it";
    }
}

TEST(InflateState, CraftedStreamsThatDecode) {
    struct Case { const char* what; Bytes stream; std::string expected; };
    // Symbol 285 is the longest length, 258, and distance code 0 is distance 1, so one 'x'
    // repeated 258 times gives 259. The second case puts a non-final empty stored block (LEN 0,
    // NLEN 0xFFFF) before a final one holding "hi" (LEN 2, NLEN 0xFFFD).
    const Case cases[] = {
        {"distance 1, length 258 repeats the last byte",
         BitWriter().bits(1, 1).bits(1, 2).fixedSymbol('x').fixedSymbol(285).code(0, 5).fixedSymbol(256).done(),
         std::string(259, 'x')},
        {"an empty stored block, then a stored block",
         BitWriter().bits(0, 1).bits(0, 2).byte(0).byte(0).byte(0xFF).byte(0xFF).bits(1, 1).bits(0, 2).byte(2)
             .byte(0).byte(0xFD).byte(0xFF).byte('h').byte('i').done(),
         "hi"},
    };
    for (const Case& c : cases) {
        const Decoded decoded = inflateInPieces(c.stream, true, 0);
        ASSERT_TRUE(decoded.ok) << c.what << "\n" << decoded.log;
        EXPECT_TRUE(decoded.finished) << c.what;
        EXPECT_EQ(std::string(decoded.bytes.begin(), decoded.bytes.end()), c.expected) << c.what;
        // zlib must read each stream to the same bytes.
        const ZlibReading zlib = zlibInflate(c.stream, true);
        EXPECT_TRUE(zlib.ok) << c.what;
        EXPECT_TRUE(zlib.bytes == decoded.bytes) << c.what;
    }
}

// Takes the first window's 32 KiB, then refuses every write: the decoder must keep
// going after a good flush and name what it was writing when the next one fails.
class FailsAfterFirstWindow : public Output {
public:
    bool writeRaw(const void* bytes, uint32_t n, ProgressMonitor*, LogBase&) override {
        // A write is refused once the total would pass 40000 bytes: the first 32768-byte flush
        // fits, and the next would reach 65536.
        if (accepted.size() + n > 40000) return false;
        accepted.insert(accepted.end(), static_cast<const unsigned char*>(bytes), static_cast<const unsigned char*>(bytes) + n);
        return true;
    }
    Bytes accepted;
};

TEST(InflateState, AFailedWriteNamesWhatWasBeingWritten) {
    // Sixteen letters at random: Huffman coding pays, matches are short and rare.
    std::mt19937 random(3);
    Bytes noise(100000);
    for (auto& b : noise) b = static_cast<unsigned char>('a' + random() % 16);
    const Bytes run(200000, 'a');
    struct Case { const char* what; const Bytes& data; Bytes stream; int error; };
    // Huffman-only noise gives all literals, the long run gives matches, and level 0 gives stored
    // blocks. Each case logs its own error number when the second window's flush fails.
    const Case cases[] = {
        {"literal", noise, zlibDeflate(noise, 6, Z_HUFFMAN_ONLY, true), 4},
        {"match", run, zlibDeflate(run, 9, Z_DEFAULT_STRATEGY, true), 6},
        {"stored byte", noise, zlibDeflate(noise, 0, Z_DEFAULT_STRATEGY, true), 8},
    };
    for (const Case& c : cases) {
        InflateState state;
        state.setStartState(false);
        FailsAfterFirstWindow out;
        Logger log;
        uint32_t leftover = 0;
        EXPECT_FALSE(state.inflateBlock(c.stream.data(), uint32_t(c.stream.size()), leftover, out, nullptr, log));
        StringBuffer text;
        log.getErrorText(text);
        EXPECT_TRUE(text.containsSubstring(("decodeErrNum: " + std::to_string(c.error)).c_str()))
            << c.what << "\n" << text.getString();
        // Exactly one window got through, and it matches the start of the input.
        ASSERT_EQ(out.accepted.size(), 32768u) << c.what;
        EXPECT_TRUE(std::equal(out.accepted.begin(), out.accepted.end(), c.data.begin())) << c.what;
    }

    // The rest of the call's output goes out at its end; a refusal there fails the call too.
    const Bytes stream = zlibDeflate(Bytes(noise.begin(), noise.begin() + 50000), 6, Z_DEFAULT_STRATEGY, true);
    // 50000 bytes: 32768 go out with the first window, and the remaining 17232 at the end of the
    // call, which would take the total past 40000.
    InflateState state;
    state.setStartState(false);
    FailsAfterFirstWindow out;
    Logger log;
    uint32_t leftover = 0;
    EXPECT_FALSE(state.inflateBlock(stream.data(), uint32_t(stream.size()), leftover, out, nullptr, log));
    StringBuffer text;
    log.getErrorText(text);
    // The flush at the end of the call logs its own message.
    EXPECT_TRUE(text.containsSubstring("Failed to flush to output.")) << text.getString();
}

}  // namespace
