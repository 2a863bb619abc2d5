// Messages written by Python's email package (policy.SMTP), in the shapes mail clients
// send, load with the subject, recipients, bodies and files Python put in them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "email/message/Email2.h"
#include "email/message/EmailLoad.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "peers/PeerProcess.h"
#include "peers/TabRows.h"
#include "pki/crypt/CryptoSettings2.h"

namespace {

// Lower-case hex, two digits per byte, high nibble first; byte 0x4F becomes 4f, so text in any
// charset compares exactly with the writer's rows.
std::string hex(const void* data, size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<const unsigned char*>(data)[i];
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// getSize bounds the bytes, so embedded zero bytes are included.
std::string hex(const StringBuffer& text) { return hex(text.getString(), text.getSize()); }

// A text body as Python gives it back: lines ending in LF.
std::string textHex(const DataBuffer& body) {
    std::string text(reinterpret_cast<const char*>(body.getData()), body.getSize());
    // Each CRLF loses its CR, searching again from the start; a lone CR is kept.
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return hex(text.data(), text.size());
}

std::unique_ptr<Email2> loadText(const std::string& text) {
    StringBuffer sb;
    // The explicit size keeps any zero bytes that a file read from disk may contain.
    sb.appendN(text.data(), uint32_t(text.size()));
    LogNull log;
    return std::unique_ptr<Email2>(createFromMimeText(sb, true, false, CryptoSettings2(), nullptr, log, false));
}

// Files and forwarded messages, depth first, as rows like the writer's.
void collectParts(Email2& part, std::vector<TabRow>& rows) {
    LogNull log;
    // A forwarded message is parsed again from its body and reported by its subject only; its own
    // parts are not walked, and if it fails to parse the subject is empty.
    if (part.contentTypeEquals("message/rfc822")) {
        const DataBuffer& body = part.bodyData();
        auto inner = loadText(std::string(reinterpret_cast<const char*>(body.getData()), body.getSize()));
        StringBuffer subject;
        if (inner) inner->getSubject(subject, log);
        rows.push_back({"message", hex(subject)});
        return;
    }
    // A part with a file name becomes a file row of name and bytes and ends the descent there;
    // otherwise its children are walked in order.
    if (part.filename().getSize()) {
        StringBuffer name;
        part.getAttachmentFilename(name, log);
        rows.push_back({"file", hex(name), hex(part.bodyData().getData(), part.bodyData().getSize())});
        return;
    }
    for (int32_t i = 0; i < part.getNumParts(); ++i) collectParts(*part.getPart(i), rows);
}

// The row order must match the writer's: subject, To addresses, plain body, html body, then files
// and forwarded messages depth first.
std::vector<TabRow> whatWeFind(Email2& email) {
    LogNull log;
    std::vector<TabRow> rows;
    StringBuffer subject;
    email.getSubject(subject, log);
    rows.push_back({"subject", hex(subject)});
    TabRow to{"to"};
    for (int32_t i = 0; i < email.getNumRecipients(1); ++i) {
        StringBuffer address;
        email.getRecipientAddress(1, i, address);
        to.push_back(address.getString());
    }
    rows.push_back(to);
    if (Email2* plain = email.findPlainBody()) rows.push_back({"plain", textHex(plain->bodyData())});
    if (Email2* html = email.findHtmlBody()) rows.push_back({"html", textHex(html->bodyData())});
    collectParts(email, rows);
    return rows;
}

}  // namespace

TEST(EmailLoadPeer, LoadsWhatPythonWrites) {
    ScratchFolder folder;
    int status = 0;
    // The writer prints a case row, with the name in column 2 and the written file's path in
    // column 3, followed by that case's expected rows; rows before the first case are ignored.
    const std::vector<TabRow> rows = readTabRows(
        "/usr/bin/python3 " PLANDORA_SOURCE_DIR "/tests/mail/email/message/peer/email_writer.py " + folder.path(), status);
    ASSERT_EQ(status, 0);
    std::vector<std::vector<TabRow>> expected;
    std::vector<std::string> names, files;
    for (const TabRow& row : rows) {
        if (row[0] == "case") {
            names.push_back(row[2]);
            files.push_back(row[3]);
            expected.emplace_back();
        } else if (!expected.empty()) {
            expected.back().push_back(row);
        }
    }
    // Exactly five cases are required, so a writer that stops early fails here instead of passing
    // with fewer.
    ASSERT_EQ(names.size(), 5u);
    for (size_t i = 0; i < names.size(); ++i) {
        std::ifstream in(files[i], std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        auto email = loadText(text.str());
        ASSERT_TRUE(email) << names[i];
        EXPECT_EQ(whatWeFind(*email), expected[i]) << names[i];
    }
}
