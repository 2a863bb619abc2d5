// A scripted connection: each receive hands over the next piece of the script, or
// stops the way a socket would (time-out, closed connection).
#include "foundation/ReadUntilMatchSrc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/Logger.h"
#include "foundation/SocketParams.h"
#include "foundation/StringBuffer.h"

namespace {

// kDropped delivers its bytes and then the connection is gone; kClose is a receive
// that finds the connection closed.
struct Piece { std::string bytes; enum { kData, kDropped, kTimeout, kClose } kind = kData; };

// The constructor's buffered text seeds the read buffer, which receiveUntilMatch searches before
// any receive. Each receiveMore then plays the next Piece into the buffer it is given.
class ScriptedConnection : public ReadUntilMatchSrc {
public:
    ScriptedConnection(std::string buffered, std::vector<Piece> script) : m_script(std::move(script)) {
        m_buffer.append(buffered.data(), uint32_t(buffered.size()));
    }
    DataBuffer* getReadBuffer() override { return &m_buffer; }
    // Every call is counted, including one past the end of the script. That call returns false
    // without setting any flag, which gives the "Failed to receive more bytes." path.
    bool receiveMore(DataBuffer& into, uint32_t, uint32_t, SocketParams& params, LogBase&) override {
        ++receives;
        if (m_next >= m_script.size()) return false;
        const Piece& piece = m_script[m_next++];
        if (piece.kind == Piece::kTimeout) params.timedOut = true;
        if (piece.kind == Piece::kClose) params.connectionClosed = true;
        // kDropped still returns its bytes, but the next isConnected call reports false, so the
        // reader stops without another receive.
        if (piece.kind == Piece::kClose || piece.kind == Piece::kDropped) m_connected = false;
        if (piece.kind == Piece::kTimeout || piece.kind == Piece::kClose) return false;
        into.append(piece.bytes.data(), uint32_t(piece.bytes.size()));
        return true;
    }
    bool isConnected(LogBase&) override { return m_connected; }
    // The raw bytes still in the connection's buffer, including any that came after the match.
    std::string left() const { return std::string(reinterpret_cast<const char*>(m_buffer.getData()), m_buffer.getSize()); }
    int receives = 0;

private:
    DataBuffer m_buffer;
    std::vector<Piece> m_script;
    size_t m_next = 0;
    bool m_connected = true;
};

struct Case {
    const char* what;
    std::string buffered;
    std::vector<Piece> script;
    bool ok;
    std::string received;
    // On failure, received stays empty and every byte read so far is left here.
    std::string left;   // what stays in the connection's buffer
    int receives;
    // nullptr means the log is not checked for that case.
    const char* logged;
};

// For "match split across receives", "250" plus " O", "K\r" and "\n221 Bye" gives "250 OK\r\n221
// Bye". The match completes on the third receive; received takes everything through the CRLF, and
// "221 Bye" stays buffered.
TEST(ReceiveUntilMatch, ScriptedConnection) {
    const Case cases[] = {
        {"match already buffered", "250 OK\r\n354 Go", {}, true, "250 OK\r\n", "354 Go", 0, nullptr},
        {"match split across receives", "250", {{" O"}, {"K\r"}, {"\n221 Bye"}}, true, "250 OK\r\n", "221 Bye", 3, nullptr},
        {"match at the very end", "", {{"220 ready\r\n"}}, true, "220 ready\r\n", "", 1, nullptr},
        {"connection closes first", "", {{"250 O"}, {"", Piece::kClose}}, false, "", "250 O", 2, "Socket connection closed."},
        {"connection gone before the next receive", "", {{"250 O", Piece::kDropped}}, false, "", "250 O", 1, nullptr},
        {"time-out", "25", {{"0"}, {"", Piece::kTimeout}}, false, "", "250", 2, "Socket operation timeout."},
        {"nothing more comes", "", {}, false, "", "", 1, "Failed to receive more bytes."},
    };
    for (const Case& c : cases) {
        ScriptedConnection connection(c.buffered, c.script);
        SocketParams params;
        // Set beforehand to show that the call resets the status flags rather than keeping stale
        // ones.
        params.aborted = true;   // cleared at the start
        Logger log;
        StringBuffer received;
        const bool ok = connection.receiveUntilMatchSb(StringBuffer("\r\n"), received, 1000, 500, params, log);
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(received.getString(), c.received) << c.what;
        EXPECT_EQ(connection.left(), c.left) << c.what;
        EXPECT_EQ(connection.receives, c.receives) << c.what;
        EXPECT_FALSE(params.aborted) << c.what;
        // This also holds for the dropped case, whose receive never set the flag, so
        // receiveUntilMatch sets it itself when isConnected reports false.
        if (std::string(c.what).find("connection") == 0) {
            EXPECT_TRUE(params.connectionClosed) << c.what;
        }
        if (c.logged != nullptr) {
            StringBuffer text;
            log.getErrorText(text);
            EXPECT_TRUE(text.containsSubstring(c.logged)) << c.what << "\n" << text.getString();
        }
    }
}

TEST(ReceiveUntilMatch, NeedsTheConnectionsBuffer) {
    // The base class supplies no read buffer, so the call fails before any receive and logs why.
    ReadUntilMatchSrc noBuffer;
    SocketParams params;
    Logger log;
    DataBuffer out;
    EXPECT_FALSE(noBuffer.receiveUntilMatch("\n", 1, out, 10, 10, params, log));
    StringBuffer text;
    log.getErrorText(text);
    EXPECT_TRUE(text.containsSubstring("No buffer for reading until match."));
}

}  // namespace
