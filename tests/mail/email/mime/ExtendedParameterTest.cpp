#include "email/mime/ExtendedParameter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The first piece names the charset and the language; neither is part of the value, and
// names that are no extended form of the parameter are left to the caller.
TEST(ExtendedParameter, KeepsCharsetAndLanguageApartFromTheValue) {
    ExtendedParameter p;
    EXPECT_FALSE(p.take("filename", StringBuffer("filename"), StringBuffer("plain.txt")));
    EXPECT_FALSE(p.take("filename", StringBuffer("filenames*"), StringBuffer("x")));
    EXPECT_FALSE(p.take("filename", StringBuffer("filename*1x"), StringBuffer("x")));
    EXPECT_FALSE(p.take("filename", StringBuffer("filename*1000"), StringBuffer("x")));   // past the cap
    EXPECT_FALSE(p.hasPieces());
    EXPECT_TRUE(p.take("filename", StringBuffer("FileName*0*"), StringBuffer("UTF-8'fr-CA'%C3%A9t%C3%A9")));
    EXPECT_TRUE(p.take("filename", StringBuffer("filename*0"), StringBuffer("ignored, a repeat")));
    EXPECT_TRUE(p.take("filename", StringBuffer("filename*1"), StringBuffer(".txt")));
    StringBuffer value;
    p.decode(value);
    EXPECT_STREQ(value.getString(), "\xC3\xA9t\xC3\xA9.txt");
    EXPECT_STREQ(p.charset().getString(), "utf-8");
    EXPECT_STREQ(p.language().getString(), "fr-CA");
}

}  // namespace
