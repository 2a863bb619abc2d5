// The digest of a DataSource must be the digest of the same bytes held in memory
// (whose engines the peer tests check against hashlib and openssl), whatever the chunks.
#include <gtest/gtest.h>

#include <string>

#include "crypto/hash/HashAlgorithms.h"
#include "foundation/DataBuffer.h"
#include "foundation/Logger.h"
#include "foundation/MemoryDataSource.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringBuffer.h"
#include "mail/TestHex.h"

namespace {

// These are the ids hashDataSource accepts. RefusesAnIdItDoesNotCompute checks the gap at 6 and
// ids outside the range.
constexpr int kComputedIds[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12};

// The bytes are deterministic, so every run and every id hashes the same message. Byte i is the
// low eight bits of (i * 131) ^ (i >> 7); for example, i = 128 gives 16768 ^ 1 = 16769, whose low
// byte is 0x81.
std::string message(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131) ^ (i >> 7));
    return s;
}

// The reference digest uses one update over the whole message. finish returns how many bytes it
// wrote into a buffer of kMaxDigestLength, and only those bytes are hex-encoded.
std::string inMemory(int id, const std::string& m) {
    DigestById digest(id);
    digest.update(m.data(), static_cast<uint32_t>(m.size()));
    uint8_t out[kMaxDigestLength];
    return toHex(out, digest.finish(out));
}

std::string hexOf(const DataBuffer& db) { return toHex(db.getData(), db.getSize()); }

// Requests an abort at the very first progress report.
class AbortOnPercent : public ProgressEvent {
public:
    void percentDone(int32_t, bool& abort) override { abort = true; }
};

TEST(HashDataSource, EqualsTheDigestInMemoryAcrossChunks) {
    // Length 0 checks an empty source. 45001 is two of the 20,000-byte chunks that the abort test
    // relies on, plus a 5,001-byte tail.
    for (size_t length : {size_t(0), size_t(20000), size_t(45001)}) {
        const std::string m = message(length);
        for (int id : kComputedIds) {
            MemoryDataSource source;
            source.setSource(m.data(), m.size());
            DataBuffer copy;
            DataBuffer out;
            Logger log;
            ASSERT_TRUE(hashDataSource(source, id, &copy, out, nullptr, log)) << id;
            EXPECT_EQ(hexOf(out), inMemory(id, m)) << "id " << id << ", " << length << " bytes";
            // copy receives every byte read, so after a full read it must equal the message.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.getData()), copy.getSize()), m) << id;
        }
    }
}

// After an abort once the first 20,000 bytes are read, some digests still deliver the
// digest of those bytes and others deliver nothing.
TEST(HashDataSource, AnAbortStopsAfterTheChunkInHand) {
    struct Case { int id; const char* message; bool digestOfFirstChunk; };
    const Case cases[] = {
        {1, "Digest SHA1 aborted by application", true},  {4, "Digest MD2 aborted by application", true},
        {10, "RIPEMD160 aborted by application", true},    {12, "RIPEMD320 aborted by application", true},
        {5, "Digest MD5 aborted by application", false},   {8, "MD4 aborted by application", false},
        {7, "SHA-256 aborted by application", false},      {3, "SHA-512 aborted by application", false},
    };
    const std::string m = message(60000);
    for (const Case& c : cases) {
        AbortOnPercent abort;
        // The monitor spans the 60,000 bytes, so progress is reported after the first chunk and
        // the abort lands before the second.
        ProgressMonitor monitor(&abort, 0, static_cast<int64_t>(m.size()));
        MemoryDataSource source;
        source.setSource(m.data(), m.size());
        DataBuffer out;
        Logger log;
        EXPECT_FALSE(hashDataSource(source, c.id, nullptr, out, &monitor, log)) << c.id;
        StringBuffer text;
        log.getErrorText(text);
        EXPECT_TRUE(text.containsSubstring(c.message)) << c.id << "\n" << text.getString();
        // An id that delivers nothing leaves out empty, and an empty buffer hexes to "".
        EXPECT_EQ(hexOf(out), c.digestOfFirstChunk ? inMemory(c.id, m.substr(0, 20000)) : "") << c.id;
    }
}

// Delivers its first chunk, then fails the way a broken file or connection does.
class FailsAfterFirstChunk : public MemoryDataSource {
public:
    bool readSourceChunk(void* buffer, uint32_t maximum, uint32_t& n, bool& end, ProgressMonitor* monitor,
                         LogBase& log) override {
        // The position is past 0 only once the first chunk has been handed out, so the first read
        // succeeds and every later one fails.
        if (getSourcePosition() > 0) {
            log.logError("Read failed.");
            return false;
        }
        return MemoryDataSource::readSourceChunk(buffer, maximum, n, end, monitor, log);
    }
};

// A digest of part of the source is no digest of the source.
TEST(HashDataSource, AFailedReadFailsTheDigest) {
    const std::string m = message(45001);
    for (int id : kComputedIds) {
        FailsAfterFirstChunk source;
        source.setSource(m.data(), m.size());
        DataBuffer out;
        Logger log;
        EXPECT_FALSE(hashDataSource(source, id, nullptr, out, nullptr, log)) << id;
        // out may be empty or hold the digest of a prefix; either way it must not be the digest of
        // the whole message.
        EXPECT_NE(hexOf(out), inMemory(id, m)) << id;
    }
}

TEST(HashDataSource, RefusesAnIdItDoesNotCompute) {
    for (int id : {0, 6, 13, 99}) {
        MemoryDataSource source;
        source.setSource("abc", 3);
        DataBuffer out;
        // Stale bytes are put in first, so the check proves that a refused id empties out rather
        // than leaving old content.
        out.append("stale", 5);
        Logger log;
        EXPECT_FALSE(hashDataSource(source, id, nullptr, out, nullptr, log));
        EXPECT_EQ(out.getSize(), 0u);
        StringBuffer text;
        log.getErrorText(text);
        EXPECT_TRUE(text.containsSubstring("Invalid hash algorithm ID")) << id;
    }
}

TEST(HashDataSource, Md4NeedsSomewhereToWrite) {
    MemoryDataSource source;
    source.setSource("abc", 3);
    Logger log;
    EXPECT_FALSE(Md4().digestDataSource(source, nullptr, log, nullptr, nullptr));
    // Given no output, MD4 returns false before reading, so the source position stays at 0.
    EXPECT_EQ(source.getSourcePosition(), 0);   // nothing was read
}

}  // namespace
