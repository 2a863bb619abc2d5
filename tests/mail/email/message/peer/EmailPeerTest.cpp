// Python's email package (policy.default) is the reader these tests trust: what it
// decodes from the rendered text is what a mail client shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "email/message/Email2.h"
#include "email/message/EmailLoad.h"
#include "email/message/EmailRender.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "foundation/XString.h"
#include "peers/TabRows.h"
#include "pki/crypt/CryptoSettings2.h"

namespace {

namespace fs = std::filesystem;
using Row = TabRow;

// The same lower-case hex that the Python side prints, so bytes in any charset compare as plain
// strings.
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Writes the text to a per-process .eml file, runs email_peer.py on it and returns its tab rows;
// the status is checked with EXPECT so the file is still removed when it fails.
std::vector<Row> pythonReads(const std::string& mime) {
    const fs::path file = fs::temp_directory_path() / ("email_peer_" + std::to_string(::getpid()) + ".eml");
    std::ofstream(file, std::ios::binary) << mime;
    const std::string command =
        "/usr/bin/python3 " PLANDORA_SOURCE_DIR "/tests/mail/email/message/peer/email_peer.py " + file.string();
    int status = 0;
    const std::vector<Row> rows = readTabRows(command, status);
    EXPECT_EQ(status, 0) << command;
    fs::remove(file);
    return rows;
}

// Keeps the rows whose first column equals kind, in the order Python printed them.
std::vector<Row> rowsOf(const std::vector<Row>& rows, const char* kind) {
    std::vector<Row> out;
    for (const auto& r : rows)
        if (r[0] == kind) out.push_back(r);
    return out;
}

// subject also serves as the display name of two recipients, so non-ASCII names are rendered and
// read back too.
struct Language { const char* name; std::string subject; std::string text; };

const Language kLanguages[] = {
    {"Spanish", "Presupuesto de señalización", "<p>Año nuevo: cañón, acción y más.</p>"},
    {"Polish", "Zażółć gęślą jaźń", "<p>Łódź, źdźbło i żółw.</p>"},
    {"Greek", "Προσφορά για το έργο", "<p>Καλημέρα σας, ευχαριστούμε €.</p>"},
    {"Japanese", "見積書の送付について", "<p>いつもお世話になっております。</p>"},
    {"French and Polish", "Œuvre à Łódź", "<p>Zażółć œuvre, café.</p>"},
};

}  // namespace

// html, images and files select the build steps; types lists the content types Python must report,
// in the order of its depth-first walk.
struct Shape { const char* name; bool html; bool images; bool files; std::vector<const char*> types; };

const Shape kShapes[] = {
    {"plain", false, false, false, {"text/plain"}},
    {"plain with attachments", false, false, true, {"multipart/mixed", "text/plain", "application/pdf"}},
    {"HTML", true, false, false, {"text/html"}},
    {"HTML with images", true, true, false, {"multipart/related", "text/html", "image/png"}},
    {"HTML with images and attachments", true, true, true,
     {"multipart/mixed", "multipart/related", "text/html", "text/plain", "image/png", "application/pdf"}},
    {"HTML with attachments", true, false, true, {"multipart/mixed", "text/plain", "application/pdf", "text/html"}},
};

// Built in the application's order: charset, header fields, files, subject, images, body.
TEST(EmailPeer, PythonReadsTheApplicationsShapes) {
    // The ANSI code page is fixed at 1252 before anything is built, as in every peer test here.
    Psdk::setAnsiCodePage(1252);
    // The length argument keeps the zero bytes inside the image data.
    const std::string image("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const std::string pdf = "%PDF-1.4\n\xE2\xE3\xCF\xD3\n%%EOF\n";
    // One image file serves every case and is removed once all cases have run.
    const fs::path png = fs::temp_directory_path() / ("email_peer_" + std::to_string(::getpid()) + ".png");
    std::ofstream(png, std::ios::binary) << image;
    for (const auto& shape : kShapes)
        for (const auto& lang : kLanguages) {
            const std::string what = std::string(shape.name) + " in " + lang.name;
            LogNull log;
            std::unique_ptr<Email2> root(Email2::createNew());
            root->setHtmlCharsetByName("utf-8", log);
            root->setPlainCharsetByName("utf-8", log);
            root->setCharsetByName("utf-8", log);
            root->setHeaderField("From", "Plandora <office@example.com>", log);
            // Python must read this name back through the toname row, which is compared with the
            // subject's hex below.
            root->addRecipient(1, lang.subject.c_str(), "ana@example.com", log);
            root->addRecipient(1, "Luis", "luis@example.com", log);
            root->addRecipient(2, lang.subject.c_str(), "cc@example.com", log);
            root->addRecipient(3, "Hidden", "hidden@example.com", log);
            StringBuffer type;
            // The order of these steps matters, since adding a file or a related part reshapes the
            // tree that the later steps work on.
            if (shape.files)
                root->addAttachmentPart(Email2::createAttachmentFromData("offer.pdf", nullptr, pdf.data(),
                                                                        static_cast<uint32_t>(pdf.size()), log),
                                        type, log);
            root->setHeaderField("Subject", lang.subject.c_str(), log);
            std::string cid;
            if (shape.images) {
                XString path;
                path.setFromUtf8(png.string().c_str());
                Email2* item = Email2::createRelatedFromFile(path, nullptr, log);
                // The Content-ID arrives as <...>; the html refers to it as cid: without the angle
                // brackets, so substr(1, size - 2) strips the first and last character.
                cid = item->contentId().getString();
                root->addRelatedPart(item, log);
            }
            std::string text = shape.html ? "<p>" + lang.text + "</p>" : lang.text + "\r\n";
            if (shape.images) text += "<img src=\"cid:" + cid.substr(1, cid.size() - 2) + "\">";
            DataBuffer body;
            body.append(text.data(), static_cast<uint32_t>(text.size()));
            Email2* bodyPart = nullptr;
            // bodyPart receives the part holding the body; its stored bytes are the reference for
            // what Python must decode.
            ASSERT_TRUE(root->setBody(body, true, StringBuffer(shape.html ? "text/html" : "text/plain"), nullptr,
                                      &bodyPart, log));
            const std::string held(reinterpret_cast<const char*>(bodyPart->bodyData().getData()),
                                   bodyPart->bodyData().getSize());

            StringBuffer out;
            // Rendering with the TVX- argument must give Python no tvx or bcc row.
            assembleMimeBody(root.get(), root.get(), out, "TVX-", log, 0, false, false);
            const auto rows = pythonReads(std::string(out.getString(), out.getSize()));

            const auto parts = rowsOf(rows, "part");
            ASSERT_EQ(parts.size(), shape.types.size()) << what;
            for (size_t i = 0; i < parts.size(); ++i) {
                EXPECT_EQ(parts[i][2], shape.types[i]) << what;
                // A related root clears the charset, so the body gets the one its text needs.
                const bool chosen = shape.images && !shape.files;
                // A charset column of - means Python found none, so that part is skipped.
                if (parts[i][2].rfind("text/", 0) == 0 && parts[i][3] != "-" && !chosen) {
                    EXPECT_EQ(parts[i][3], "utf-8") << what;
                }
            }
            EXPECT_EQ(rowsOf(rows, "subject").at(0)[1], hex(lang.subject)) << what;
            EXPECT_TRUE(rowsOf(rows, "tvx").empty()) << what;
            EXPECT_TRUE(rowsOf(rows, "bcc").empty()) << what;
            EXPECT_EQ(rowsOf(rows, "to").at(0), (Row{"to", "ana@example.com", "luis@example.com"})) << what;
            EXPECT_EQ(rowsOf(rows, "cc").at(0), (Row{"cc", "cc@example.com"})) << what;
            EXPECT_EQ(rowsOf(rows, "toname").at(0)[1], hex(lang.subject)) << what;
            EXPECT_TRUE(rowsOf(rows, "defect").empty()) << what;
            if (shape.images) {
                ASSERT_EQ(rowsOf(rows, "cid").size(), 1u) << what;
                EXPECT_EQ("<" + rowsOf(rows, "cid")[0][1] + ">", cid) << what;
            }
            const auto seen = rowsOf(rows, "body");
            ASSERT_EQ(seen.size(), 1u) << what;
            std::string expected = held;
            // The stored body ends lines in CRLF and Python reports LF, so each CR of a CRLF is
            // dropped before comparing.
            for (size_t at; (at = expected.find("\r\n")) != std::string::npos;) expected.erase(at, 1);
            EXPECT_EQ(seen[0][2], hex(expected)) << what;
            // Python also counts the inline images of a related part; the files are what matter here.
            std::vector<Row> files;
            // Only non-image attachments count as files here; when shape.files is set, exactly one
            // pdf must match by name, type and bytes.
            for (const auto& r : rowsOf(rows, "attachment"))
                if (r[2] != "image/png") files.push_back(r);
            if (shape.files) {
                ASSERT_EQ(files.size(), 1u) << what;
                EXPECT_EQ(files[0][1], hex("offer.pdf"));
                EXPECT_EQ(files[0][2], "application/pdf");
                EXPECT_EQ(files[0][3], hex(pdf));
            } else {
                EXPECT_TRUE(files.empty()) << what;
            }

            // The copy the mail manager sends: load, render; a second copy renders the same bytes.
            std::string renders[3] = {std::string(out.getString(), out.getSize())};
            for (int i = 1; i < 3; ++i) {
                StringBuffer text;
                text.append(renders[i - 1].c_str());
                std::unique_ptr<Email2> copy(createFromMimeText(text, true, false, CryptoSettings2(), nullptr, log, false));
                ASSERT_TRUE(copy) << what;
                StringBuffer again;
                assembleMimeBody(copy.get(), copy.get(), again, nullptr, log, 0, false, false);
                renders[i].assign(again.getString(), again.getSize());
            }
            EXPECT_EQ(renders[1], renders[2]) << what;
            // The reloaded copy must read the same in Python: body, subject, To and every
            // attachment row, inline images included.
            const auto copyRows = pythonReads(renders[1]);
            EXPECT_EQ(rowsOf(copyRows, "body"), seen) << what;
            EXPECT_EQ(rowsOf(copyRows, "subject"), rowsOf(rows, "subject")) << what;
            EXPECT_EQ(rowsOf(copyRows, "to"), rowsOf(rows, "to")) << what;
            EXPECT_EQ(rowsOf(copyRows, "attachment"), rowsOf(rows, "attachment")) << what;
        }
    fs::remove(png);
}

// The mended relabelling: an unlabelled Greek UTF-8 body reaches the reader intact.
TEST(EmailPeer, UnlabelledUtf8GreekBodyStaysGreek) {
    Psdk::setAnsiCodePage(1252);
    LogNull log;
    std::unique_ptr<Email2> root(Email2::createNew());
    // With both fields removed, rendering must choose the label itself, and the checks below
    // require text/plain with charset utf-8.
    root->removeHeaderField("Content-Type");
    root->removeHeaderField("Content-Transfer-Encoding");
    const std::string text = "Καλημέρα, ευχαριστούμε για την παραγγελία.\r\n";
    root->bodyData().append(text.data(), static_cast<uint32_t>(text.size()));
    StringBuffer out;
    assembleMimeBody(root.get(), root.get(), out, "TVX-", log, 0, false, false);
    const auto rows = pythonReads(std::string(out.getString(), out.getSize()));
    const auto parts = rowsOf(rows, "part");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0][2], "text/plain");
    EXPECT_EQ(parts[0][3], "utf-8");
    const auto body = rowsOf(rows, "body");
    ASSERT_EQ(body.size(), 1u);
    // Python reports LF line ends, so the final CRLF becomes one LF.
    EXPECT_EQ(body[0][2], hex(text.substr(0, text.size() - 2) + "\n"));
}

// A text's line breaks travel as CR LF whatever the transfer encoding, so a reader that
// takes the decoded bytes as they are still sees lines (not "=0A" or one long line).
TEST(EmailPeer, TextLinesTravelAsCrLfInEveryEncoding) {
    Psdk::setAnsiCodePage(1252);
    // The input mixes LF, lone CR and CRLF endings; canonical is the same text with every ending
    // made CRLF.
    const std::string text = "L\xC3\xADnea uno\nL\xC3\xADnea dos\rL\xC3\xADnea tres\r\n\nfin\n";
    const std::string canonical = "L\xC3\xADnea uno\r\nL\xC3\xADnea dos\r\nL\xC3\xADnea tres\r\n\r\nfin\r\n";
    // An empty encoding keeps whatever setBody chose; the others are forced on the body part.
    for (const char* encoding : {"", "quoted-printable", "base64", "8bit"}) {
        for (const char* type : {"text/plain", "text/html"}) {
            LogNull log;
            std::unique_ptr<Email2> root(Email2::createNew());
            root->setCharsetByName("utf-8", log);
            DataBuffer body;
            body.append(text.data(), static_cast<uint32_t>(text.size()));
            Email2* bodyPart = nullptr;
            ASSERT_TRUE(root->setBody(body, true, StringBuffer(type), nullptr, &bodyPart, log));
            if (*encoding) bodyPart->setTransferEncoding(encoding, log);
            StringBuffer out;
            assembleMimeBody(root.get(), root.get(), out, "TVX-", log, 0, false, false);
            const std::string wire(out.getString(), out.getSize());
            const auto rows = pythonReads(wire);
            const auto payload = rowsOf(rows, "payload");
            ASSERT_EQ(payload.size(), 1u) << type << " " << encoding << "\n" << wire;
            const std::string seen = payload[0][1];
            // Python turns the line ends of a text it reads line by line into LF, so only
            // base64 shows the bytes as sent; otherwise the wire itself is the evidence.
            const bool base64 = wire.find("Content-Transfer-Encoding: base64") != std::string::npos;
            // Line ends must never travel as escaped =0D in any encoding.
            EXPECT_EQ(wire.find("=0D"), std::string::npos) << type << " " << encoding << "\n" << wire;
            if (!base64) {
                // Without base64 the wire text itself must show CRLF, including the empty line
                // before fin.
                EXPECT_NE(wire.find("tres\r\n\r\nfin"), std::string::npos) << type << " " << encoding << "\n" << wire;
            } else if (std::string(type) == "text/plain") {
                EXPECT_EQ(seen, hex(canonical)) << encoding << "\n" << wire;
            } else {
                // For text/html only the ending is checked, since the whole decoded html is not
                // compared.
                EXPECT_NE(seen.find(hex("tres\r\n\r\nfin\r\n")), std::string::npos) << encoding << "\n" << wire;
            }
            EXPECT_EQ(wire.find("=0A"), std::string::npos) << type << " " << encoding << "\n" << wire;
            EXPECT_TRUE(rowsOf(rows, "defect").empty()) << type << " " << encoding;
        }
    }
}

// Groups stay groups: read, written again untouched, and written anew after a recipient
// was added; the group's name is never a member's name, and an empty group is kept.
TEST(EmailPeer, GroupsOfAddressesStayGroups) {
    Psdk::setAnsiCodePage(1252);
    // The To field is an empty group; Cc is a group with an encoded-word name and two members, the
    // second named with plain text and an encoded word inside quotes.
    const std::string received =
        "From: ana@example.com\r\nTo: undisclosed-recipients:;\r\n"
        "Cc: =?utf-8?Q?Equipo_=C3=91?=: a@x.org, \"B=?utf-8?Q?=C3=A9?=e\" <b@y.org>;\r\nSubject: groups\r\n\r\nbody\r\n";
    for (bool addOne : {false, true}) {
        LogNull log;
        StringBuffer text;
        text.append(received.c_str());
        std::unique_ptr<Email2> email(createFromMimeText(text, true, false, CryptoSettings2(), nullptr, log, false));
        ASSERT_TRUE(email);
        // Cc gives the two members; the empty To group gives none.
        ASSERT_EQ(email->getNumRecipients(2), 2);
        StringBuffer firstName;
        email->getRecipientName(2, 0, firstName, log);
        EXPECT_STREQ(firstName.getString(), "") << "the group's name is no member's";
        EXPECT_EQ(email->getNumRecipients(1), 0) << "an empty group has no member";
        // On the second pass the added Cc address must come back as a second ccgroup row with an
        // empty group name, while the first group keeps its name and members.
        if (addOne) email->addRecipient(2, "Cee", "c@z.org", log);
        StringBuffer out;
        assembleMimeBody(email.get(), email.get(), out, "TVX-", log, 0, false, false);
        const std::string wire(out.getString(), out.getSize());
        const auto rows = pythonReads(wire);
        EXPECT_TRUE(rowsOf(rows, "defect").empty()) << wire;
        EXPECT_EQ(rowsOf(rows, "togroup"), (std::vector<Row>{{"togroup", hex("undisclosed-recipients")}})) << wire;
        // A ccgroup row holds the hex group name, then one hex-name:address column per member; an
        // unnamed member leaves just :address.
        std::vector<Row> groups = {{"ccgroup", hex("Equipo \xC3\x91"), ":a@x.org", hex("B\xC3\xA9" "e") + ":b@y.org"}};
        if (addOne) groups.push_back({"ccgroup", "", hex("Cee") + ":c@z.org"});
        EXPECT_EQ(rowsOf(rows, "ccgroup"), groups) << wire;
    }
}

// The e-mail given a short text body, rendered for sending into out, as Python reads it.
std::vector<Row> readWithShortBody(Email2& root, StringBuffer& out) {
    // Gives the e-mail a four-byte text/plain body, renders it with TVX- and returns Python's
    // rows; out keeps the wire text for failure messages.
    LogNull log;
    DataBuffer body;
    body.append("hi\r\n", 4);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(root.setBody(body, true, StringBuffer("text/plain"), nullptr, nullptr, log));
    assembleMimeBody(&root, &root, out, "TVX-", log, 0, false, false);
    return pythonReads(std::string(out.getString(), out.getSize()));
}

// put writes one value containing line breaks into the e-mail, through a setter or the header
// directly.
struct BrokenText { const char* what; void (*put)(Email2&, LogBase&); };

// The cases cover CRLF inside a From name, a blank line inside a value and bare LFs inside a
// value.
const BrokenText kBrokenTexts[] = {
    {"From name after the address",
     [](Email2& e, LogBase& log) { e.setFromName("Plandora\r\nBcc: spy@evil.example", log); }},
    {"field value ending the header",
     [](Email2& e, LogBase& log) { e.header().setField("X-Note", "a\r\n\r\nInjected", log); }},
    {"field value with bare line feeds",
     [](Email2& e, LogBase& log) { e.header().setField("X-Note", "a\nBcc: spy@evil.example\n", log); }},
};

// Whatever a line break in a field's text, the reader finds the same fields and body.
TEST(EmailPeer, LineBreaksInFieldsAddNoFieldAndEndNoHeader) {
    Psdk::setAnsiCodePage(1252);
    for (const auto& c : kBrokenTexts) {
        LogNull log;
        std::unique_ptr<Email2> root(Email2::createNew());
        root->setCharsetByName("us-ascii", log);
        root->setFromAddress("office@example.com", log);
        root->addRecipient(1, "Ana", "ana@example.com", log);
        c.put(*root, log);
        StringBuffer out;
        const auto rows = readWithShortBody(*root, out);
        std::vector<std::string> fields;
        for (const auto& r : rowsOf(rows, "field")) fields.push_back(r[1]);
        // Cases whose label starts with field set X-Note, so that field is expected last.
        const bool note = std::string(c.what).rfind("field", 0) == 0;
        // The full list of fields Python must see, in order; the text after a line break must add
        // no field such as Bcc.
        std::vector<std::string> expected = {"MIME-Version", "Date", "Message-ID", "Content-Type",
                                             "Content-Transfer-Encoding", "X-Priority", "From", "To"};
        if (note) expected.push_back("X-Note");
        EXPECT_EQ(fields, expected) << c.what;
        EXPECT_EQ(rowsOf(rows, "to").at(0), (Row{"to", "ana@example.com"})) << c.what;
        const auto seen = rowsOf(rows, "body");
        ASSERT_EQ(seen.size(), 1u) << c.what;
        // The body must still be the short text, so no blank line in a value ended the header
        // early.
        EXPECT_EQ(seen[0][2], hex("hi\n")) << c.what;
    }
}

// A file name holding double quotes reaches the reader whole, in the disposition's
// filename and in the content type's name alike, whatever its charset.
TEST(EmailPeer, AFileNameWithQuotesIsReadWhole) {
    Psdk::setAnsiCodePage(1252);
    // readBack decides whether the loaded and re-rendered copy is also compared.
    struct QuotedName { const char* name; bool readBack; };
    const QuotedName names[] = {
        {"oferta \"final\".pdf", true},
        {"\"informe\".txt", true},
        {"pantalla 27\".png", true},
        {"a; b \"c\".txt", true},
        {"a\u00f1o \"2024\".pdf", true},
        {"\u00c9t\u00e9 \"\u00e0\" la plage, \"cl\u00e9\"; v2.pdf", true},
        {"pantalla 27\" \u00f1; 2.png", false},   // loading keeps the decoded field, cut at the ";"
    };
    for (const auto& [name, readBack] : names) {
        LogNull log;
        std::unique_ptr<Email2> root(Email2::createNew());
        root->setCharsetByName("utf-8", log);
        root->setFromAddress("office@example.com", log);
        root->addRecipient(1, "Ana", "ana@example.com", log);
        StringBuffer type;
        root->addAttachmentPart(Email2::createAttachmentFromData(name, nullptr, "data", 4, log), type, log);
        StringBuffer out;
        const auto rows = readWithShortBody(*root, out);
        const auto files = rowsOf(rows, "attachment");
        // Python must find one attachment whose filename and name parameter both decode to the
        // exact name, with the four data bytes.
        ASSERT_EQ(files.size(), 1u) << name << "\n" << out.getString();
        EXPECT_EQ(files[0][1], hex(name)) << name << "\n" << out.getString();
        EXPECT_EQ(files[0][3], hex("data")) << name;
        EXPECT_EQ(rowsOf(rows, "attachment-name").at(0)[1], hex(name)) << name << "\n" << out.getString();
        EXPECT_TRUE(rowsOf(rows, "defect").empty()) << name << "\n" << out.getString();
        if (!readBack) continue;
        // A message loaded and written again keeps the name too.
        std::unique_ptr<Email2> copy(createFromMimeText(out, true, false, CryptoSettings2(), nullptr, log, false));
        ASSERT_TRUE(copy) << name;
        StringBuffer again;
        assembleMimeBody(copy.get(), copy.get(), again, nullptr, log, 0, false, false);
        const auto copyRows = pythonReads(std::string(again.getString(), again.getSize()));
        EXPECT_EQ(rowsOf(copyRows, "attachment"), files) << name << "\n" << again.getString();
    }
}
