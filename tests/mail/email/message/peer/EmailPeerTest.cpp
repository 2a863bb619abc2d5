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
#include "email/message/EmailRender.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"

namespace {

namespace fs = std::filesystem;
using Row = std::vector<std::string>;

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::vector<Row> pythonReads(const std::string& mime) {
    const fs::path file = fs::temp_directory_path() / ("email_peer_" + std::to_string(::getpid()) + ".eml");
    std::ofstream(file, std::ios::binary) << mime;
    const std::string command =
        "/usr/bin/python3 " PLANDORA_SOURCE_DIR "/tests/mail/email/message/peer/email_peer.py " + file.string();
    std::vector<Row> rows;
    FILE* pipe = popen(command.c_str(), "r");
    std::string line;
    for (int c; pipe && (c = std::fgetc(pipe)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        Row row;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            row.push_back(line.substr(start, tab - start));
        row.push_back(line.substr(start));
        rows.push_back(row);
        line.clear();
    }
    EXPECT_EQ(pipe ? pclose(pipe) : -1, 0) << command;
    fs::remove(file);
    return rows;
}

std::vector<Row> rowsOf(const std::vector<Row>& rows, const char* kind) {
    std::vector<Row> out;
    for (const auto& r : rows)
        if (r[0] == kind) out.push_back(r);
    return out;
}

Email2* addPart(Email2& parent, const char* type, const char* charset, const char* encoding, const std::string& body) {
    LogNull log;
    Email2* part = Email2::createBare();
    _tvCharset cs;
    if (charset) cs.setByName(charset);
    part->setContentType(type, nullptr, nullptr, nullptr, cs, nullptr, nullptr, nullptr, log);
    if (encoding) part->setTransferEncoding(encoding, log);
    part->bodyData().append(body.data(), static_cast<uint32_t>(body.size()));
    parent.appendPart(part);
    return part;
}

struct Language { const char* name; std::string subject; std::string text; };

const Language kLanguages[] = {
    {"Spanish", "Presupuesto de señalización", "<p>Año nuevo: cañón, acción y más.</p>"},
    {"Polish", "Zażółć gęślą jaźń", "<p>Łódź, źdźbło i żółw.</p>"},
    {"Greek", "Προσφορά για το έργο", "<p>Καλημέρα σας, ευχαριστούμε €.</p>"},
    {"Japanese", "見積書の送付について", "<p>いつもお世話になっております。</p>"},
};

}  // namespace

// HTML in multipart/related with an inline image, inside multipart/mixed with a file.
TEST(EmailPeer, PythonReadsWhatWasBuilt) {
    Psdk::setAnsiCodePage(1252);
    const std::string image("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const std::string pdf = "%PDF-1.4\n\xE2\xE3\xCF\xD3\n%%EOF\n";
    for (const auto& lang : kLanguages) {
        LogNull log;
        std::unique_ptr<Email2> root(Email2::createNew());
        root->setContentType("multipart/mixed", nullptr, nullptr, nullptr, _tvCharset(), "B1-mixed", nullptr,
                             nullptr, log);
        root->removeHeaderField("Content-Transfer-Encoding");
        root->setHeaderField("Subject", lang.subject.c_str(), log);
        root->setFromFullAddress("Plandora <office@example.com>", log);
        root->addRecipient(1, lang.subject.c_str(), "ana@example.com", log);
        root->addRecipient(1, "Luis", "luis@example.com", log);
        root->addRecipient(2, lang.subject.c_str(), "cc@example.com", log);
        root->addRecipient(3, "Hidden", "hidden@example.com", log);

        Email2* related = Email2::createBare();
        related->setContentType("multipart/related", nullptr, nullptr, nullptr, _tvCharset(), "B2-related",
                                nullptr, nullptr, log);
        root->appendPart(related);
        const std::string html = "<html><head></head><body>" + lang.text + "<img src=\"cid:CID-1@host\"></body></html>";
        addPart(*related, "text/html", "utf-8", "quoted-printable", html);
        Email2* img = addPart(*related, "image/png", nullptr, "base64", image);
        img->setContentId("<CID-1@host>", log);

        Email2* file = addPart(*root, "application/pdf", nullptr, "base64", pdf);
        file->setContentType("application/pdf", "offer.pdf", nullptr, nullptr, _tvCharset(), nullptr, nullptr,
                             nullptr, log);
        file->setDisposition("attachment", "offer.pdf", log);

        StringBuffer out;
        assembleMimeBody(root.get(), root.get(), out, "TVX-", log, 0, false, false);
        const auto rows = pythonReads(std::string(out.getString(), out.getSize()));

        const auto parts = rowsOf(rows, "part");
        ASSERT_EQ(parts.size(), 5u) << lang.name;
        const char* types[] = {"multipart/mixed", "multipart/related", "text/html", "image/png", "application/pdf"};
        for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(parts[i][2], types[i]) << lang.name;
        EXPECT_EQ(parts[2][3], "utf-8") << lang.name;
        EXPECT_EQ(rowsOf(rows, "subject").at(0)[1], hex(lang.subject)) << lang.name;
        EXPECT_TRUE(rowsOf(rows, "tvx").empty()) << lang.name;
        EXPECT_TRUE(rowsOf(rows, "bcc").empty()) << lang.name;
        EXPECT_EQ(rowsOf(rows, "to").at(0), (Row{"to", "ana@example.com", "luis@example.com"})) << lang.name;
        EXPECT_EQ(rowsOf(rows, "cc").at(0), (Row{"cc", "cc@example.com"})) << lang.name;
        EXPECT_EQ(rowsOf(rows, "toname").at(0)[1], hex(lang.subject)) << lang.name;
        EXPECT_TRUE(rowsOf(rows, "defect").empty()) << lang.name;
        ASSERT_EQ(rowsOf(rows, "cid").size(), 1u);
        EXPECT_EQ(rowsOf(rows, "cid")[0][1], "CID-1@host");
        const auto body = rowsOf(rows, "body");
        ASSERT_EQ(body.size(), 1u);
        EXPECT_EQ(body[0][2], hex(html)) << lang.name;
        const auto files = rowsOf(rows, "attachment");
        ASSERT_EQ(files.size(), 1u) << lang.name;
        EXPECT_EQ(files[0][1], hex("offer.pdf"));
        EXPECT_EQ(files[0][2], "application/pdf");
        EXPECT_EQ(files[0][3], hex(pdf));
    }
}

// The mended relabelling: an unlabelled Greek UTF-8 body reaches the reader intact.
TEST(EmailPeer, UnlabelledUtf8GreekBodyStaysGreek) {
    Psdk::setAnsiCodePage(1252);
    LogNull log;
    std::unique_ptr<Email2> root(Email2::createNew());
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
    EXPECT_EQ(body[0][2], hex(text.substr(0, text.size() - 2) + "\n"));
}
