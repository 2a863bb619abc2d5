#include <gtest/gtest.h>

#include <string>

#include "email/smtp/CramMD5.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace {

void setBytes(DataBuffer& db, const std::string& s) { db.append(s.data(), uint32_t(s.size())); }

TEST(CramMD5, Rfc2195Example) {
    StringBuffer out("kept ");
    DataBuffer challenge;
    setBytes(challenge, "<1896.697170952@postoffice.reston.mci.net>");
    CramMD5().computeResponse(StringBuffer("tim"), StringBuffer("tanstaaftanstaaf"), challenge, out);
    EXPECT_STREQ(out.getString(), "kept tim b913a602c7eda7a495b4e6e7334d3890");
}

// RFC 2202's HMAC-MD5 cases 1 (a 16-byte key) and 6 (an 80-byte key, which the
// digest of the key replaces, as RFC 2195 asks of a secret longer than 64 bytes).
TEST(CramMD5, SecretsAroundTheBlockSize) {
    struct Case { std::string secret, challenge; const char* digest; };
    const Case cases[] = {
        {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
    };
    for (const auto& c : cases) {
        DataBuffer challenge;
        setBytes(challenge, c.challenge);
        StringBuffer digest;
        CramMD5::cramMd5Digest(StringBuffer(c.secret.c_str()), challenge, digest);
        EXPECT_STREQ(digest.getString(), c.digest) << c.secret.size();
    }
}

}  // namespace
