/*
 * Checks the sender and recipient handling of Email2: how the first From fixes the bounce address,
 * how a name with an apostrophe parses, how To, Cc and Bcc lists, the envelope list and recipient
 * copies behave, and which RFC 2047 encoding each charset gets. bounce reads getBounceAddress
 * through a discarding log so tests can compare plain strings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "email/message/Email2.h"
#include "email/message/EmailRender.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogNull.h"
#include "foundation/StringPair.h"
#include "mail/email/message/HeaderField.h"

namespace {

std::string bounce(const Email2& e) {
    StringBuffer sb;
    LogNull log;
    e.getBounceAddress(sb, log);
    return sb.getString();
}

}  // namespace

// The first From address is stored in a TVX-Bounce-Address field, and later From changes leave it;
// once that field is removed the bounce address follows the current From.
TEST(EmailRecipients, FirstFromSetsTheBounceAddressForGood) {
    LogNull log;
    std::unique_ptr<Email2> e(Email2::createNew());
    e->setFromName("Ana", log);
    e->setFromAddress("ana@example.com", log);
    EXPECT_EQ(field(*e, "From"), "\"Ana\" <ana@example.com>");
    e->setFromName("Ana Pérez", log);   // after the address: the name changes at once
    EXPECT_NE(field(*e, "From").find("Ana P"), std::string::npos);
    e->setFromFullAddress("Luis <luis@example.com>", log);
    EXPECT_EQ(field(*e, "TVX-Bounce-Address"), "ana@example.com");
    EXPECT_EQ(bounce(*e), "ana@example.com");
    e->removeHeaderField("TVX-Bounce-Address");
    EXPECT_EQ(bounce(*e), "luis@example.com");

    // A value with no at sign is kept as the field text, while getFromAddress still returns the
    // last address it parsed.
    e->setHeaderField("From", "Only A Name", log);   // no at sign: the name, and the field as given
    EXPECT_EQ(field(*e, "From"), "Only A Name");
    StringBuffer addr;
    e->getFromAddress(addr);
    EXPECT_STREQ(addr.getString(), "luis@example.com");
}

TEST(EmailRecipients, ApostropheInAnUnquotedNameStaysInTheName) {
    LogNull log;
    std::unique_ptr<Email2> e(Email2::createNew());
    e->setFromFullAddress("Dan O'Neil <dan@example.com>", log);
    StringBuffer name, decoded;
    e->getFromFullAddressDecoded(decoded, log);
    EXPECT_NE(std::string(decoded.getString()).find("O'Neil"), std::string::npos) << decoded.getString();
    StringBuffer addr;
    e->getFromAddress(addr);
    EXPECT_STREQ(addr.getString(), "dan@example.com");
}

TEST(EmailRecipients, ListsFieldsAndEnvelope) {
    LogNull log;
    std::unique_ptr<Email2> e(Email2::createNew());
    // Recipient kinds as used here: 1 To, 2 Cc, 3 Bcc. Names are trimmed and quoted, an empty
    // address is refused, and Bcc is never written as a field but getBccList joins it with bare
    // commas.
    e->addRecipient(1, "Ana", "ana@example.com", log);
    EXPECT_EQ(e->addRecipientsFromList(2, "b@example.com, \"Cé\" <c@example.com>", log), 2);
    e->addRecipient(3, " Bea ", "bea@example.com", log);
    e->addRecipient(3, nullptr, "hidden@example.com", log);
    EXPECT_FALSE(e->addRecipient(1, "x", "", log));
    EXPECT_EQ(field(*e, "To"), "\"Ana\" <ana@example.com>");
    EXPECT_EQ(e->getNumRecipients(2), 2);
    EXPECT_EQ(field(*e, "Cc").find(", "), std::string("b@example.com").size());
    EXPECT_EQ(field(*e, "Bcc"), "<none>");
    StringBuffer bcc;
    e->getBccList(bcc, log);
    EXPECT_STREQ(bcc.getString(), "\"Bea\" <bea@example.com>,hidden@example.com");

    ExtPtrArray replacements;
    replacements.appendPtr(StringPair::createNewObject("example.com", "example.org"));
    ExtPtrArray envelope;
    // The envelope lists every address in To, Cc, Bcc order with each replacement pair applied, so
    // example.com becomes example.org in all five.
    e->getAllRecipientAddresses(envelope, &replacements, log);
    const char* expected[] = {"ana@example.org", "b@example.org", "c@example.org", "bea@example.org",
                              "hidden@example.org"};
    ASSERT_EQ(envelope.getSize(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(envelope.sbAt(i)->getString(), expected[i]);
    envelope.removeAllSbs();
    replacements.removeAllObjects();

    std::unique_ptr<Email2> copy(Email2::createNew());
    // The destination comes first; all three kinds are copied, including Bcc.
    Email2::copyRecipientsFrom(*copy, *e);
    EXPECT_EQ(copy->getNumRecipients(1), 1);
    EXPECT_EQ(copy->getNumRecipients(2), 2);
    EXPECT_EQ(copy->getNumRecipients(3), 2);

    // Clearing one kind removes its field and leaves the others untouched.
    e->clearRecipients(1);
    EXPECT_EQ(field(*e, "To"), "<none>");
    EXPECT_EQ(e->getNumRecipients(2), 2);
}

struct WordCase { const char* charset; const char* text; const char* expected; };
constexpr WordCase kWords[] = {
    {"utf-8", "abc", "=?utf-8?Q?abc?="},          // plain ASCII is encoded too
    {"Shift_JIS", "abc", "=?Shift_JIS?B?YWJj?="},
    {"windows-1256", "abc", "=?windows-1256?B?YWJj?="},
    {"iso-8859-1", "a b", "=?iso-8859-1?Q?a_b?="},
};

// Even plain ASCII gets encoded. Per kWords, Shift_JIS and windows-1256 take B (base64) while
// utf-8 and iso-8859-1 take Q, where a space becomes _.
TEST(EmailRecipients, DisplayNameWordsPickBOrQByCharset) {
    for (const auto& c : kWords) {
        StringBuffer out;
        Email2::encodeRfc2047Word(c.text, static_cast<uint32_t>(std::strlen(c.text)), c.charset, out);
        EXPECT_STREQ(out.getString(), c.expected) << c.charset;
    }
}
