/*
 * Checks how createFromMimeText loads MIME text into an Email2 tree, and how the copy methods
 * clone2 and cloneAndReplace carry recipients, substituted text and certificates. The helpers in
 * the anonymous namespace build the input. load parses text through a discarding log. mixed wraps
 * given part texts in a multipart/mixed message with boundary XX. shape prints the loaded tree
 * recursively, so each loading test compares one string against the tree the loader is expected to
 * produce. The copy tests release every e-mail at the end and check the certificate reference
 * count, so each copy must give back what it took.
 */
#include "email/message/EmailLoad.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "email/message/Email2.h"
#include "email/message/EmailRender.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogNull.h"
#include "foundation/StringPair.h"
#include "foundation/Psdk.h"
#include "pki/crypt/CryptoSettings2.h"
#include "mail/pki/x509/X509TestSupport.h"

namespace {

// Every load test uses this one fixed argument set; a null result means the text did not load, so
// each test asserts on it before dereferencing.
std::unique_ptr<Email2> load(const std::string& text) {
    StringBuffer sb;
    sb.append(text.c_str());
    LogNull log;
    return std::unique_ptr<Email2>(createFromMimeText(sb, true, false, CryptoSettings2(), nullptr, log, false));
}

// The tree as "type[child,child]".
std::string shape(const Email2& e) {
    // A leaf prints only its content type; for example a mixed root holding a text part and a pdf
    // part prints multipart/mixed[text/plain,application/pdf].
    std::string out = e.contentType().getString();
    if (e.getNumParts() == 0) return out;
    out += "[";
    // The comma goes before every child except the first, so the list never starts or ends with a
    // separator.
    for (int32_t i = 0; i < e.getNumParts(); ++i) out += (i ? "," : "") + shape(*e.getPart(i));
    return out + "]";
}

// kPdf, kPlain and kHtml are complete part texts (header, blank line, body) ready to follow a
// boundary line; only kPdf carries a file name, which is what makes it count as a file.
const std::string kPdf =
    "Content-Type: application/pdf; name=\"a.pdf\"\r\nContent-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename=\"a.pdf\"\r\n\r\nJVBERi0xLjQK\r\n";
const std::string kPlain = "Content-Type: text/plain; charset=utf-8\r\n\r\nhola\r\n";
const std::string kHtml = "Content-Type: text/html; charset=utf-8\r\n\r\n<b>hola</b>\r\n";

// Each part gets its own --XX delimiter line and the message ends with --XX--, so the parts must
// end in their own CRLF, as the constants do.
std::string mixed(const std::vector<std::string>& parts) {
    std::string text = "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n";
    for (const auto& p : parts) text += "--XX\r\n" + p;
    return text + "--XX--\r\n";
}

// why labels the failure output, text is the raw message and shape the expected tree string.
struct LoadCase { const char* why; std::string text; const char* shape; };

}  // namespace

// A lone attachment gains a text/plain part in front of it under multipart/mixed. Plain and html
// side by side are grouped under multipart/alternative, nested inside mixed when a file follows.
// An html part with a disposition file name counts as a file and is not grouped.
TEST(EmailLoad, NormalisesTheTree) {
    const LoadCase cases[] = {
        {"only an attachment", "Subject: s\r\n" + kPdf, "multipart/mixed[text/plain,application/pdf]"},
        {"plain, html and a file", mixed({kPlain, kHtml, kPdf}),
         "multipart/mixed[multipart/alternative[text/plain,text/html],application/pdf]"},
        {"plain and html alone", mixed({kPlain, kHtml}), "multipart/alternative[text/plain,text/html]"},
        {"html with a file name stays apart",
         mixed({kPlain, "Content-Type: text/html\r\nContent-Disposition: inline; filename=\"p.htm\"\r\n\r\n<b>x</b>\r\n",
                kPdf}),
         "multipart/mixed[text/plain,text/html,application/pdf]"},
    };
    for (const auto& c : cases) {
        auto e = load(c.text);
        // ASSERT stops at the first message that fails to load, since shape would otherwise
        // dereference null.
        ASSERT_TRUE(e) << c.why;
        EXPECT_EQ(shape(*e), c.shape) << c.why;
    }
}

TEST(EmailLoad, KeepsHeaderAddressesAndDates) {
    auto e = load("To: a@x.com\r\nSubject: s\r\nTo: b@x.com, c@x.com\r\nDelivery-Date: Tue, 1 Mar 2022 10:00:00 +0000\r\n"
                  "\r\nbody\r\n");
    ASSERT_TRUE(e);
    // Recipient kind 1 counts the To addresses: one from the first To field and two from the
    // second, three in all.
    EXPECT_EQ(e->getNumRecipients(1), 3);
    SystemTimeRec date;
    // The year comes from Delivery-Date, and the test then checks that no Date field was created
    // to hold it.
    e->getDate(date);
    EXPECT_EQ(date.m_year, 2022);
    EXPECT_EQ(e->header().getNumFields(), 3);   // the merged To, Subject, Delivery-Date
    EXPECT_FALSE(e->hasHeaderField("Date"));
}

TEST(EmailLoad, Utf16HtmlBecomesUtf8UnlessAWordFile) {
    // The length argument keeps the embedded zero bytes; a C-string constructor would stop at the
    // first one.
    const std::string utf16("<\0b\0>\0\xE9\0", 8);
    // The first pass has no name parameter and expects conversion; the second names a .doc file
    // and expects the bytes left alone.
    for (const char* name : {"", "; name=\"x.doc\""}) {
        auto e = load(std::string("Content-Type: text/html") + name + "\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
                      "PLACEHOLDER");
        ASSERT_TRUE(e);
        // Only the converter is under test, so the loaded body is replaced with raw UTF-16 bytes
        // before convertUtf16HtmlBody runs.
        e->bodyData().clear();
        e->bodyData().append(utf16.data(), static_cast<uint32_t>(utf16.size()));
        LogNull log;
        convertUtf16HtmlBody(*e, log);
        const std::string body(reinterpret_cast<const char*>(e->bodyData().getData()), e->bodyData().getSize());
        // For the unnamed pass the eight UTF-16 bytes must come out as the five UTF-8 bytes
        // expected below.
        if (*name) EXPECT_EQ(body, utf16);
        else EXPECT_EQ(body, "<b>\xC3\xA9");
    }
}

// The copy must keep the Bcc recipient (kind 3) as well as the To recipient (kind 1).
// cloneAndReplace must apply each pair in the subject, in the body bytes and in recipient names;
// for example Hola NAME becomes Hola Ana while the Bcc entry survives.
TEST(EmailCopies, CopiesKeepBccAndReplaceEverywhere) {
    LogNull log;
    std::unique_ptr<Email2> e(Email2::createNew());
    e->setHeaderField("Subject", "Hola NAME", log);
    e->addRecipient(1, "NAME", "to@x.com", log);
    e->addRecipient(3, "Oculto", "bcc@x.com", log);
    DataBuffer body;
    // 12 is the byte length of the literal without its terminating zero.
    body.append("Querido NAME", 12);
    e->setBody(body, true, StringBuffer("text/plain"), nullptr, nullptr, log);

    std::unique_ptr<Email2> copy(e->clone2(log));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getNumRecipients(3), 1);
    EXPECT_EQ(copy->getNumRecipients(1), 1);

    ExtPtrArray pairs;
    pairs.appendPtr(StringPair::createNewObject("NAME", "Ana"));
    std::unique_ptr<Email2> replaced(e->cloneAndReplace(pairs, log));
    pairs.removeAllObjects();
    ASSERT_TRUE(replaced);
    StringBuffer subject, to;
    replaced->getSubject(subject, log);
    EXPECT_STREQ(subject.getString(), "Hola Ana");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(replaced->bodyData().getData()), replaced->bodyData().getSize()),
              "Querido Ana");
    replaced->getRecipientName(1, 0, to, log);
    EXPECT_STREQ(to.getString(), "Ana");
    EXPECT_EQ(replaced->getNumRecipients(3), 1);
}

// With no disposition file name, getAttachmentFilename falls back to a name ending in the type's
// extension, so application/pdf gives attachedFile.pdf. Once the disposition carries an RFC 2047
// encoded word, its decoded UTF-8 form is returned instead.
TEST(EmailCopies, AttachmentFileNameFallsBackToTheType) {
    LogNull log;
    std::unique_ptr<Email2> part(Email2::createBare());
    part->setContentType("application/pdf", nullptr, nullptr, nullptr, _tvCharset(), nullptr, nullptr, nullptr, log);
    StringBuffer name;
    part->getAttachmentFilename(name, log);
    EXPECT_STREQ(name.getString(), "attachedFile.pdf");
    part->setDisposition("attachment", "=?utf-8?Q?caf=C3=A9.pdf?=", log);
    part->getAttachmentFilename(name, log);
    EXPECT_STREQ(name.getString(), "caf\xC3\xA9.pdf");
}

TEST(EmailLoad, UuencodedFilesInAPlainBodyBecomeAttachments) {
    const std::string block = "begin 644 photo.jpg\r\n+_]C_X``02D9)1@``\r\n`\r\nend\r\n";
    // A begin/end block after the text is split off: the text before it stays as part 0 and the
    // block becomes an image/jpeg part named from the begin line.
    auto e = load("Subject: s\r\n\r\nTe mando la foto.\r\n\r\n" + block);
    ASSERT_TRUE(e);
    EXPECT_EQ(shape(*e), "multipart/mixed[text/plain,image/jpeg]");
    const Email2& text = *e->getPart(0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.bodyData().getData()), text.bodyData().getSize()),
              "Te mando la foto.\r\n\r\n");
    const Email2& photo = *e->getPart(1);
    StringBuffer name;
    LogNull log;
    photo.getAttachmentFilename(name, log);
    EXPECT_STREQ(name.getString(), "photo.jpg");
    // The decoded block must equal exactly these 11 bytes, so the length check also rules out
    // trailing padding.
    EXPECT_TRUE(photo.bodyData().equalsBytes("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11));

    // Only the usual modes count as files: anything else is text the sender wrote.
    auto script = load("Subject: s\r\n\r\nbegin 755 run.sh\r\n+_]C_X``02D9)1@``\r\n`\r\nend\r\n");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->getNumParts(), 0);
    EXPECT_TRUE(script->bodyData().containsSubstring("begin 755", 100));
}

// Copies keep the S/MIME certificates: clone2 every list and the signing certificate,
// cloneAndReplace only what a send needs (the certificate to sign with, those to encrypt for).
TEST(EmailCopies, CopiesCarryTheirCertificates) {
    // Both certificates must load before any list is filled; every later check compares pointers
    // to them.
    CertRef signer("chain_leaf.der"), recipient("chain_mid.der");
    ASSERT_TRUE(signer.cert && recipient.cert);
    LogNull log;
    std::unique_ptr<Email2> email(Email2::createNew());
    email->setSigningCert(signer.cert);
    // The recipient certificate goes into all three lists, so each copy can be checked list by
    // list.
    for (ExtPtrArray* list : {&email->signerCerts(), &email->decryptCerts(), &email->encryptCerts()})
        ASSERT_TRUE(CertificateHolder::appendNewCertHolder(recipient.cert, *list, log));
    // The count includes the original e-mail's own reference; clone2 is expected to add exactly
    // one more.
    const int32_t held = signer.cert->getRefCount();

    std::unique_ptr<Email2> copy(email->clone2(log));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->signingCert(), signer.cert);
    EXPECT_EQ(signer.cert->getRefCount(), held + 1);
    for (ExtPtrArray* list : {&copy->signerCerts(), &copy->decryptCerts(), &copy->encryptCerts()})
        EXPECT_EQ(CertificateHolder::getNthCert(*list, 0), recipient.cert);

    ExtPtrArray pairs;
    std::unique_ptr<Email2> replaced(email->cloneAndReplace(pairs, log));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->signingCert(), signer.cert);
    EXPECT_EQ(replaced->encryptCerts().getSize(), 1);
    // cloneAndReplace keeps only the encryption list, so the signer and decrypt lists together
    // hold zero.
    EXPECT_EQ(replaced->signerCerts().getSize() + replaced->decryptCerts().getSize(), 0);

    copy.reset();
    replaced.reset();
    email.reset();
    // held already counted the original's reference, so once the original, the clone and the
    // replaced copy are all destroyed the count must drop to held - 1.
    EXPECT_EQ(signer.cert->getRefCount(), held - 1) << "every e-mail lets go of its reference";
}
