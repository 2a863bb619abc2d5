// The public classes as the application sees them: texts in and out, the result ring,
// the last-error file, the progress adaptor and construction when memory runs out.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "email/api/ClsEmail.h"
#include "email/api/TvMail.h"
#include "email/message/Email2.h"
#include "foundation/AllocSeam.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "peers/PeerProcess.h"

namespace {

// Converts a UTF-16 result to UTF-8 through XString, so assertions can compare it with narrow
// literals.
std::string utf8(const char16_t* text) {
    XString x;
    x.setFromWideStr(text);
    return x.getUtf8();
}

// A null pointer given to a setter is expected to act like an empty string. The subject set to
// "Old" ends up empty instead of keeping its old value. AddTo accepts a null name, while AddCC
// refuses a null address.
TEST(TvEmailW, NullTextsActAsEmptyOnes) {
    TvEmailW email;
    email.put_Subject(u"Old");
    email.put_Subject(nullptr);
    email.put_Body(nullptr);
    email.put_FromName(nullptr);
    email.put_Charset(nullptr);
    EXPECT_TRUE(email.AddTo(nullptr, u"a@example.com"));
    EXPECT_FALSE(email.AddCC(u"Name", nullptr));
    TvString type;
    // A null path fails, yet the out-parameter still reads as an empty string rather than as null
    // text.
    EXPECT_FALSE(email.AddFileAttachment(nullptr, type));
    EXPECT_STREQ(utf8(type.getString()).c_str(), "");

    bool replaced;
    // The message model behind the wrapper is read directly, so the check covers the header
    // actually built and not only the wrapper's getters. replaced is required by the signature and
    // is not examined.
    Email2* model = email.implementation()->getEmailForSending(replaced);
    StringBuffer subject, to;
    LogNull quiet;
    // The Subject must be reported present with an empty value: the null put overwrote "Old"
    // rather than dropping the header.
    EXPECT_TRUE(model->getHeaderField("Subject", subject, quiet));
    EXPECT_STREQ(subject.getString(), "");
    model->getHeaderField("To", to, quiet);
    EXPECT_STREQ(to.getString(), "a@example.com");
}

// The attachment's content type and the related file's content id come back through TvString
// out-parameters. The id must be a bare token without angle brackets, so it can follow "cid:" in
// HTML, as the send tests do.
TEST(TvEmailW, AttachmentAndRelatedFileResultsComeBackAsText) {
    ScratchFolder folder;
    const std::string picture = folder.write("logo.png", "\x89PNG\r\n\x1a\n");
    const std::string sheet = folder.write("datos.csv", "a;b\n");
    TvEmailW email;
    TvString type, id;
    XString path;
    path.setFromUtf8(sheet.c_str());
    ASSERT_TRUE(email.AddFileAttachment(path.getWideStr(), type));
    EXPECT_EQ(utf8(type.getString()), "text/csv");
    path.setFromUtf8(picture.c_str());
    ASSERT_TRUE(email.AddRelatedFile(path.getWideStr(), id));
    const std::string cid = utf8(id.getString());
    EXPECT_EQ(cid.find_first_of("<>"), std::string::npos);
    EXPECT_FALSE(cid.empty());
    // clear() empties the out-parameter, so a later read yields "" and not the "text/csv" left
    // from the attachment.
    type.clear();
    EXPECT_EQ(utf8(type.getString()), "");
}

// Exposes the ring the text-returning operations use.
struct RingUser : TvWideCharBase {
    // Takes the next ring slot, appends the UTF-8 text and returns the slot's wide pointer. A slot
    // that cannot be had gives null, which the out-of-memory test checks.
    const char16_t* produce(const char* text) {
        TvString* slot = nextResult();
        if (!slot) return nullptr;
        slot->text()->appendUtf8(text);
        return slot->getString();
    }
    // Hands back the slot object itself, so a test can compare slot identity across calls.
    TvString* slotOfNext() { return nextResult(); }
};

// produce("first") plus nine more calls fill ten slots. The first pointer must still read "first",
// so no earlier slot was touched. The eleventh call wraps to the first slot, and it reads
// "eleventh" rather than "firsteleventh", which shows the slot was emptied before the append.
TEST(TvWideCharBase, AResultStaysValidThroughNineMoreAndTheTenthReusesItsSlot) {
    RingUser ring;
    const char16_t* first = ring.produce("first");
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 9; ++i) ring.produce(("later " + std::to_string(i)).c_str());
    EXPECT_EQ(utf8(first), "first");
    const char16_t* eleventh = ring.produce("eleventh");
    EXPECT_EQ(utf8(eleventh), "eleventh");

    // Ten results later the same string object comes round again, emptied.
    RingUser fresh;
    // Call 1 returns one, calls 2 to 10 take the other nine slots, and call 11 must return the
    // same TvString object.
    TvString* one = fresh.slotOfNext();
    for (int i = 0; i < 9; ++i) fresh.slotOfNext();
    EXPECT_EQ(fresh.slotOfNext(), one);
}

// The ring is built before the failure guard is armed, so only the slot request inside produce
// meets the failing allocation. It must surface as a null text.
TEST(TvWideCharBase, ARingSlotThatCannotBeMadeGivesNull) {
    RingUser ring;
    AllocSeam::ScopedFailure failure(1);
    EXPECT_EQ(ring.produce("x"), nullptr);
}

// A send to a host under the reserved .invalid domain must fail, which records the error.
// SaveLastError writes it to a file. Python then parses that file and looks for an element tagged
// SendEmail, which checks both that the XML is well formed and that it names the failed call.
TEST(TvWideCharBase, SaveLastErrorWritesXmlThatPythonReads) {
    ScratchFolder folder;
    TvMailManW mailman;
    mailman.put_SmtpHost(u"no-such-host.invalid");
    TvEmailW email;
    email.put_FromAddress(u"me@example.com");
    email.AddTo(nullptr, u"to@example.com");
    EXPECT_FALSE(mailman.SendEmail(email));
    XString path;
    path.setFromUtf8((folder.path() + "/error.txt").c_str());
    ASSERT_TRUE(mailman.SaveLastError(path.getWideStr()));
    const std::string root = runPeer("/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as E; "
                                     "print(any(e.tag == 'SendEmail' for e in E.parse(sys.argv[1]).iter()))\" '" +
                                     folder.path() + "/error.txt'");
    // Python prints True and a newline only when parsing succeeded and the element was found.
    EXPECT_EQ(root, "True\n");
    // Null, empty and whitespace-only paths are each refused instead of naming a file.
    for (const char16_t* blank : {static_cast<const char16_t*>(nullptr), u"", u" \t "})
        EXPECT_FALSE(mailman.SaveLastError(blank));
}

// A null email is refused with false. RequireSslCertVerify starts false and keeps the value given
// to its setter.
TEST(TvMailManW, SendEmailWithNullEmailAnswersFalse) {
    TvMailManW mailman;
    EXPECT_FALSE(mailman.SendEmail(static_cast<TvEmailW*>(nullptr)));
    EXPECT_FALSE(mailman.get_RequireSslCertVerify());
    mailman.put_RequireSslCertVerify(true);
    EXPECT_TRUE(mailman.get_RequireSslCertVerify());
}

// A sink that answers nothing: the abort flag it is handed must already be false.
struct SilentSink : TvMailManProgressW {};

// The adaptor is tried with no target and with a sink that overrides nothing. In both cases a true
// abort flag must come back false, so a stale true cannot cancel the operation. The text events
// only have to run without a target to receive them.
TEST(TvMailManCbW, AbortFlagIsResetBeforeTheSinkSeesIt) {
    SilentSink sink;
    for (TvMailManProgressW* target : {static_cast<TvMailManProgressW*>(nullptr), static_cast<TvMailManProgressW*>(&sink)}) {
        TvMailManCbW adaptor(target);
        bool abort = true;
        adaptor.percentDone(50, abort);
        EXPECT_FALSE(abort);
        abort = true;
        adaptor.abortCheck(abort);
        EXPECT_FALSE(abort);
        adaptor.progressInfo("SmtpCmdSent", "MAIL FROM");
        adaptor.sixTextEvent("a", "b", "c", "d", "e", "f", 6);
    }
}

// Each block arms a one-allocation failure before constructing. The object must then answer its
// calls with false or null instead of using an inner object that was never made.
TEST(PublicClasses, ConstructionWithoutMemoryFailsCleanly) {
    {
        AllocSeam::ScopedFailure failure(1);
        TvEmailW email;
        email.put_Subject(u"x");
        EXPECT_FALSE(email.AddTo(u"a", u"a@example.com"));
        EXPECT_FALSE(email.SaveLastError(u"/tmp/never-written.txt"));
        // A null implementation() is how the wrapper shows that its inner object does not exist.
        EXPECT_EQ(email.implementation(), nullptr);
    }
    {
        AllocSeam::ScopedFailure failure(1);
        TvMailManW mailman;
        TvEmailW email;   // made after the failure
        mailman.put_SmtpHost(u"localhost");
        EXPECT_FALSE(mailman.SendEmail(email));
        EXPECT_FALSE(mailman.SaveLastError(u"/tmp/never-written.txt"));
    }
    {
        AllocSeam::ScopedFailure failure(1);
        // A TvString whose storage could not be made returns null from getString, and clear() on
        // it must not crash.
        TvString text;
        EXPECT_EQ(text.getString(), nullptr);
        text.clear();
    }
}

}  // namespace

// What openssl enc -aes-128-cbc made of "clave secreta del buzon 2024" under the key and IV below.
TEST(TvCrypt2W, DecryptsWhatOpensslEncrypted) {
    // Algorithm, mode, key length, padding, input encoding, key and IV must all match the
    // encryption settings for the known plaintext to come back.
    TvCrypt2W crypt;
    crypt.put_CryptAlgorithm(u"aes");
    crypt.put_CipherMode(u"cbc");
    crypt.put_KeyLength(128);
    crypt.put_PaddingScheme(0);
    crypt.put_EncodingMode(u"base64");
    crypt.SetEncodedKey(u"000102030405060708090a0b0c0d0e0f", u"hex");
    crypt.SetEncodedIV(u"0f0e0d0c0b0a09080706050403020100", u"hex");
    const char16_t* encrypted = u"POwbMhZ9P8euhJ+zfbG3f5g8VqhTH8TLtixB4bXIqfY=";
    // decryptStringENC returns a pointer into the result ring. DecryptStringENC writes into a
    // caller-owned TvString and returns success. Both must give the same text.
    const char16_t* plain = crypt.decryptStringENC(encrypted);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(utf8(plain), "clave secreta del buzon 2024");
    TvString again;
    EXPECT_TRUE(crypt.DecryptStringENC(encrypted, again));
    EXPECT_EQ(utf8(again.getString()), "clave secreta del buzon 2024");

    // Padding is taken as it comes, so another key gives other text, not a refusal.
    crypt.SetEncodedKey(u"ffffffffffffffffffffffffffffffff", u"hex");
    const char16_t* wrong = crypt.decryptStringENC(encrypted);
    // wrong may be null, so it is mapped to an empty string before the comparison.
    EXPECT_NE(wrong ? utf8(wrong) : std::string(), "clave secreta del buzon 2024");
    // plain came from the ring two results earlier, well within its ten slots, so it still holds
    // the first decryption.
    EXPECT_EQ(utf8(plain), "clave secreta del buzon 2024") << "an earlier result stays in its slot";
}

// RFC 7914's PBKDF2-HMAC-SHA-256 vector; fresh random bytes on every call; a count or
// length the derivation cannot take is refused with its reason in the log.
TEST(TvCrypt2W, DerivesKeysFromPasswordsAndDrawsRandomBytes) {
    TvCrypt2W crypt;
    // Hex output mode makes the 64-byte derived key come back as 128 hex digits, and 16 random
    // bytes as 32.
    crypt.put_EncodingMode(u"hex");
    TvString key;
    ASSERT_TRUE(crypt.Pbkdf2(u"passwd", u"sha256", u"73616c74", 1, 64, key));
    std::string hex = utf8(key.getString());
    // Digits are lowercased so the comparison holds whichever case the encoder uses.
    for (char& c : hex) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(hex, "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                   "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");

    TvString first, second;
    ASSERT_TRUE(crypt.GenRandomBytesENC(16, first));
    ASSERT_TRUE(crypt.GenRandomBytesENC(16, second));
    EXPECT_EQ(utf8(first.getString()).size(), 32u);
    // Two separate draws must differ.
    EXPECT_NE(utf8(first.getString()), utf8(second.getString()));

    // Zero iterations, a zero-byte key length and a length of 1025 are each refused. Each refusal
    // must leave key empty rather than still holding the derived key from above.
    for (const auto& [iterations, bytes] : {std::pair{0, 32}, std::pair{1, 0}, std::pair{1, 1025}}) {
        EXPECT_FALSE(crypt.Pbkdf2(u"passwd", u"sha256", u"73616c74", iterations, bytes, key))
            << iterations << " " << bytes;
        EXPECT_STREQ(utf8(key.getString()).c_str(), "");
    }
    const std::string path = ::testing::TempDir() + "pbkdf2-refused.txt";
    // SaveLastError takes a UTF-16 path, and the narrow path is widened byte by byte. This works
    // for an ASCII temp path.
    const std::u16string widePath(path.begin(), path.end());
    ASSERT_TRUE(crypt.SaveLastError(widePath.c_str()));
    std::ifstream saved(path);
    const std::string log((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("iteration count"), std::string::npos) << log;
    // A request for zero random bytes is refused.
    EXPECT_FALSE(crypt.GenRandomBytesENC(0, first));
}
