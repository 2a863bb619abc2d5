/*
 * Checks two free functions: contentTypeFromFileName, which maps the last extension of a file name
 * to a MIME type, and unwrapSecurity, which looks for S/MIME signed or enveloped layers in a
 * parsed MimeMessage2 and reports them in an UnwrapInfo. Messages are built from text with
 * loadMimeFromText through load. Log records each logged error as its own line, so a test can
 * check that a reason was given exactly once. Each failure case checks the counters, the two
 * all-good flags, the reason logged and the content type the entity keeps.
 */
#include "email/message/SmimeUnwrap.h"

#include <gtest/gtest.h>

#include <string>

#include "email/mime/MimeMessage2.h"
#include "email/mime/MimeParser.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace {

class Log : public LogBase {
public:
    std::string lines;
    // The prefix and newline make each error its own line, so a search can match a whole message,
    // including one ending in \n.
    bool logError(const char* text) override {
        lines += std::string("error: ") + text + "\n";
        return true;
    }
    size_t count(const std::string& part) const {
        size_t n = 0;
        // The search restarts one past the last hit, so overlapping occurrences are counted too.
        for (size_t at = lines.find(part); at != std::string::npos; at = lines.find(part, at + 1)) ++n;
        return n;
    }
};

struct TypeCase {
    const char* name;
    const char* type;
};
// An empty type means no type is known: the output must be cleared, not left holding earlier text.
constexpr TypeCase kTypes[] = {
    {"report.pdf", "application/pdf"},
    {"scan.TIFF", "image/tiff"},          // only the unwrap table matches an upper-case first letter
    {"a.b.hqx", "application/mac-binhex40"},
    {"data.Z", "application/x-compress"},
    {"setup.exe", "application/octet-stream"},
    {"SETUP.EXE", ""},                    // octet-stream from the unwrap table means "not known"
    {"letter.p7m", "application/x-pkcs7-mime"},
    {"notes.unknownext", ""},
    {"README", ""},
    {"trailing.", ""},
};

TEST(ContentTypeFromFileName, NamesTheDocumentByItsLastExtension) {
    MimeMessage2 entity;
    Log log;
    for (const TypeCase& c : kTypes) {
        // out starts non-empty, so each case also proves the result replaces old content and is
        // not appended to it.
        StringBuffer out("left over");
        contentTypeFromFileName(entity, c.name, out, log);
        EXPECT_STREQ(out.getString(), c.type) << c.name;
    }
}

void load(MimeMessage2& entity, const std::string& text, LogBase& log) {
    StringBuffer sb;
    sb.append(text.c_str());
    loadMimeFromText(entity, sb, log, false);
}

TEST(UnwrapSecurity, PlainMessageIsLeftAsItIs) {
    MimeMessage2 entity;
    Log log;
    load(entity,
         "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\nContent-Type: text/plain\r\n\r\nhola\r\n"
         "--m\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0K\r\n--m--\r\n",
         log);
    UnwrapInfo info;
    info.numSigned = 7;   // results of an earlier use are reset
    info.allDecrypted = false;
    unwrapSecurity(entity, info, nullptr, log);
    EXPECT_FALSE(info.securityLayersSeen);
    EXPECT_TRUE(info.allSignaturesValid);
    EXPECT_TRUE(info.allDecrypted);
    EXPECT_EQ(info.numSigned + info.numEncrypted, 0);
    // A message with no security layer keeps both of its parts and logs nothing.
    EXPECT_EQ(entity.getNumParts(), 2);
    EXPECT_EQ(log.lines, "");
}

// numSigned and numEncrypted are the layer counts expected; signaturesValid and decrypted are the
// expected values of the two all-good flags.
struct LayerFailure {
    const char* what;
    const char* mime;
    const char* error;
    int32_t numSigned, numEncrypted;
    bool signaturesValid, decrypted;
    const char* typeAfter;   // the entity keeps its layer
};

// Layers that cannot be read are counted once, say why, and never pass as verified.
const LayerFailure kFailures[] = {
    {"three-part multipart/signed",
     "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; boundary=\"b\"\r\n\r\n"
     "--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b\r\nContent-Type: text/plain\r\n\r\ny\r\n"
     "--b\r\nContent-Type: application/pkcs7-signature\r\n\r\nzz\r\n--b--\r\n",
     "unwrap multipart/signed: number of parts is not equal to 2", 1, 0, false, true, "multipart/signed"},
    {"no signature part",
     "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; boundary=\"b\"\r\n\r\n"
     "--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b\r\nContent-Type: text/html\r\n\r\ny\r\n--b--\r\n",
     "unwrap multipart/signed: unexpected content type", 1, 0, false, true, "multipart/signed"},
    {"unreadable detached signature",
     "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; boundary=\"b\"\r\n\r\n"
     "--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b\r\nContent-Type: application/pkcs7-signature\r\n"
     "Content-Transfer-Encoding: base64\r\n\r\nMAMCAQE=\r\n--b--\r\n",
     "Failed to create PKCS7 from DER.\n", 1, 0, false, true, "multipart/signed"},
    {"unreadable opaque signed data",
     "Content-Type: application/pkcs7-mime; smime-type=signed-data\r\nContent-Transfer-Encoding: base64\r\n\r\n"
     "MAMCAQE=\r\n",
     "Failed to create PKCS7 from DER..", 1, 0, false, true, "application/pkcs7-mime"},
    {"enveloped body that is not PKCS#7",
     "Content-Type: application/pkcs7-mime; smime-type=enveloped-data\r\nContent-Transfer-Encoding: base64\r\n\r\n"
     "aGVsbG8=\r\n",
     "Not PKCS7 DER", 0, 0, true, false, "application/pkcs7-mime"},
};

TEST(UnwrapSecurity, UnreadableLayersAreCountedOnceAndNeverValid) {
    for (const LayerFailure& c : kFailures) {
        MimeMessage2 entity;
        Log log;
        load(entity, c.mime, log);
        // Errors from loading are dropped, so the count covers only what unwrapSecurity logs.
        log.lines.clear();
        UnwrapInfo info;
        unwrapSecurity(entity, info, nullptr, log);
        EXPECT_TRUE(info.securityLayersSeen) << c.what;
        EXPECT_EQ(info.numSigned, c.numSigned) << c.what;
        EXPECT_EQ(info.numEncrypted, c.numEncrypted) << c.what;
        EXPECT_EQ(info.allSignaturesValid, c.signaturesValid) << c.what;
        EXPECT_EQ(info.allDecrypted, c.decrypted) << c.what;
        // Each reason must appear exactly once, for example the unreadable enveloped body is not
        // counted in numEncrypted but still clears allDecrypted.
        EXPECT_EQ(log.count(c.error), 1u) << c.what << "\n" << log.lines;
        EXPECT_STREQ(entity.contentTypeText(), c.typeAfter) << c.what;
    }
}

}  // namespace
