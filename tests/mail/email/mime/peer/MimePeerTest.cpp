// Python's email package (policy.default) is the reader and writer these tests trust:
// what it decodes is what a mail client shows, and what it writes is real-world MIME.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "email/mime/MimeField.h"
#include "email/mime/MimeHeader.h"
#include "email/mime/MimeMessage2.h"
#include "email/mime/MimeParser.h"
#include "email/mime/Rfc822Address.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "text/Charset.h"
#include "peers/TabRows.h"

namespace {

namespace fs = std::filesystem;
using Row = TabRow;

// Turns the hex text the peer script prints back into raw bytes, two digits per byte; an odd
// trailing digit is ignored. Hex keeps TABs, newlines and non-ASCII bytes from breaking the
// TAB-separated rows.
std::string unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Runs the peer script; one row per output line, split at TABs.
std::vector<Row> python(const std::string& arguments) {
    // PLANDORA_SOURCE_DIR is pasted in as a string literal, so the script is found by an absolute
    // path whatever the working directory is.
    const std::string command = "/usr/bin/python3 " PLANDORA_SOURCE_DIR "/tests/mail/email/mime/peer/mime_peer.py " + arguments;
    int status = 0;
    // A nonzero status fails the calling test, but whatever rows were read are still returned, so
    // later assertions report what did arrive.
    std::vector<Row> rows = readTabRows(command, status);
    EXPECT_EQ(status, 0) << command;
    return rows;
}

// A directory made by mkdtemp holds the files shared with the script. The destructor removes it
// with everything inside when the test scope ends.
struct TempFolder {
    fs::path path;
    TempFolder() {
        char name[] = "/tmp/plandora-mime-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { fs::remove_all(path); }
};

// Reads the whole file in binary mode, so CRLF line ends and non-ASCII bytes reach the parser
// unchanged.
std::string fileText(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// addresses and params choose which script column is compared. When both are null, the decoded
// text itself is compared instead. defects must equal the number in the script's fourth column.
struct FieldCase {
    const char* name;
    const char* value;
    const char* charset;
    const char* addresses;   // what Python's addresses must be, "name<addr>|..."; null for other fields
    const char* params;      // what Python's params must be; null for other fields
    int defects;
};

// Non-ASCII samples are spelled as byte escapes. LONG_ES and the doubled LONG_ASCII are longer
// than one header line, so the writer has to fold or split them.
#define ES "Reuni\xC3\xB3n ma\xC3\xB1" "ana: presupuesto del a\xC3\xB1o 2025"
#define PL "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84"
#define EL "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 \xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5"
#define JA "\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE8\xAD\xB0\xE4\xBA\x8B\xE9\x8C\xB2\xE3\x81\xAB\xE3\x81\xA4\xE3\x81\x84\xE3\x81\xA6"
#define LONG_ES ES ", " ES ", " ES ", " ES ", " ES
#define LONG_ASCII "Quarterly report for the northern region with all the figures that were agreed on Monday"

// Each sample is written in charsets that may or may not hold all its characters, and whatever
// encoding the writer picks must decode back to the same text. Address rows expect name<addr> per
// address joined by |, with an empty name for a bare address. Parameter rows expect the value and
// its parameters joined by semicolons, after decoding.
const FieldCase kFields[] = {
    {"Subject", ES, "utf-8", nullptr, nullptr, 0},
    {"Subject", ES, "iso-8859-1", nullptr, nullptr, 0},
    {"Subject", ES, "windows-1252", nullptr, nullptr, 0},
    {"Subject", PL, "utf-8", nullptr, nullptr, 0},
    {"Subject", PL, "iso-8859-2", nullptr, nullptr, 0},
    {"Subject", PL, "windows-1252", nullptr, nullptr, 0},
    {"Subject", EL, "utf-8", nullptr, nullptr, 0},
    {"Subject", EL, "iso-8859-1", nullptr, nullptr, 0},
    {"Subject", JA, "utf-8", nullptr, nullptr, 0},
    {"Subject", JA, "shift_jis", nullptr, nullptr, 0},
    {"Subject", JA, "iso-2022-jp", nullptr, nullptr, 0},
    {"Subject", LONG_ES, "utf-8", nullptr, nullptr, 0},
    {"Subject", LONG_ES, "iso-8859-1", nullptr, nullptr, 0},
    {"Subject", LONG_ASCII " " LONG_ASCII, "utf-8", nullptr, nullptr, 0},
    {"Subject", "Re: " ES " (" EL ")", "utf-8", nullptr, nullptr, 0},
    {"To", "Jos\xC3\xA9 Garc\xC3\xAD" "a <jose@example.es>, \xC5\x81ukasz \xC5\xBB\xC3\xB3\xC5\x82w <lukasz@example.pl>, "
           "\xCE\x93\xCE\xB9\xCF\x8E\xCF\x81\xCE\xB3\xCE\xBF\xCF\x82 <g@example.gr>, "
           "\xE5\xB1\xB1\xE7\x94\xB0 <yamada@example.jp>, plain@example.com",
     "utf-8",
     "Jos\xC3\xA9 Garc\xC3\xAD" "a<jose@example.es>|\xC5\x81ukasz \xC5\xBB\xC3\xB3\xC5\x82w<lukasz@example.pl>|"
     "\xCE\x93\xCE\xB9\xCF\x8E\xCF\x81\xCE\xB3\xCE\xBF\xCF\x82<g@example.gr>|\xE5\xB1\xB1\xE7\x94\xB0<yamada@example.jp>|"
     "<plain@example.com>",
     nullptr, 0},
    {"To", "Jos\xC3\xA9 Garc\xC3\xAD" "a <jose@example.es>, \"Doe, John\" <john@example.com>", "iso-8859-1",
     "Jos\xC3\xA9 Garc\xC3\xAD" "a<jose@example.es>|Doe, John<john@example.com>", nullptr, 0},
    {"Cc", "\xC5\x81ukasz <l@example.pl>, ann@example.org, bob@example.org", "iso-8859-2",
     "\xC5\x81ukasz<l@example.pl>|<ann@example.org>|<bob@example.org>", nullptr, 0},
    // Groups keep their syntax; the group's name is encoded like a display name.
    {"Cc", "Equipo \xC3\x91: Jos\xC3\xA9 <jose@example.es>, ann@example.org;, bob@example.org", "utf-8",
     "Jos\xC3\xA9<jose@example.es>|<ann@example.org>|<bob@example.org>", nullptr, 0},
    {"Cc", "bob@example.org, Team: a@example.org, \"Doe, John\" <john@example.com>;", "iso-8859-1",
     "<bob@example.org>|<a@example.org>|Doe, John<john@example.com>", nullptr, 0},
    {"To", "undisclosed-recipients:;", "utf-8", "", nullptr, 0},
    {"From", "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E <yamada@example.jp>", "shift_jis",
     "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E<yamada@example.jp>", nullptr, 0},
    {"From", "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E <yamada@example.jp>", "iso-2022-jp",
     "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E<yamada@example.jp>", nullptr, 0},
    {"Content-Type", "text/plain; charset=utf-8; name=Presupuesto 2025 (v2).txt", "utf-8", nullptr,
     "text/plain;charset=utf-8;name=Presupuesto 2025 (v2).txt", 0},
    {"Content-Disposition", "attachment; filename=Presupuesto 2025.pdf", "utf-8", nullptr,
     "attachment;filename=Presupuesto 2025.pdf", 0},
    // Non-ASCII names go out in RFC 2231 form, in the header's charset, continued when long.
    {"Content-Disposition", "attachment; filename=Informe a\xC3\xB1o.pdf", "utf-8", nullptr,
     "attachment;filename=Informe a\xC3\xB1o.pdf", 0},
    {"Content-Type", "application/pdf; name=Informe a\xC3\xB1o.pdf", "iso-8859-1", nullptr,
     "application/pdf;name=Informe a\xC3\xB1o.pdf", 0},
    {"Content-Disposition", "attachment; filename=\"" LONG_ES ".pdf\"; size=10", "utf-8", nullptr,
     "attachment;filename=" LONG_ES ".pdf;size=10", 0},
    {"Content-Type", "application/octet-stream; name=\"" JA JA JA ".bin\"", "utf-8", nullptr,
     "application/octet-stream;name=" JA JA JA ".bin", 0},
    {"Content-Type", "text/plain; charset=shift_jis; name=\"" JA ".txt\"", "shift_jis", nullptr,
     "text/plain;charset=shift_jis;name=" JA ".txt", 0},
    {"Content-Disposition", "attachment; filename=\"" PL " \\\"x\\\";.txt\"", "iso-8859-2", nullptr,
     "attachment;filename=" PL " \"x\";.txt", 0},
};

// Each field goes through MimeHeader into its own numbered .eml file. All the files go to a single
// script run, so row i of the output answers for kFields[i] and the row count must match the
// table.
TEST(MimePeer, PythonReadsEveryFieldWeWrite) {
    // The ANSI code page is fixed before any header is built, so every run starts from the same
    // setting whatever the machine has.
    Psdk::setAnsiCodePage(1252);
    TempFolder dir;
    std::string files;
    std::vector<std::string> written;
    for (size_t i = 0; i < std::size(kFields); ++i) {
        const FieldCase& c = kFields[i];
        LogNull log;
        MimeHeader header;
        header.setField(c.name, c.value, log);
        _tvCharset charset;
        ASSERT_TRUE(charset.setByName(c.charset)) << c.charset;
        StringBuffer text;
        // The rendered text is kept in written so that failures can show it and so that its line
        // lengths can be checked afterwards.
        header.getMimeHeader(text, nullptr, charset, false, log);
        written.push_back(text.getString());
        const fs::path file = dir.path / (std::to_string(i) + ".eml");
        // The empty line after the header block marks where the header ends, so the script reads
        // body as the body and not as a field.
        std::ofstream(file, std::ios::binary) << text.getString() << "\r\n\r\nbody\r\n";
        files += " " + file.string();
    }
    const std::vector<Row> rows = python("read-headers" + files);
    ASSERT_EQ(rows.size(), std::size(kFields));
    for (size_t i = 0; i < rows.size(); ++i) {
        const FieldCase& c = kFields[i];
        // Each failure message shows the original value, the charset and the exact header text
        // written for it.
        const std::string context = std::string(c.value) + " in " + c.charset + ":\n" + written[i];
        ASSERT_EQ(rows[i].size(), 5u) << context;
        // Only one kind of content is compared per row: the address list, the parameters, or the
        // plain decoded value.
        if (c.addresses) {
            EXPECT_EQ(unhex(rows[i][1]), c.addresses) << context;
        } else if (c.params) {
            EXPECT_EQ(unhex(rows[i][2]), c.params) << context;
        } else {
            EXPECT_EQ(unhex(rows[i][0]), c.value) << context;
            EXPECT_EQ(unhex(rows[i][4]), c.value) << context;   // compat32's decode_header
        }
        EXPECT_EQ(std::stoi(rows[i][3]), c.defects) << context;
        // Splits the written header at each CRLF and checks every line, without its CRLF, against
        // the 998-character limit of RFC 5322. When no CRLF is left, the final piece runs to the
        // end, and start then passes the size, which ends the loop.
        for (size_t start = 0, eol; start < written[i].size(); start = eol + 2) {
            eol = written[i].find("\r\n", start);
            if (eol == std::string::npos) eol = written[i].size();
            EXPECT_LE(eol - start, 998u) << context;
        }
    }
}

// GMime is a second reader of the parameters: the same names as Python's, from the same bytes.
TEST(MimePeer, GMimeReadsTheNamesWeWrite) {
    Psdk::setAnsiCodePage(1252);
    TempFolder dir;
    std::string files;
    std::vector<const FieldCase*> cases;
    for (const FieldCase& c : kFields) {
        const std::string name = c.name;
        // Only Content-Type and Content-Disposition rows with expected params are written. Files
        // are numbered by cases.size(), not by the kFields index, so cases records which table row
        // each output row answers for.
        if (!c.params || (name != "Content-Type" && name != "Content-Disposition")) continue;
        LogNull log;
        MimeHeader header;
        header.setField(c.name, c.value, log);
        _tvCharset charset;
        ASSERT_TRUE(charset.setByName(c.charset));
        StringBuffer text;
        header.getMimeHeader(text, nullptr, charset, false, log);
        const fs::path file = dir.path / (std::to_string(cases.size()) + ".eml");
        std::ofstream(file, std::ios::binary) << text.getString() << "\r\n\r\nbody\r\n";
        files += " " + file.string();
        cases.push_back(&c);
    }
    // Each output row has two hex columns. Column 0 is compared for Content-Disposition and column
    // 1 for Content-Type.
    const std::vector<Row> rows = python("gmime-names" + files);
    ASSERT_EQ(rows.size(), cases.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string params = cases[i]->params;
        const bool disposition = std::string(cases[i]->name) == "Content-Disposition";
        const std::string key = disposition ? ";filename=" : ";name=";
        // The expected name is cut from the row's params: it is the text after ;filename= or
        // ;name=, up to ;size= if present. For attachment;filename=X.pdf;size=10, the length end
        // minus at minus the key length is 5, giving X.pdf. With no ;size=, the npos length runs
        // to the end.
        const size_t at = params.find(key);
        ASSERT_NE(at, std::string::npos) << params;
        const size_t end = params.find(";size=", at + 1);   // the one parameter after a name here
        const std::string expected = params.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size());
        ASSERT_EQ(rows[i].size(), 2u);
        EXPECT_EQ(unhex(rows[i][disposition ? 0 : 1]), expected) << cases[i]->value;
    }
}

// The script writes python.eml into the folder. It prints one row per value it wrote, tagged
// subject, to, from or filename, and each row is checked against what this code decodes from that
// file.
TEST(MimePeer, WeReadTheHeadersPythonWrites) {
    TempFolder dir;
    const std::vector<Row> rows = python("write-headers " + dir.path.string());
    ASSERT_GE(rows.size(), 4u);
    const std::string text = fileText(dir.path / "python.eml");
    LogNull log;
    MimeMessage2 m;
    StringBuffer sb;
    sb.appendN(text.data(), static_cast<uint32_t>(text.size()));
    loadMimeFromText(m, sb, log, false);
    std::vector<std::string> filenames;
    // Filenames are gathered from the top-level parts that have one, in part order. Filename rows
    // are matched to them in the order the rows arrive, so the script must list them in that same
    // order.
    for (int32_t i = 0; i < m.getNumParts(); ++i) {
        StringBuffer f;
        m.getPart(i)->getFilename(f);
        if (f.getSize()) filenames.push_back(f.getString());
    }
    size_t nextFile = 0;
    for (const Row& row : rows) {
        const std::string expected = unhex(row[1]);
        if (row[0] == "subject") {
            StringBuffer subject;
            m.getHeaderFieldDecoded("Subject", subject, log);
            EXPECT_EQ(subject.getString(), expected);
        } else if (row[0] == "to" || row[0] == "from") {
            ExtPtrArray list;
            list.ownsItems = true;
            m.getHeaderAddresses(row[0].c_str(), list, log);
            std::string seen;
            for (int32_t i = 0; i < list.getSize(); ++i) {
                auto* a = static_cast<Rfc822Address*>(list.elementAt(i));
                StringBuffer name;
                a->getNameDecoded(name, log);
                // Each address is formatted like the address rows above, as the decoded name then
                // <address>, joined by |, so an empty name gives <address>.
                seen += std::string(i ? "|" : "") + name.getString() + "<" + a->getAddress() + ">";
            }
            EXPECT_EQ(seen, expected) << row[0];
        } else if (row[0] == "filename") {
            ASSERT_LT(nextFile, filenames.size());
            EXPECT_EQ(filenames[nextFile++], expected);
        }
    }
}

// Lowercase hex, two digits per byte, matching the script's body column, so non-text bodies are
// compared as hex strings without unhexing them.
std::string hexOf(const DataBuffer& b) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint32_t i = 0; i < b.getSize(); ++i) {
        s += digits[b.getData()[i] >> 4];
        s += digits[b.getData()[i] & 15];
    }
    return s;
}

// Carriage returns are removed from both text bodies before they are compared, so CRLF and LF line
// ends compare equal.
std::string withoutCr(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

// Depth first, parents before children, as Python's walk() goes.
void walk(const MimeMessage2& m, std::vector<const MimeMessage2*>& out) {
    out.push_back(&m);
    for (int32_t i = 0; i < m.getNumParts(); ++i) walk(*m.getPart(i), out);
}

// The script writes 25 messages into the folder. For each one it prints a message row with the
// hex-encoded path, followed by one row per part in walk order holding the content type, filename,
// charset and body.
TEST(MimePeer, PythonCorpusParsesToTheTreePythonSees) {
    TempFolder dir;
    const std::vector<Row> rows = python("corpus " + dir.path.string() + " 25");
    ASSERT_FALSE(rows.empty());
    std::vector<const MimeMessage2*> parts;
    MimeMessage2 m;
    size_t next = 0;
    int messages = 0;
    std::string path;
    for (const Row& row : rows) {
        if (row[0] == "message") {
            path = unhex(row[1]);
            const std::string text = fileText(path);
            DataBuffer bytes;
            bytes.append(text.data(), static_cast<uint32_t>(text.size()));
            LogNull log;
            ASSERT_TRUE(loadMimeFromBytes(m, bytes, log));
            // The part pointers are rebuilt after each load, since they point into m as it was
            // last loaded, and next restarts at the root part.
            parts.clear();
            walk(m, parts);
            next = 0;
            ++messages;
            continue;
        }
        // More part rows than parsed parts means the two trees differ in shape. The ASSERT stops
        // before parts is indexed past its end.
        ASSERT_LT(next, parts.size()) << path;
        const MimeMessage2& part = *parts[next++];
        StringBuffer type, filename;
        part.getContentType(type);
        part.getFilename(filename);
        // A part with no filename parameter falls back to its name parameter, which is what the
        // script's filename column is compared with.
        if (filename.getSize() == 0) part.getNameParam(filename);
        EXPECT_EQ(type.getString(), unhex(row[0])) << path;
        EXPECT_EQ(filename.getString(), unhex(row[1])) << path;
        // Multipart containers are checked only by type and filename. Their children follow as
        // later rows in walk order.
        if (part.isMultipart()) continue;
        const DataBuffer& body = part.getBodyRef();
        // Text parts compare the lowercased charset name and the body text with line ends ignored.
        // Every other part compares the exact body bytes as hex.
        if (type.beginsWith("text/")) {
            StringBuffer charset(part.charset().getName());
            charset.toLowerCase();
            EXPECT_EQ(charset.getString(), unhex(row[2])) << path << " " << type.getString();
            const std::string ours(reinterpret_cast<const char*>(body.getData()), body.getSize());
            EXPECT_EQ(withoutCr(ours), withoutCr(unhex(row[3]))) << path << " " << type.getString();
        } else {
            EXPECT_EQ(hexOf(body), row[3]) << path << " " << type.getString();
        }
    }
    // Every message row must have been reached, so a corpus shorter than the 25 requested also
    // fails.
    EXPECT_EQ(messages, 25);
}

}   // namespace
