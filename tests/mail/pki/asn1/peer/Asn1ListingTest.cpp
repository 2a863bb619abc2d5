// openssl asn1parse is the judge of decoding: on files that openssl writes (a certificate,
// a streamed CMS signature with indefinite lengths, PKCS#1 and PKCS#8 keys, public keys)
// and on the DER and the hostile certificates of python3-cryptography-vectors, both of
// our trees must hold the items of its listing, with the same depth, class, tag, form
// and content; and Python's XML parser must read what der_to_xml writes.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/ContentCoding.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "mail/pki/asn1/Asn1TestSupport.h"
#include "peers/PeerProcess.h"
#include "pki/asn1/Asn1Decoder.h"
#include "pki/asn1/AsnConvert.h"
#include "pki/asn1/AsnItemDecoder.h"
#include "pki/asn1/DerToXml.h"
#include "text/xml/ClsXml.h"

namespace {

// Root of the installed python3-cryptography-vectors. The vector test reads two folders under it
// and requires more than 100 files, so it fails where the package is absent.
const std::string kVectors = "/usr/lib/python3/dist-packages/cryptography_vectors";

// One line of the listing, or one item of ours in the same terms.
struct Entry {
    int depth = 0;
    std::string name;      // asn1parse's name of the class and tag
    bool constructed = false;
    std::string content;   // primitive content as the tree holds it
    // All four fields must match, so a depth or form difference counts as much as a content
    // difference.
    bool operator==(const Entry& o) const {
        return depth == o.depth && name == o.name && constructed == o.constructed && content == o.content;
    }
};

// Prints up to five entries around the one marked with >, namely two before and two after. For an
// index of 0 or 1 the window starts at entry 0.
std::string show(const std::vector<Entry>& entries, size_t at) {
    std::ostringstream text;
    for (size_t i = at > 2 ? at - 2 : 0; i < entries.size() && i < at + 3; ++i) {
        const Entry& e = entries[i];
        text << (i == at ? "> " : "  ") << e.depth << " " << e.name << (e.constructed ? " cons " : " prim ")
             << toHex(e.content) << "\n";
    }
    return text.str();
}

// Spells class and tag exactly as asn1parse prints them, so our items compare to its lines as
// plain strings. Universal tags outside 0 to 30 fall back to the generic <ASN1 n> form.
std::string tagName(int cls, int tag) {
    if (cls == 1) return "appl [ " + std::to_string(tag) + " ]";
    if (cls == 2) return "cont [ " + std::to_string(tag) + " ]";
    if (cls == 3) return "priv [ " + std::to_string(tag) + " ]";
    static const char* const kUniversal[] = {
        "EOC", "BOOLEAN", "INTEGER", "BIT STRING", "OCTET STRING", "NULL", "OBJECT", "OBJECT DESCRIPTOR",
        "EXTERNAL", "REAL", "ENUMERATED", "<ASN1 11>", "UTF8STRING", "<ASN1 13>", "<ASN1 14>", "<ASN1 15>",
        "SEQUENCE", "SET", "NUMERICSTRING", "PRINTABLESTRING", "T61STRING", "VIDEOTEXSTRING", "IA5STRING",
        "UTCTIME", "GENERALIZEDTIME", "GRAPHICSTRING", "VISIBLESTRING", "GENERALSTRING", "UNIVERSALSTRING",
        "<ASN1 29>", "BMPSTRING"};
    if (tag >= 0 && tag <= 30) return kUniversal[tag];
    return "<ASN1 " + std::to_string(tag) + ">";
}

// A missing file reads as an empty string. Fixture callers assert on that, and derOf callers skip
// it.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The listing of asn1parse, end-of-contents lines left out, contents cut from the file.
std::vector<Entry> listing(const ScratchFolder& folder, const std::string& der) {
    const std::string file = folder.write("listed.der", der);
    // The path is single-quoted into the shell command and stderr is discarded, so an input
    // asn1parse cannot read shows up as a short or empty listing.
    const std::string text = runPeer("openssl asn1parse -inform DER -in '" + file + "' 2>/dev/null");
    // Captures the offset, depth, header length, length or inf, the form, and the rest of the
    // line. The name is that rest up to the first colon, with any [HEX DUMP] marker and trailing
    // blanks removed.
    static const std::regex line(R"(^\s*(\d+):d=(\d+)\s+hl=\s*(\d+)\s+l=\s*(\d+|inf)\s+(cons|prim): ([\s\S]*)$)");
    std::vector<Entry> entries;
    std::istringstream lines(text);
    for (std::string row; std::getline(lines, row);) {
        std::smatch m;
        if (!std::regex_match(row, m, line)) continue;
        std::string name = m[6].str();
        name = name.substr(0, name.find(':'));
        if (const size_t dump = name.find("[HEX DUMP]"); dump != std::string::npos) name.erase(dump);
        name.erase(name.find_last_not_of(' ') + 1);
        // Skipping end-of-contents markers lets indefinite and definite encodings of the same
        // items line up entry for entry.
        if (name == "EOC") continue;
        Entry e;
        e.depth = std::stoi(m[2].str());
        e.name = name;
        e.constructed = m[5].str() == "cons";
        // Content starts at offset plus header length and runs for the given length. For example,
        // a line reading 10:d=2 hl=2 l=3 prim takes the octets at 12 to 14. Constructed and
        // indefinite items keep empty content.
        if (!e.constructed && m[4].str() != "inf") {
            e.content = der.substr(std::stoul(m[1].str()) + std::stoul(m[3].str()), std::stoul(m[4].str()));
        }
        entries.push_back(e);
    }
    return entries;
}

// Walks depth first, parent before children, which is the order of asn1parse's lines; depth grows
// by one per level.
void flatten(const Asn1* item, int depth, std::vector<Entry>& out) {
    Entry e;
    e.depth = depth;
    e.name = tagName(item->getClass(), item->getTag());
    e.constructed = !item->isPrimitive();
    if (item->isPrimitive()) {
        DataBuffer content;
        item->getContentBytes(content);
        e.content.assign(reinterpret_cast<const char*>(content.getData()), content.getSize());
    }
    out.push_back(e);
    for (int32_t i = 0; i < item->numChildren(); ++i) flatten(item->getChild(i), depth + 1, out);
}

// The typed tree holds converted contents; these turn them back into octets.
std::string typedContent(const AsnItem& item) {
    // Non-universal items and any tag not listed return their stored octets, or empty when no data
    // is stored. Tag 3 is repacked into octets with packBits, tags 6 and 13 both read as OID text,
    // and tag 12 holds UTF-16 units that are converted back to UTF-8.
    const auto* bytes = static_cast<const char*>(item.getData());
    if (item.getClass() != 0) return std::string(bytes ? bytes : "", bytes ? item.getLength() : 0);
    switch (item.getTag()) {
    case 1: return item.getBoolean() ? "T" : "F";
    case 3: {
        DataBuffer packed;
        packBits(static_cast<const unsigned char*>(item.getData()), item.getLength(), packed);
        return std::string(reinterpret_cast<const char*>(packed.getData()), packed.getSize());
    }
    case 5: return "";
    case 6:
    case 13: {
        StringBuffer text;
        item.getOidString(text);
        return text.getString();
    }
    case 12: {
        StringBuffer text;
        utf16UnitsToUtf8(static_cast<const uint16_t*>(item.getData()), item.getLength(), text);
        return std::string(text.getString(), text.getSize());
    }
    default: return std::string(bytes ? bytes : "", bytes ? item.getLength() : 0);
    }
}

// Same walk as flatten, but over the typed tree's sub-items and its constructed flag.
void flattenTyped(const AsnItem* item, int depth, std::vector<Entry>& out) {
    Entry e;
    e.depth = depth;
    e.name = tagName(item->getClass(), item->getTag());
    e.constructed = item->isConstructed();
    if (!e.constructed) e.content = typedContent(*item);
    out.push_back(e);
    for (int32_t i = 0; i < item->numSubItems(); ++i) flattenTyped(item->getSubItem(i), depth + 1, out);
}

// The listing in the typed tree's terms: BER's constructed OCTET STRINGs joined into one,
// contents converted as the typed tree converts them.
std::vector<Entry> typedListing(const std::vector<Entry>& raw) {
    std::vector<Entry> out;
    for (size_t i = 0; i < raw.size(); ++i) {
        Entry e = raw[i];
        // A constructed OCTET STRING absorbs every following entry deeper than itself and
        // concatenates their primitive contents. i then jumps to the last absorbed entry, so the
        // loop resumes after the whole group.
        if (e.constructed && e.name == "OCTET STRING") {
            e.constructed = false;
            size_t j = i + 1;
            for (; j < raw.size() && raw[j].depth > e.depth; ++j) {
                if (!raw[j].constructed) e.content += raw[j].content;
            }
            i = j - 1;
        } else if (!e.constructed && e.name == "BOOLEAN") {
            // Only a single FF octet counts as true; any other content, 01 included, is expected
            // to read as F.
            e.content = e.content.size() == 1 && uint8_t(e.content[0]) == 0xFF ? "T" : "F";
        } else if (!e.constructed && e.name == "BIT STRING" && !e.content.empty()) {
            // The first octet's low three bits give the unused-bit count. That octet is removed
            // and the unused bits are cleared in the last octet; for example, a count of 3 turns a
            // final FF into F8.
            const int unused = e.content[0] & 7;
            e.content.erase(0, 1);
            if (!e.content.empty()) e.content.back() = char(uint8_t(e.content.back()) & (0xFF << unused));
        } else if (!e.constructed && e.name == "OBJECT") {
            // To get OID text, the raw content is wrapped as an OCTET STRING and encoded. Its tag
            // octet is then overwritten with 06 so that it decodes as an OBJECT, which is read
            // with getOidText. A failed decode leaves the text empty.
            Asn1* oid = Asn1::newOctetString(e.content.data(), uint32_t(e.content.size()));
            DataBuffer der;
            LogBase log;
            oid->encodeBer(der, log);
            delete oid;
            der.getData()[0] = 0x06;
            uint32_t consumed = 0;
            Asn1* decoded = DecodeToAsn(der.getData(), der.getSize(), consumed, log);
            StringBuffer text;
            if (decoded) decoded->getOidText(text);
            delete decoded;
            e.content = text.getString();
        } else if (!e.constructed && e.name == "NULL") {
            e.content.clear();
        }
        out.push_back(e);
    }
    return out;
}

// Where the typed tree stops early it must be at an item whose content its type cannot
// hold, and it must hold everything before it.
void expectSameItems(const std::vector<Entry>& theirs, const std::vector<Entry>& ours, bool stoppedOnContent,
                     const std::string& what) {
    // Compares over the shorter list and reports only the first differing item, with context from
    // both sides, before returning.
    const size_t common = std::min(theirs.size(), ours.size());
    for (size_t i = 0; i < common; ++i) {
        if (!(theirs[i] == ours[i])) {
            ADD_FAILURE() << what << ": item " << i << " differs\nasn1parse:\n"
                          << show(theirs, i) << "ours:\n"
                          << show(ours, i);
            return;
        }
    }
    // A typed tree that logged a refusal must be strictly shorter than the listing; otherwise the
    // counts must be equal.
    if (stoppedOnContent) {
        EXPECT_LT(ours.size(), theirs.size()) << what;
    } else {
        EXPECT_EQ(ours.size(), theirs.size()) << what;
    }
}

// Runs three checks on one input: the editable tree against the listing, the re-encoding listed
// again by asn1parse, and the typed tree against the listing converted by typedListing.
void judge(const ScratchFolder& folder, const std::string& der, const std::string& what, bool exactDer) {
    const std::vector<Entry> theirs = listing(folder, der);
    ASSERT_FALSE(theirs.empty()) << what;

    LogBase log;
    uint32_t consumed = 0;
    Asn1* tree = DecodeToAsn(der.data(), uint32_t(der.size()), consumed, log);
    ASSERT_NE(tree, nullptr) << what;
    std::vector<Entry> ours;
    flatten(tree, 0, ours);
    expectSameItems(theirs, ours, false, what + " (editable tree)");

    DataBuffer again;
    ASSERT_TRUE(tree->encodeBer(again, log)) << what;
    delete tree;
    const std::string reencoded(reinterpret_cast<const char*>(again.getData()), again.getSize());
    if (exactDer) {
        // Only the consumed prefix is compared, so octets trailing the first item do not fail the
        // byte check.
        EXPECT_EQ(toHex(reencoded), toHex(der.substr(0, consumed))) << what;
    }
    // Whatever the input's length forms, the encoding holds the same items.
    std::vector<Entry> relisted = listing(folder, reencoded);
    expectSameItems(theirs, relisted, false, what + " (re-encoded)");

    RecordingLog typedLog;
    // consumed is reused and overwritten by the typed decode.
    AsnItem* typed = decodeAsn(der.data(), uint32_t(der.size()), consumed, typedLog);
    ASSERT_NE(typed, nullptr) << what;
    std::vector<Entry> typedOurs;
    flattenTyped(typed, 0, typedOurs);
    delete typed;
    // The refusal is recognised by this exact log text, so rewording the decoder's message would
    // change which check applies.
    const bool refused = typedLog.lines.find("error: Invalid ASN.1 - cannot decode") != std::string::npos;
    expectSameItems(typedListing(theirs), typedOurs, refused, what + " (typed tree)");
}

// Decodes the first PEM block of a file; a file without one is DER already.
std::string derOf(const std::string& path) {
    const std::string text = readFile(path);
    // Only the first BEGIN/END pair is used, and the body starts after the newline that ends the
    // BEGIN line.
    const size_t begin = text.find("-----BEGIN");
    if (begin == std::string::npos) return text;
    const size_t body = text.find('\n', begin) + 1;
    const size_t end = text.find("-----END", body);
    DataBuffer der;
    ContentCoding::decodeBase64(text.data() + body, uint32_t(end - body), der);
    return std::string(reinterpret_cast<const char*>(der.getData()), der.getSize());
}

// Keeps names longer than four characters ending in .pem or .der, so a bare ".pem" is left out.
// Sorting the full paths makes the order of checks independent of readdir. A directory that cannot
// be opened gives an empty list.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && (name.ends_with(".pem") || name.ends_with(".der"))) files.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Files that openssl writes, made once for the whole program.
class OpensslFixtures : public ::testing::Test {
protected:
    // A single shell chain joined by && builds every fixture, so a failing step leaves the later
    // files unwritten; the tests then fail at their emptiness assertions. The subject is passed
    // with -utf8 and holds XML markup characters and multi-octet UTF-8, which the common-name test
    // relies on.
    static void SetUpTestSuite() {
        folder = new ScratchFolder();
        const std::string d = folder->path();
        runPeer("cd '" + d + "' && "
                "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out key.pem 2>/dev/null && "
                "openssl req -x509 -new -key key.pem -utf8 -subj '/CN=AT&T <sales> \xF0\x9F\x98\x80/O=T\xC3\xABst' "
                "-days 2 -outform DER -out cert.der 2>/dev/null && "
                "openssl x509 -inform DER -in cert.der -out cert.pem && echo hello > msg.txt && "
                "openssl cms -sign -stream -in msg.txt -signer cert.pem -inkey key.pem -outform DER -out cms.der && "
                "openssl rsa -in key.pem -traditional -outform DER -out pkcs1.der 2>/dev/null && "
                "openssl pkcs8 -topk8 -nocrypt -in key.pem -outform DER -out pkcs8.der && "
                "openssl rsa -in key.pem -pubout -outform DER -out spki.der 2>/dev/null && "
                "openssl rsa -in key.pem -RSAPublicKey_out -outform DER -out rsapub.der 2>/dev/null && "
                "openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out dsap.pem 2>/dev/null && "
                "openssl genpkey -paramfile dsap.pem -out dsa.pem && "
                "openssl dsa -in dsa.pem -pubout -outform DER -out dsapub.der 2>/dev/null");
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    // Reads from the shared folder, so it requires SetUpTestSuite to have run.
    static std::string fixture(const char* name) { return readFile(folder->path() + "/" + name); }

    static ScratchFolder* folder;
};

ScratchFolder* OpensslFixtures::folder = nullptr;

const char* const kOpensslFiles[] = {"cert.der", "cms.der", "pkcs1.der", "pkcs8.der", "spki.der", "rsapub.der",
                                     "dsapub.der"};

// Each fixture is judged in turn; only the streamed signature is excused from byte-exact
// re-encoding.
TEST_F(OpensslFixtures, AsnParseListsWhatWeDecode) {
    for (const char* name : kOpensslFiles) {
        const std::string der = fixture(name);
        ASSERT_FALSE(der.empty()) << name;
        // The streamed signature uses indefinite lengths, which DER re-encoding makes definite.
        judge(*folder, der, name, std::string(name) != "cms.der");
    }
}

// Each XML form must parse in Python's ElementTree with a root element named sequence, and must
// also load in ClsXml.
TEST_F(OpensslFixtures, PythonReadsTheXmlForm) {
    for (const char* name : kOpensslFiles) {
        const std::string bytes = fixture(name);
        DataBuffer der;
        der.append(bytes.data(), uint32_t(bytes.size()));
        StringBuffer xml;
        LogBase log;
        ASSERT_TRUE(der_to_xml(der, false, false, xml, nullptr, log)) << name;
        const std::string file = folder->write(std::string(name) + ".xml", xml.getString());
        EXPECT_EQ(runPeer("/usr/bin/python3 -c 'import sys, xml.etree.ElementTree as E; "
                          "print(E.parse(sys.argv[1]).getroot().tag)' '" + file + "' 2>&1"),
                  "sequence\n")
            << name;
        ClsXml doc;
        EXPECT_TRUE(doc.loadXml(xml, true, log)) << name;
    }
}

// The certificate paths read names out of the XML form: the common name must be the one
// python3-cryptography reads, markup and all, and the emoji must survive.
TEST_F(OpensslFixtures, CommonNameReadsAsPythonReadsIt) {
    const std::string bytes = fixture("cert.der");
    DataBuffer der;
    der.append(bytes.data(), uint32_t(bytes.size()));
    StringBuffer xml;
    LogBase log;
    ASSERT_TRUE(der_to_xml(der, false, true, xml, nullptr, log));
    ClsXml doc;
    ASSERT_TRUE(doc.loadXml(xml, true, log));
    XString cn;
    // The path descends through nested sequence and set elements to the text under the utf8
    // element. The assertion fails when no such node is found.
    ASSERT_TRUE(doc.TarnvikXmlPath("sequence|sequence[3]|set|sequence|utf8|*", cn, log));
    // Python writes the common name as raw UTF-8 octets with no trailing newline, so its output
    // compares directly with getUtf8.
    const std::string expected = runPeer(
        "/usr/bin/python3 -c 'import sys; from cryptography import x509; "
        "c = x509.load_der_x509_certificate(open(sys.argv[1], \"rb\").read()); "
        "sys.stdout.buffer.write(c.subject.get_attributes_for_oid(x509.NameOID.COMMON_NAME)[0].value.encode())' '" +
        folder->path() + "/cert.der'");
    EXPECT_EQ(cn.getUtf8(), expected);
    // Pinning Python's answer to the subject given at creation means agreement cannot come from
    // both sides losing the same characters.
    EXPECT_EQ(expected, "AT&T <sales> \xF0\x9F\x98\x80");
}

// Joins the serialization vectors with the custom certificates. Each file is turned into DER and
// empty results are skipped; the rest are judged, and their XML forms must load.
TEST(CryptographyVectors, AsnParseListsWhatWeDecode) {
    ScratchFolder folder;
    const std::vector<std::string> serialized = filesIn(kVectors + "/asymmetric/DER_Serialization");
    std::vector<std::string> files = serialized;
    const std::vector<std::string> custom = filesIn(kVectors + "/x509/custom");
    files.insert(files.end(), custom.begin(), custom.end());
    ASSERT_GT(files.size(), 100u);
    for (const std::string& path : files) {
        const std::string der = derOf(path);
        if (der.empty()) continue;
        // The serialization vectors are DER proper, so they must come back byte for byte.
        const bool exactDer = std::find(serialized.begin(), serialized.end(), path) != serialized.end();
        // Messages name only the file, taken from after the last slash.
        judge(folder, der, path.substr(path.rfind('/') + 1), exactDer);
        DataBuffer bytes;
        bytes.append(der.data(), uint32_t(der.size()));
        StringBuffer xml;
        LogBase log;
        EXPECT_TRUE(der_to_xml(bytes, false, false, xml, nullptr, log)) << path;
        ClsXml doc;
        EXPECT_TRUE(doc.loadXml(xml, true, log)) << path;
    }
}

}  // namespace
