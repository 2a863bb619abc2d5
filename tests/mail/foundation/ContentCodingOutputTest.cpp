// The Output forms of the line-broken encoders write exactly the text of the string
// forms, and stop at the first write that fails.
#include <gtest/gtest.h>

#include <string>

#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/OutputDataBuffer.h"
#include "foundation/StringBuffer.h"

namespace {

// Builds n bytes by taking pieces at stride 7 mod 8, which visits all eight pieces, then cuts to
// n. The pieces mix CRLF, lone LF, tabs, blanks before line ends, '=', a dot, "From ", non-ASCII
// text and bytes above 127.
std::string sample(size_t n) {
    std::string s;
    const char* const pieces[] = {"From here. ", "línea\r\n", "\tend \r\n", "=50% ", ".", "x", "\n", "\x80\xff"};
    for (size_t i = 0; s.size() < n; ++i) s += pieces[(i * 7) % 8];
    s.resize(n);
    return s;
}

// Accepts a number of writes, then refuses every one.
class FailingAfter : public Output {
public:
    explicit FailingAfter(int accepted) : m_accepted(accepted) {}
    // writes counts every attempt, refused ones included. The call that takes it past m_accepted
    // returns false.
    bool writeRaw(const void*, uint32_t, ProgressMonitor*, LogBase&) override { return ++writes <= m_accepted; }
    int writes = 0;

private:
    int m_accepted;
};

TEST(ContentCodingToOutput, WritesTheTextOfTheStringForms) {
    LogNull log;
    for (uint32_t lineLength : {10u, 76u, 200u}) {
        ContentCoding coding;
        coding.setLineLength(lineLength);
        // Sizes run from empty through one byte and 57 bytes to inputs of many lines, each against
        // three line lengths.
        for (size_t n : {size_t(0), size_t(1), size_t(57), size_t(5000), size_t(100000)}) {
            const std::string in = sample(n);
            StringBuffer base64, qp;
            coding.encodeBase64(in.data(), uint32_t(n), base64);
            coding.encodeQuotedPrintable(in.data(), uint32_t(n), qp);
            DataBuffer base64Out, qpOut;
            OutputDataBuffer toBase64(&base64Out), toQp(&qpOut);
            EXPECT_TRUE(coding.encodeBase64ToOutput(in.data(), uint32_t(n), toBase64, nullptr, log));
            EXPECT_TRUE(coding.encodeQuotedPrintableToOutput(in.data(), uint32_t(n), toQp, nullptr, log));
            // Both encoders share one ContentCoding, so a string form and its Output form use the
            // same line length.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(base64Out.getData()), base64Out.getSize()),
                      base64.getString()) << n << " bytes, lines of " << lineLength;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(qpOut.getData()), qpOut.getSize()), qp.getString())
                << n << " bytes, lines of " << lineLength;
        }
    }
}

TEST(ContentCodingToOutput, StopsAtTheFirstFailedWrite) {
    const std::string in = sample(200000);
    LogNull log;
    ContentCoding coding;
    FailingAfter base64(1), qp(1);
    EXPECT_FALSE(coding.encodeBase64ToOutput(in.data(), uint32_t(in.size()), base64, nullptr, log));
    EXPECT_FALSE(coding.encodeQuotedPrintableToOutput(in.data(), uint32_t(in.size()), qp, nullptr, log));
    // One write is accepted and the second fails. The encoder makes no third attempt, so writes
    // stops at 2.
    EXPECT_EQ(base64.writes, 2);
    EXPECT_EQ(qp.writes, 2);
}

}  // namespace
