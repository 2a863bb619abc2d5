/*
 * Tests how Email2 turns text into body parts. setText wraps a string in a DataBuffer, calls
 * setBody and can return the part it made. The cases check that an attached .htm file stays an
 * attachment while the HTML body is added after it. A charset is set only for non-ASCII text:
 * iso-8859-1 or iso-8859-2 when one of them holds every character, UTF-8 otherwise. Plain text
 * followed by HTML forms a multipart/alternative with the plain part first, and a later plain body
 * replaces the earlier one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "email/message/Email2.h"
#include "foundation/LogNull.h"

namespace {

// The body is copied by its size, so the comparison covers every byte.
std::string bodyOf(const Email2& part) {
    return std::string(reinterpret_cast<const char*>(part.bodyData().getData()), part.bodyData().getSize());
}

// When out is given, it receives the part that setBody created or changed.
bool setText(Email2& e, const char* type, const std::string& text, Email2** out = nullptr) {
    DataBuffer body;
    body.append(text.data(), static_cast<uint32_t>(text.size()));
    LogNull log;
    return e.setBody(body, true, StringBuffer(type), nullptr, out, log);
}

}  // namespace

// An attached .htm file keeps its bytes; the HTML body becomes a part after the files.
TEST(EmailBodies, AnAttachedHtmlFileIsNotTakenForTheBody) {
    LogNull log;
    std::unique_ptr<Email2> e(Email2::createNew());
    e->setCharsetByName("utf-8", log);
    StringBuffer type;
    // type comes back with the content type derived for page.htm; 11 is the length of
    // "<p>file</p>".
    e->addAttachmentPart(Email2::createAttachmentFromData("page.htm", nullptr, "<p>file</p>", 11, log), type, log);
    EXPECT_STREQ(type.getString(), "text/html");
    Email2* part = nullptr;
    ASSERT_TRUE(setText(*e, "text/html", "<p>body</p>", &part));
    // Part 1 keeps the file's exact bytes, and part 2, the new HTML body, follows it.
    ASSERT_EQ(e->getNumParts(), 3);
    EXPECT_EQ(bodyOf(*e->getPart(1)), "<p>file</p>");
    EXPECT_EQ(e->getPart(2), part);
    // The HTML body is matched with find, so bytes added around the given text still pass.
    EXPECT_NE(bodyOf(*part).find("<p>body</p>"), std::string::npos);
}

struct CharsetCase { const char* text; const char* charset; };
// An empty name means no charset was set.
const CharsetCase kCharsets[] = {
    {"plain ascii", ""},
    {"Año nuevo", "iso-8859-1"},
    {"Zażółć gęślą", "iso-8859-2"},
    {"Zażółć œuvre", "utf-8"},   // Latin-2 holds no œ, Latin-1 no ż: only UTF-8 keeps both
};

TEST(EmailBodies, ACharsetIsChosenOnlyWhenTheTextNeedsOne) {
    for (const auto& c : kCharsets) {
        std::unique_ptr<Email2> e(Email2::createNew());
        ASSERT_TRUE(setText(*e, "text/plain", c.text));
        EXPECT_STREQ(e->charset().getName(), c.charset) << c.text;
        // The body bytes stay exactly as given, whichever charset is chosen.
        EXPECT_EQ(bodyOf(*e), c.text);
    }
}

TEST(EmailBodies, HtmlAfterPlainMakesAnAlternativeWithPlainFirst) {
    LogNull log;
    std::unique_ptr<Email2> e(Email2::createNew());
    e->setCharsetByName("utf-8", log);
    ASSERT_TRUE(setText(*e, "text/plain", "hola"));
    DataBuffer html;
    html.append("<b>hola</b>", 11);
    ASSERT_TRUE(e->addAlternativeBody(html, true, StringBuffer("text/html"), nullptr, nullptr, log));
    ASSERT_TRUE(e->isMultipartAlternative());
    ASSERT_EQ(e->getNumParts(), 2);
    EXPECT_STREQ(e->getPart(0)->contentType().getString(), "text/plain");
    EXPECT_STREQ(e->getPart(1)->contentType().getString(), "text/html");
    // The alternative root carries no transfer encoding of its own.
    EXPECT_FALSE(e->hasHeaderField("Content-Transfer-Encoding"));
    // the HTML declares the e-mail's charset, and a later plain body replaces the first
    EXPECT_NE(bodyOf(*e->getPart(1)).find("utf-8"), std::string::npos);
    ASSERT_TRUE(setText(*e, "text/plain", "adiós"));
    // The second plain body replaces the first, so there are still two parts and the HTML part is
    // unchanged.
    EXPECT_EQ(e->getNumParts(), 2);
    EXPECT_EQ(bodyOf(*e->findPlainBody()), "adiós");
    EXPECT_EQ(e->findHtmlBody(), e->getPart(1));
}
