#include <gtest/gtest.h>

#include "foundation/Psdk.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "mail/RecordingLog.h"
#include "crypto/TarnvikRand.h"
#include "email/message/Email2.h"
#include "foundation/LogNull.h"
#include "foundation/XString.h"
#include "mail/email/message/HeaderField.h"

namespace {

namespace fs = std::filesystem;

struct TempFolder {
    // The process id in the name keeps separate test processes from sharing or deleting each
    // other's folder.
    fs::path path = fs::temp_directory_path() / ("email_parts_" + std::to_string(::getpid()));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() { fs::remove_all(path); }
    // Creates any sub-folders named in relative first, so a path such as my.dir/file works, and
    // returns the full path for XString::setFromUtf8.
    std::string file(const std::string& relative, const std::string& bytes = "data") const {
        fs::path p = path / relative;
        fs::create_directories(p.parent_path());
        // The temporary stream is flushed and closed at the end of this statement, before the path
        // is handed back.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
};

}  // namespace

// file is the name written in the folder; type, encoding and name are what the part must report
// for it.
struct AttachCase { const char* file; const char* type; const char* encoding; const char* name; };
// Report.PDF shows the extension is matched whatever its case; text files get quoted-printable,
// other files base64.
constexpr AttachCase kAttach[] = {
    {"Report.PDF", "application/pdf", "base64", "Report.PDF"},
    {"notes.txt", "text/plain", "quoted-printable", "notes.txt"},
    {"archive.7z", "application/octet-stream", "base64", "archive.7z"},
    {"my.dir/file", "application/octet-stream", "base64", "file"},   // the only dot is in the folder
};

TEST(EmailParts, AttachmentsTakeTheirTypeFromTheExtension) {
    TempFolder dir;
    for (const auto& c : kAttach) {
        XString path;
        path.setFromUtf8(dir.file(c.file).c_str());
        LogNull log;
        std::unique_ptr<Email2> part(Email2::createAttachmentFromFile(path, nullptr, log));
        ASSERT_TRUE(part) << c.file;
        EXPECT_STREQ(part->contentType().getString(), c.type) << c.file;
        EXPECT_STREQ(part->transferEncoding().getString(), c.encoding) << c.file;
        EXPECT_STREQ(part->nameParam().getString(), c.name) << c.file;
        EXPECT_STREQ(part->filename().getString(), c.name) << c.file;
        // Each part has exactly three header fields and the four-byte default file content as its
        // body.
        EXPECT_EQ(part->header().getNumFields(), 3) << c.file;
        EXPECT_EQ(part->bodyData().getSize(), 4u);
    }
    XString missing;
    missing.setFromUtf8((dir.path / "absent.pdf").string().c_str());
    LogNull log;
    // A file that does not exist gives no part at all, a null pointer.
    EXPECT_EQ(Email2::createAttachmentFromFile(missing, nullptr, log), nullptr);

    // With no name given, a part built from memory is named attach.dat and typed
    // application/octet-stream.
    std::unique_ptr<Email2> memory(Email2::createAttachmentFromData(nullptr, nullptr, "xy", 2, log));
    EXPECT_STREQ(memory->filename().getString(), "attach.dat");
    EXPECT_STREQ(memory->contentType().getString(), "application/octet-stream");

    XString webp;
    webp.setFromUtf8(dir.file("pic.webp").c_str());
    std::unique_ptr<Email2> related(Email2::createRelatedFromFile(webp, nullptr, log));
    ASSERT_TRUE(related);
    // A .webp file is labelled text/plain with its file name as the name parameter, base64
    // encoded, and given a Content-ID.
    EXPECT_EQ(field(*related, "Content-Type"), "text/plain; name=\"pic.webp\"");
    EXPECT_STREQ(related->transferEncoding().getString(), "base64");
    const std::string cid = related->contentId().getString();
    // Layout checked below: <CID- at 0 to 4, 36 lower-case hex characters at 5 to 40 with hyphens
    // at 13, 18, 23 and 28 (groups of 8, 4, 4, 4 and 12), @ at 41; a size above 43 leaves at least
    // two characters after the @.
    ASSERT_GT(cid.size(), 43u);
    EXPECT_EQ(cid.substr(0, 5), "<CID-");
    EXPECT_EQ(cid[41], '@');
    for (int i = 5; i < 41; ++i) EXPECT_TRUE((i == 13 || i == 18 || i == 23 || i == 28) ? cid[i] == '-' : isxdigit(cid[i]) && !isupper(cid[i])) << cid;
}

TEST(EmailParts, MessageIdsDifferAndUseTheReducedComputerName) {
    // The pointer is static because the captureless lambda cannot capture it; the lambda reads it
    // on every call, so assigning computer switches the name without registering again.
    static const char* computer = nullptr;
    Psdk::setComputerNameSource([] { return computer; });
    const struct { const char* name; const char* reduced; } cases[] = {
        {"MY-PC", "MY0PC"}, {"", "unknown"}, {"\xC1rbol.local", "Arbol0local"}, {"pc\xB7", "pc7"}};
    for (const auto& c : cases) {
        computer = c.name;
        StringBuffer name;
        Email2::reducedComputerName(true, name);
        EXPECT_STREQ(name.getString(), c.reduced) << c.name;
    }
    computer = "MY-PC";
    std::unique_ptr<Email2> a(Email2::createNew()), b(Email2::createNew());
    // The source is reset once both ids exist, so later code sees the normal computer name again.
    Psdk::setComputerNameSource(nullptr);
    EXPECT_NE(field(*a, "Message-ID"), field(*b, "Message-ID"));
    // The first 41 characters are < and the 40-character random part, so the rest is @ and the
    // reduced name.
    EXPECT_EQ(field(*a, "Message-ID").substr(41), "@MY0PC>");
}

// Draws of the scripted source in turn: 'f' fails, '0' gives zero bytes, 'r' gives 0xAB
// bytes; past the script every draw gives 0xAB.
struct ScriptedRandom {
    // Static so draw, passed as a plain function pointer, can reach it; each draw consumes one
    // step.
    static inline const char* script = "";
    static bool draw(void* out, size_t n) {
        const char step = *script != 0 ? *script++ : 'r';
        if (step == 'f') return false;
        memset(out, step == '0' ? 0 : 0xAB, n);
        return true;
    }
    explicit ScriptedRandom(const char* steps) {
        TarnvikRand::initialize();
        script = steps;
        TarnvikRand::setSource(draw);
    }
    // Removing the scripted source on destruction stops the script from reaching later code.
    ~ScriptedRandom() { TarnvikRand::setSource(nullptr); }
};

// A failed or all-zero first draw is followed by exactly one more: fr and 0r succeed, while ff and
// 0f return false, keep the earlier Message-ID and log the error text given for the case.
TEST(EmailParts, AFailedOrAllZeroMessageIdDrawIsMadeOnceMore) {
    std::string ab;
    // Twenty 0xAB bytes in upper-case hex: the 40 characters expected right after the opening <.
    for (int i = 0; i < 20; ++i) ab += "AB";
    const struct { const char* script; bool ok; const char* error; } cases[] = {
        {"r", true, nullptr},
        {"fr", true, nullptr},
        {"0r", true, nullptr},
        {"ff", false, "error: Failed to generate random bytes for email Message-ID"},
        {"0f", false, "error: Failed to generate random bytes for email Message-ID."},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Email2> e(Email2::createNew());
        const std::string before = field(*e, "Message-ID");
        RecordingLog log;
        bool ok;
        {
            // The inner block ends the scripted source right after the call, so reading the field
            // and the next createNew use the normal source.
            ScriptedRandom random(c.script);
            ok = e->generateMessageId(log);
        }
        EXPECT_EQ(ok, c.ok) << c.script;
        const std::string after = field(*e, "Message-ID");
        if (c.ok) {
            EXPECT_EQ(after.substr(0, 41), "<" + ab) << c.script;
            // A successful retry must log no error line at all.
            EXPECT_TRUE(log.lines.find("error:") == std::string::npos) << c.script << log.lines;
        } else {
            EXPECT_EQ(after, before) << c.script;
            EXPECT_TRUE(log.has(c.error)) << c.script << log.lines;
        }
    }
}

TEST(EmailParts, PlacingPartsReshapesTheTree) {
    TempFolder dir;
    LogNull log;
    XString pdf, png, png2;
    pdf.setFromUtf8(dir.file("offer.pdf").c_str());
    png.setFromUtf8(dir.file("a.png").c_str());
    png2.setFromUtf8(dir.file("b.png").c_str());

    // Attaching to a plain e-mail: the old body moves into the first sub-part.
    std::unique_ptr<Email2> plain(Email2::createNew());
    // One utf-8 charset object serves both plain e-mails built below.
    _tvCharset utf8;
    utf8.setByName("utf-8");
    plain->setContentType("text/plain", nullptr, nullptr, nullptr, utf8, nullptr, nullptr, nullptr, log);
    plain->setTransferEncoding("quoted-printable", log);
    plain->setHeaderField("Subject", "s", log);
    plain->bodyData().append("hello", 5);
    StringBuffer type;
    // The root becomes multipart/mixed: the text, with its charset and quoted-printable encoding,
    // moves into part 0 and the file becomes part 1. The root keeps its Subject but loses its own
    // Content-Transfer-Encoding.
    ASSERT_TRUE(plain->addFileAttachment(pdf, nullptr, type, log));
    EXPECT_STREQ(type.getString(), "application/pdf");
    EXPECT_TRUE(plain->isMultipartMixed());
    ASSERT_EQ(plain->getNumParts(), 2);
    EXPECT_EQ(field(*plain->getPart(0), "Content-Type"), "text/plain; charset=\"utf-8\"");
    EXPECT_STREQ(plain->getPart(0)->transferEncoding().getString(), "quoted-printable");
    EXPECT_EQ(plain->getPart(0)->bodyData().getSize(), 5u);
    EXPECT_EQ(field(*plain, "Subject"), "s");
    EXPECT_EQ(field(*plain, "Content-Transfer-Encoding"), "<none>");

    // Related files on that mixed e-mail share one related part placed first.
    plain->addRelatedPart(Email2::createRelatedFromFile(png, nullptr, log), log);
    plain->addRelatedPart(Email2::createRelatedFromFile(png2, nullptr, log), log);
    Email2* related = plain->getPart(0);
    ASSERT_TRUE(related->isMultipartRelated());
    ASSERT_EQ(related->getNumParts(), 3);
    EXPECT_STREQ(related->getPart(0)->contentType().getString(), "text/plain");
    EXPECT_STREQ(plain->getPart(1)->contentType().getString(), "application/pdf");

    // A related file on an empty plain e-mail: the empty body is dropped, the charset cleared.
    std::unique_ptr<Email2> empty(Email2::createNew());
    empty->setContentType("text/plain", nullptr, nullptr, nullptr, utf8, nullptr, nullptr, nullptr, log);
    empty->addRelatedPart(Email2::createRelatedFromFile(png, nullptr, log), log);
    EXPECT_TRUE(empty->isMultipartRelated());
    ASSERT_EQ(empty->getNumParts(), 1);
    EXPECT_STREQ(empty->getPart(0)->contentType().getString(), "image/png");
    // Code page 0 is how the cleared charset reads back.
    EXPECT_EQ(empty->charset().getCodePage(), 0);

    // Attaching to a related e-mail wraps the related parts first.
    ASSERT_TRUE(empty->addFileAttachment(pdf, nullptr, type, log));
    EXPECT_TRUE(empty->isMultipartMixed());
    ASSERT_EQ(empty->getNumParts(), 2);
    EXPECT_TRUE(empty->getPart(0)->isMultipartRelated());
    EXPECT_EQ(empty->getPart(0)->getNumParts(), 1);
    EXPECT_EQ(empty->getPart(0)->header().getNumFields(), 1);
}
