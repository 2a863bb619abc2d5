/*
 * Checks how single RFC 822 addresses and address lists are parsed and written back. Each table
 * row pairs an input with the stored name, the bare address and the rebuilt full address, so a new
 * form is added as one more row. createRfc822Address must refuse empty groups and too-short text.
 * createRfc822Addresses must split at commas outside quotes, skip duplicates and record group
 * membership. appendAddressList must then write a parsed list back in the form shown in the table.
 */
#include "email/mime/Rfc822Address.h"

#include <gtest/gtest.h>

#include <string>

#include "RecordingLog.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/LogNull.h"

namespace {

// name is the stored, possibly still-encoded name. full is what getFullAddress builds: the name in
// double quotes, followed by the address in angle brackets. With no name, only the bare address is
// written.
struct ParseCase {
    const char* text;
    const char* name;       // as stored
    const char* address;
    const char* full;       // getFullAddress
};
// These rows cover several cases. A parenthesised comment is dropped, and so is a display name
// equal to the address. Single quotes give way to double quotes. Two words with no at sign are
// read as a name and then an address. A semicolon-separated address with no at sign is kept whole.
// Raw non-ASCII bytes in a name are stored as a Q-encoded utf-8 word, with the comma and the space
// escaped as well.
constexpr ParseCase kParse[] = {
    {"\"Doe, John\" <john@example.com>", "Doe, John", "john@example.com", "\"Doe, John\" <john@example.com>"},
    {"John Doe <john@example.com>", "John Doe", "john@example.com", "\"John Doe\" <john@example.com>"},
    {"john@example.com (John)", "", "john@example.com", "john@example.com"},   // the comment goes
    {"<john@example.com>", "", "john@example.com", "john@example.com"},
    {"  john@example.com\t", "", "john@example.com", "john@example.com"},
    {"john@example.com <john@example.com>", "", "john@example.com", "john@example.com"},   // name = address
    {"'Ann' <ann@x.org>", "Ann", "ann@x.org", "\"Ann\" <ann@x.org>"},
    {"John Smith", "John", "Smith", "\"John\" <Smith>"},   // no at sign: two words
    {"C=US;O=Acme;CN=Bob", "", "C=US;O=Acme;CN=Bob", "C=US;O=Acme;CN=Bob"},
    {"\"Bob\" <C=US;O=Acme;CN=Bob>", "Bob", "C=US;O=Acme;CN=Bob", "\"Bob\" <C=US;O=Acme;CN=Bob>"},
    {"Jos\xC3\xA9, P <jp@x.es>", "=?utf-8?Q?Jos=C3=A9=2C_P?=", "jp@x.es", "\"=?utf-8?Q?Jos=C3=A9=2C_P?=\" <jp@x.es>"},
    {"=?utf-8?Q?Jos=C3=A9?= <jp@x.es>", "=?utf-8?Q?Jos=C3=A9?=", "jp@x.es", "\"=?utf-8?Q?Jos=C3=A9?=\" <jp@x.es>"},
};

// ASSERT rather than EXPECT ends the test at the first row that fails to parse, so the getter
// checks run only on addresses that parsed.
TEST(Rfc822Address, ParsesTheFormsOfRealMail) {
    LogNull log;
    for (const auto& c : kParse) {
        StringBuffer text(c.text);
        Rfc822Address a(text, log);
        ASSERT_TRUE(a.isValid()) << c.text;
        EXPECT_STREQ(a.getNameSb().getString(), c.name) << c.text;
        EXPECT_STREQ(a.getAddress(), c.address) << c.text;
        StringBuffer full;
        a.getFullAddress(full);
        EXPECT_STREQ(full.getString(), c.full) << c.text;
    }
}

// A parsed raw name is stored encoded. The Decoded getters turn it back into the input bytes, and
// the decoded full form still puts the name in double quotes.
TEST(Rfc822Address, DecodedFormsGiveUtf8Back) {
    LogNull log;
    StringBuffer text("Jos\xC3\xA9, P <jp@x.es>");
    Rfc822Address parsed(text, log);
    StringBuffer name, full;
    parsed.getNameDecoded(name, log);
    parsed.getFullAddressDecoded(full, log);
    EXPECT_STREQ(name.getString(), "Jos\xC3\xA9, P");
    EXPECT_STREQ(full.getString(), "\"Jos\xC3\xA9, P\" <jp@x.es>");

    // The two-argument constructor keeps the name bytes unencoded and strips the angle brackets
    // from the address it is given.
    Rfc822Address given("Jos\xC3\xA9", "<jp@x.es>", log);   // kept as given
    EXPECT_STREQ(given.getNameSb().getString(), "Jos\xC3\xA9");
    EXPECT_STREQ(given.getAddress(), "jp@x.es");
    // A null name is accepted. The raw and decoded full forms then differ only in the angle
    // brackets around an address whose quoted local part holds a space.
    Rfc822Address spaced(nullptr, "\"a b\"@x.es", log);
    StringBuffer raw, decoded;
    spaced.getFullAddress(raw);
    spaced.getFullAddressDecoded(decoded, log);
    EXPECT_STREQ(raw.getString(), "<\"a b\"@x.es>");   // a quoted space keeps the brackets
    EXPECT_STREQ(decoded.getString(), "\"a b\"@x.es");
    spaced.setAddress("<a b@x.es>");
    EXPECT_STREQ(spaced.getAddress(), "ab@x.es");   // unquoted spaces go
}

// The empty group is refused with exactly one logged error. The one-character input is refused
// without logging, which the count staying at one shows.
TEST(Rfc822Address, UndisclosedRecipientsAreRefusedWithTheMessage) {
    RecordingLog log;
    StringBuffer text("undisclosed-recipients:;");
    EXPECT_EQ(createRfc822Address(text, log), nullptr);
    EXPECT_EQ(log.errors, "RFC822 email address not valid\n");
    StringBuffer tooShort("x");
    EXPECT_EQ(createRfc822Address(tooShort, log), nullptr);
    EXPECT_EQ(log.errorCount, 1);   // no second message
}

// count is what createRfc822Addresses returns: the number of addresses it parsed, including
// duplicates it then left out of the array.
struct ListCase {
    const char* list;
    bool skipDuplicates;
    int count;
    const char* addresses;   // the kept addresses, joined by "|"
};
// The rows cover several cases. An empty piece between commas is neither kept nor counted. A
// duplicate that differs only in case is dropped but still counted. A folded CRLF-tab break acts
// as a separator gap. An empty group adds nothing to the array or to the count.
constexpr ListCase kLists[] = {
    {"\"Doe, John\" <j@x.com>, ann@y.org", false, 2, "j@x.com|ann@y.org"},
    {"a@x.com,,b@x.com", false, 2, "a@x.com|b@x.com"},   // the empty piece is skipped
    {"a@x.com, A@X.COM, b@x.com", true, 3, "a@x.com|b@x.com"},   // dropped, still counted
    {"a@x.com,\r\n\tb@x.com", false, 2, "a@x.com|b@x.com"},
    {"Undisclosed-Recipients:;, c@x.com", false, 1, "c@x.com"},
};

// The kept addresses are joined with | in array order before the comparison, so their order of
// appearance is part of what is checked.
TEST(CreateRfc822Addresses, SplitsListsOutsideQuotes) {
    LogNull log;
    for (const auto& c : kLists) {
        ExtPtrArray out;
        out.ownsItems = true;
        EXPECT_EQ(createRfc822Addresses(c.list, out, c.skipDuplicates, log), c.count) << c.list;
        std::string kept;
        for (int32_t i = 0; i < out.getSize(); ++i)
            kept += std::string(i ? "|" : "") + static_cast<Rfc822Address*>(out.elementAt(i))->getAddress();
        EXPECT_EQ(kept, c.addresses) << c.list;
    }
}

struct GroupCase {
    const char* list;
    const char* members;   // "group/name/address" of each member, joined by "|"
    const char* written;   // the list as appendAddressList writes it again
};
// The rows cover several cases. Members carry their group's name. A quoted group name containing a
// colon keeps its quotes. Empty groups vanish both from the array and from the rewritten list. A
// colon with no closing semicolon stays part of a display name. An address with a source route
// keeps the route and is written without brackets.
constexpr GroupCase kGroups[] = {
    {"Team: a@x.org, b@y.org;", "Team//a@x.org|Team//b@y.org", "Team: a@x.org, b@y.org;"},
    {"Team: \"Ann\" <a@x.org>, Bob <b@y.org>;, c@z.org", "Team/Ann/a@x.org|Team/Bob/b@y.org|//c@z.org",
     "Team: \"Ann\" <a@x.org>, \"Bob\" <b@y.org>;, c@z.org"},
    {"c@z.org, \"A: team\": a@x.org;", "//c@z.org|\"A: team\"//a@x.org", "c@z.org, \"A: team\": a@x.org;"},
    {"undisclosed-recipients:;", "", ""},
    {"Empty:;, One: o@x.org; , Two: t@y.org;", "One//o@x.org|Two//t@y.org", "One: o@x.org;, Two: t@y.org;"},
    {"Re: Ann <a@x.org>", "/Re: Ann/a@x.org", "\"Re: Ann\" <a@x.org>"},   // no ";": no group
    {"<@relay.org:a@x.org>, b@y.org", "//@relay.org:a@x.org|//b@y.org", "@relay.org:a@x.org, b@y.org"},
};

// The written list is built only from the parsed members. Each address must therefore carry enough
// to rebuild the group syntax, with members of one group written together inside one Name: ...;
// span.
TEST(CreateRfc822Addresses, ReadsGroupsAsGroups) {
    LogNull log;
    for (const auto& c : kGroups) {
        ExtPtrArray out;
        out.ownsItems = true;
        createRfc822Addresses(c.list, out, false, log);
        std::string members;
        for (int32_t i = 0; i < out.getSize(); ++i) {
            auto* a = static_cast<Rfc822Address*>(out.elementAt(i));
            members += std::string(i ? "|" : "") + a->getGroupSb().getString() + "/" + a->getNameSb().getString() + "/" +
                       a->getAddress();
        }
        EXPECT_EQ(members, c.members) << c.list;
        StringBuffer written;
        appendAddressList(out, written);
        EXPECT_EQ(std::string(written.getString()), c.written) << c.list;
    }
}

// Duplicate checking also covers addresses already in the array before the call. The second call
// returns 2 for the two addresses it parsed, but only the new one is appended, leaving two in all.
TEST(CreateRfc822Addresses, SkipsAddressesTheListAlreadyHeld) {
    LogNull log;
    ExtPtrArray out;
    out.ownsItems = true;
    createRfc822Addresses("a@x.com", out, true, log);
    EXPECT_EQ(createRfc822Addresses("A@x.com, b@x.com", out, true, log), 2);
    EXPECT_EQ(out.getSize(), 2);
}

}   // namespace
