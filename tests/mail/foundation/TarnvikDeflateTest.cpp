// zlib's inflate is the peer that reads the compressed stream, as the SSH server on the
// other end would: every payload must come out whole as soon as it has arrived.
#include "foundation/TarnvikDeflate.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"
#include "mail/TestText.h"

namespace {

std::string contentOf(const DataBuffer& db) { return std::string(reinterpret_cast<const char*>(db.getData()), db.getSize()); }

// A DataBuffer over a string's bytes.
struct BufferOf : DataBuffer {
    explicit BufferOf(const std::string& s) { borrowData(s.data(), uint32_t(s.size())); }
};

std::vector<std::string> payloads() {
    // The fixed seed 5 makes the 70000 noise bytes the same on every run, so a failure repeats
    // exactly.
    std::mt19937 random(5);
    std::string noise(70000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    std::string text;
    while (text.size() < 200000) text += "SSH_MSG_CHANNEL_DATA agenda contacto " + std::to_string(text.size() % 97) + "\n";
    // The payloads are a short command, an empty one, long repetitive text, random bytes, a single
    // byte, a 300000-byte run and a closing command. A 64-byte work buffer fills many times on
    // some of these and never on others.
    return {"ls -l\n", "", text, noise, "x", std::string(300000, 'a'), "exit\n"};
}

// Inflates what arrived with Z_SYNC_FLUSH and answers everything it gives at once.
class ZlibReader {
public:
    ZlibReader() { inflateInit(&m_z); }
    ~ZlibReader() { inflateEnd(&m_z); }
    // Feeds all n bytes at once and drains the output in 16 KiB slices. The loop continues while
    // input remains or while the last slice came back full, since a full slice can leave more
    // output pending.
    std::string read(const unsigned char* bytes, size_t n) {
        std::string out;
        m_z.next_in = const_cast<Bytef*>(bytes);
        m_z.avail_in = static_cast<uInt>(n);
        unsigned char area[16384];
        do {
            m_z.next_out = area;
            m_z.avail_out = sizeof area;
            const int rc = inflate(&m_z, Z_SYNC_FLUSH);
            // Z_BUF_ERROR only means no progress was possible, which happens once everything has
            // been read; any other code becomes text, so the comparison fails and shows it.
            if (rc != Z_OK && rc != Z_BUF_ERROR) return "zlib error " + std::to_string(rc);
            out.append(reinterpret_cast<char*>(area), sizeof area - m_z.avail_out);
        } while (m_z.avail_in > 0 || m_z.avail_out == 0);
        return out;
    }
    uLong adler() const { return m_z.adler; }

private:
    z_stream m_z{};
};

TEST(TarnvikDeflate, EveryPayloadInflatesAtOnceWithZlib) {
    // A 64-byte work buffer forces many passes per payload, while 32768 takes most payloads in a
    // few; both sizes run at three compression levels.
    for (uint32_t workSize : {64u, 32768u}) {
        for (int level : {1, 6, 9}) {
            TarnvikDeflate deflater;
            deflater.setLevel(level);
            ASSERT_TRUE(deflater.setWorkBufferSize(workSize));
            Logger log;
            DataBuffer out;
            ASSERT_TRUE(deflater.beginCompress(out, log));
            ZlibReader reader;
            uLong adler = adler32(0, nullptr, 0);
            for (const std::string& payload : payloads()) {
                const BufferOf in(payload);
                DataBuffer compressed;
                // Only the first chunk gets the zlib header that beginCompress wrote, because the
                // reader must see it before any deflate data.
                if (out.getSize() > 0) compressed.takeBuffer(out);   // the header goes in front
                ASSERT_TRUE(deflater.moreCompress(in, compressed, log, nullptr)) << logText(log);
                // Each chunk must inflate to exactly its payload on its own, with nothing held
                // back until a later chunk arrives.
                EXPECT_EQ(reader.read(compressed.getData(), compressed.getSize()), payload)
                    << "level " << level << ", work " << workSize << ", payload of " << payload.size();
                // The running Adler-32 starts from adler32(0, nullptr, 0) and covers every payload
                // in order; the deflater and zlib must both reach it.
                adler = adler32(adler, reinterpret_cast<const Bytef*>(payload.data()), uInt(payload.size()));
            }
            EXPECT_EQ(deflater.getAdler32(), adler);
            EXPECT_EQ(reader.adler(), adler);   // zlib's own count of what it read
        }
    }
}

TEST(TarnvikDeflate, DecompressesItsOwnStreamPayloadByPayload) {
    TarnvikDeflate sender;
    ASSERT_TRUE(sender.setWorkBufferSize(4096));
    TarnvikDeflate receiver;
    Logger log;
    bool first = true;
    DataBuffer header;
    ASSERT_TRUE(sender.beginCompress(header, log));
    for (const std::string& payload : payloads()) {
        DataBuffer compressed;
        if (first) compressed.takeBuffer(header);
        ASSERT_TRUE(sender.moreCompress(BufferOf(payload), compressed, log, nullptr));
        DataBuffer plain;
        // The first chunk, which carries the header, starts the receiver; each later chunk
        // continues on the same inflate state.
        ASSERT_TRUE(first ? receiver.beginDecompress(true, compressed, plain, log, nullptr)
                          : receiver.moreDecompress(compressed, plain, log, nullptr))
            << logText(log);
        EXPECT_EQ(contentOf(plain), payload);
        first = false;
    }
}

TEST(TarnvikDeflate, RefusesToRunUnprepared) {
    Logger log;
    DataBuffer out;
    TarnvikDeflate noBuffer;
    // beginCompress succeeds without a work buffer; the missing buffer is reported only when
    // moreCompress runs.
    EXPECT_TRUE(noBuffer.beginCompress(out, log));
    EXPECT_FALSE(noBuffer.moreCompress(BufferOf("x"), out, log, nullptr));
    EXPECT_NE(logText(log).find("No deflate buffer."), std::string::npos);

    TarnvikDeflate notStarted;
    ASSERT_TRUE(notStarted.setWorkBufferSize(1024));
    // A work buffer alone is not enough: moreCompress refuses until beginCompress has run, and
    // moreDecompress until beginDecompress has.
    EXPECT_FALSE(notStarted.moreCompress(BufferOf("x"), out, log, nullptr));
    EXPECT_NE(logText(log).find("Deflate not initialized."), std::string::npos);
    EXPECT_FALSE(notStarted.moreDecompress(BufferOf("x"), out, log, nullptr));
    EXPECT_NE(logText(log).find("Inflator not initialized."), std::string::npos);
}

TEST(TarnvikDeflate, AnEmptyPayloadAddsNothingToTheHeader) {
    TarnvikDeflate deflater;
    ASSERT_TRUE(deflater.setWorkBufferSize(1024));
    Logger log;
    DataBuffer out;
    ASSERT_TRUE(deflater.beginCompress(out, log));
    ASSERT_TRUE(deflater.moreCompress(DataBuffer(), out, log, nullptr));
    // Only the two header bytes written by beginCompress remain in out, so the empty payload
    // produced no bytes of its own.
    EXPECT_EQ(contentOf(out), "\x78\x9C");
}

}  // namespace
