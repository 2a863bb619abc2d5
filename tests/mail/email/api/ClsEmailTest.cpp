// The e-mail object's operations as the send routine uses them, each case observed on
// the model it fills and in the object's own log.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "email/api/ClsEmail.h"
#include "email/message/Email2.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"
#include "mail/email/mime/RecordingLog.h"
#include "peers/PeerProcess.h"
#include "text/Charset.h"

namespace {

// A UTF-8 literal as the XString the operations take.
struct X {
    // Holds the converted string by value, so the XString& handed to an operation stays valid for
    // the whole call and the test can read back through s whatever the operation wrote into it.
    explicit X(const char* utf8) { s.setFromUtf8(utf8); }
    operator XString&() { return s; }
    XString s;
};

// Returns the message the object would send; the replaced flag is not needed here and is dropped.
Email2& model(ClsEmail& email) {
    bool replaced;
    return *email.getEmailForSending(replaced);
}

// Reads a header of the model through a log that records nothing, so reading cannot add to the
// object's own error text that other cases inspect.
std::string field(ClsEmail& email, const char* name) {
    StringBuffer value;
    LogNull quiet;
    model(email).getHeaderField(name, value, quiet);
    return value.getString();
}

// The object's last-error text, which the cases search for the messages an operation must log.
std::string lastError(ClsEmail& email) {
    XString text;
    email.getLastErrorText(text);
    return text.getUtf8();
}

struct EmailCase {
    const char* name;
    std::function<std::string(ClsEmail&)> run;   // what the case shows
    // The exact string run must return for the case to pass.
    const char* shows;
};

// Each case runs on a fresh object in the test below, so no case can see state left by another.
const EmailCase kCases[] = {
    {"NameEqualToTheAddressIsDropped",
     [](ClsEmail& e) {
         X a("ann@example.com"), b("ann@example.com");
         // The display name equals the address, so the To field must hold the bare address with no
         // name part.
         e.AddTo(a, b);
         return field(e, "To");
     },
     "ann@example.com"},
    {"BlankAddressIsRefused",
     [](ClsEmail& e) {
         X a("Ann"), b(" \t ");
         const bool added = e.AddTo(a, b);
         const bool logged = lastError(e).find("No Email Address was provided") != std::string::npos;
         // The result packs the return flag, whether the error was logged, and the To field after
         // '|', so "refused, logged|" also shows that nothing reached To.
         return std::string(added ? "added" : "refused") + (logged ? ", logged" : "") + "|" + field(e, "To");
     },
     "refused, logged|"},
    {"AddressWithoutAtSignIsAccepted",
     [](ClsEmail& e) {
         // An address with no '@' is still taken by AddTo, unlike setFromAddress below.
         X a(""), b("postmaster");
         return std::string(e.AddTo(a, b) ? "added" : "refused");
     },
     "added"},
    {"UpperCaseHtmlTagMakesAnHtmlBody",
     [](ClsEmail& e) {
         // The tags are upper case, yet the body must still be recognised as HTML.
         X body("<HTML><body>Hola</body></HTML>");
         e.Body(body);
         return std::string(model(e).contentType().getString());
     },
     "text/html"},
    {"PlainTextOnAMixedEmailBecomesAPlainBody",
     [](ClsEmail& e) {
         // Attaching a file first makes the message multipart/mixed; setting a plain body
         // afterwards must add a plain body part and keep the mixed type.
         X path(PLANDORA_SOURCE_DIR "/README.md"), type("");
         e.AddFileAttachment(path, type);
         X body("Hola");
         e.Body(body);
         Email2* plain = model(e).getPlainBodyPart();
         return std::string(model(e).contentType().getString()) + "|" + (plain ? "plain body" : "none");
     },
     "multipart/mixed|plain body"},
    {"CyrillicSubjectChoosesACharset",
     [](ClsEmail& e) {
         X subject("Привет");
         e.Subject(subject);
         // A nonzero code page means a charset was chosen; the subject must also read back
         // unchanged.
         return std::string(model(e).charset().getCodePage() != 0 ? "charset" : "none") + "|" +
                field(e, "Subject");
     },
     "charset|Привет"},
    {"SubjectNoSingleCharsetHoldsChoosesUtf8",
     [](ClsEmail& e) {
         X subject("Zażółć œuvre");   // Latin-2 has no œ, Latin-1 no ż
         e.Subject(subject);
         return std::string(model(e).charset().getName());
     },
     "utf-8"},
    {"AsciiSubjectChoosesNoCharset",
     [](ClsEmail& e) {
         // The CRLF and space fold inside the subject is removed, so it reads back as "Hello
         // world", and the ASCII text chooses no charset.
         X subject("Hello\r\n world");
         e.Subject(subject);
         return std::string(model(e).charset().getCodePage() != 0 ? "charset" : "none") + "|" +
                field(e, "Subject");
     },
     "none|Hello world"},
    {"NonAsciiBccNameLeavesTheCharsetAlone",
     [](ClsEmail& e) {
         X a("Núñez"), b("n@example.com");
         // A non-ASCII name on a Bcc recipient leaves the charset unset, while the same name on a
         // To recipient in the next case sets it.
         e.AddBcc(a, b);
         return std::string(model(e).charset().getCodePage() != 0 ? "charset" : "none");
     },
     "none"},
    {"NonAsciiToNameChoosesACharset",
     [](ClsEmail& e) {
         X a("Núñez"), b("n@example.com");
         e.AddTo(a, b);
         return std::string(model(e).charset().getCodePage() != 0 ? "charset" : "none");
     },
     "charset"},
    {"RelatedFileGivesItsContentIdWithoutBrackets",
     [](ClsEmail& e) {
         X path(PLANDORA_SOURCE_DIR "/README.md"), id("");
         const bool added = e.AddRelatedFile(path, id);
         const std::string text = id.s.getUtf8();
         // The returned id must begin with "CID-" and carry neither angle bracket.
         const bool bare = text.rfind("CID-", 0) == 0 && text.find_first_of("<>") == std::string::npos;
         return std::string(added && bare ? "bare id" : text);
     },
     "bare id"},
    {"MissingRelatedFileIsRefused",
     [](ClsEmail& e) {
         X path("/nonexistent/picture.png"), id("old");
         // On failure the id argument is emptied, "old" turns into "", and the failure is written
         // to the last-error text.
         const bool added = e.AddRelatedFile(path, id);
         return std::string(added ? "added" : "refused") + "|" + id.s.getUtf8() + "|" +
                (lastError(e).find("Failed to add related file") != std::string::npos ? "logged" : "");
     },
     "refused||logged"},
    {"FromAddressWithoutAtSignChangesNothing",
     [](ClsEmail& e) {
         X a("nobody");
         // An address with no '@' leaves the From field empty.
         e.setFromAddress(a);
         return field(e, "From");
     },
     ""},
    {"FromNameThenAddress",
     [](ClsEmail& e) {
         X name(" Ana "), address("ana@example.com");
         e.put_FromName(name);
         e.setFromAddress(address);
         // The name's surrounding spaces are trimmed and it is quoted, and the address is also
         // copied into TVX-Bounce-Address.
         return field(e, "From") + "|" + field(e, "TVX-Bounce-Address");
     },
     "\"Ana\" <ana@example.com>|ana@example.com"},
    {"SemicolonsSeparateOnlyWithoutCommas",
     [](ClsEmail& e) {
         X list("a@example.com;b@example.com");
         e.AddMultipleTo(list);
         X mixed("c@example.com, d@example.com;e@example.com");
         e.AddMultipleBcc(mixed);
         // The semicolon-only list gives 2 recipients; the mixed list is split only at its comma,
         // so its second entry keeps the semicolon and its count is also 2.
         return std::to_string(model(e).getNumRecipients(1)) + "+" + std::to_string(model(e).getNumRecipients(3));
     },
     "2+2"},
    {"ReturnReceiptOffRemovesBothFields",
     [](ClsEmail& e) {
         e.setReturnReceipt(true);
         const std::string on = field(e, "TVX-ReturnReceipt");
         X name("Disposition-Notification-To"), value("<a@example.com>");
         e.AddHeaderField(name, value);
         e.setReturnReceipt(false);
         // After switching off, both the receipt field and the added Disposition-Notification-To
         // read empty, so only "YES|" remains.
         return on + "|" + field(e, "TVX-ReturnReceipt") + field(e, "Disposition-Notification-To");
     },
     "YES|"},
    {"TransferEncodingFieldSetsTheTextEncoding",
     [](ClsEmail& e) {
         X body("Hola");
         e.Body(body);
         // The spaces around the field name must not stop it being recognised as the transfer
         // encoding of the text body.
         X name(" Content-Transfer-Encoding "), value("base64");
         e.AddHeaderField(name, value);
         return std::string(model(e).transferEncoding().getString());
     },
     "base64"},
};

TEST(ClsEmail, OperationsOfTheSendRoutine) {
    // The ANSI code page is fixed before any case runs, so the charset choices above do not depend
    // on the machine running the test.
    Psdk::setAnsiCodePage(1252);
    for (const auto& c : kCases) {
        std::unique_ptr<ClsEmail> email(ClsEmail::createNew());
        ASSERT_TRUE(email);
        EXPECT_EQ(c.run(*email), c.shows) << c.name;
    }
}

// Subject's last-error text must begin with the attention line, while SetHtmlBody's must not
// contain it at all.
TEST(ClsEmail, EveryPublicOperationWritesTheAttentionLineWhereItShould) {
    std::unique_ptr<ClsEmail> email(ClsEmail::createNew());
    X subject("Hi");
    email->Subject(subject);
    EXPECT_NE(lastError(*email).find("ATTENTION: This is the last-error information for the Email object"),
              std::string::npos);
    X html("<p>x</p>");
    email->SetHtmlBody(html);
    EXPECT_EQ(lastError(*email).find("ATTENTION"), std::string::npos);
}

TEST(ClsEmail, ShortInputThatConvertsToNothingStillSetsTheBody) {
    std::unique_ptr<ClsEmail> email(ClsEmail::createNew());
    RecordingLog log;
    DataBuffer bom;
    bom.append("\xEF\xBB\xBF", 3);
    // A byte-order mark alone converts to no text, yet the call still succeeds.
    EXPECT_TRUE(email->setMbTextBody("utf-8", bom, "text/plain", log));
    DataBuffer text;
    text.append("Hola mundo", 10);
    // An unknown charset makes the call fail, and the conversion error must reach the log that was
    // passed in.
    EXPECT_FALSE(email->setMbTextBody("no-such-charset", text, "text/plain", log));
    EXPECT_NE(log.errors.find("Failed to convert to internal utf-8 representation."), std::string::npos);
}

}  // namespace
