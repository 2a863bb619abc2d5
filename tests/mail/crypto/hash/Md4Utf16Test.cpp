#include <gtest/gtest.h>

#include <string>

#include "crypto/hash/Md4.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

// The NTLM hash of a password is MD4 over its UTF-16LE bytes; the known values below are
// those NTLM implementations print for these passwords.
TEST(Md4Utf16, NtlmPasswordHashes) {
    struct Case { const char16_t* password; const char* hash; };
    const Case cases[] = {
        {u"", "31D6CFE0D16AE931B73C59D7E0C089C0"},
        {u"password", "8846F7EAEE8FB117AD06BDD830B7586C"},
        {u"abc", "E0FBA38268D0EC66EF1CB452D5885E53"},   // openssl dgst -md4 of 61 00 62 00 63 00
    };
    for (const Case& c : cases) {
        XString text;
        text.setFromUtf16(c.password);
        DataBuffer out;
        out.appendStr("kept");
        Md4 md4;
        EXPECT_TRUE(md4.digestUtf16String(text, out));
        ASSERT_EQ(out.getSize(), 20u) << "appended after what the buffer held";
        StringBuffer hex;
        hex.appendHex(out.getData() + 4, 16);
        EXPECT_STREQ(hex.getString(), c.hash);
    }
}
