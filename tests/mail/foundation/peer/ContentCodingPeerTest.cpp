// Python's base64 and quopri modules are the judges: where the rules agree the text
// must be Python's byte for byte; where ours differ by design (CR LF line breaks,
// quoted-printable that protects "." and "From " at a line start), Python must decode
// our text back to the input.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "mail/TestHex.h"
#include "peers/PeerProcess.h"

namespace {

// Gives the same bytes for the same length and seed, so the files Python reads match what the test
// encodes. Each step advances a linear congruential state and keeps only its top 8 bits.
std::string pseudoRandom(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 24);
    }
    return s;
}

// Empty input, every length modulo 3 and 5 twice over, and longer runs.
std::vector<std::string> binaryInputs() {
    std::vector<std::string> inputs;
    // Lengths 0 to 30 reach every remainder modulo 3 (Base64 groups) and modulo 5 (Base32 groups)
    // several times. Each seed equals its length.
    for (size_t n = 0; n <= 30; ++n) inputs.push_back(pseudoRandom(n, static_cast<uint32_t>(n)));
    // 57 bytes give exactly 76 Base64 characters, so 56 and 58 sit on either side of that. 65537
    // is one past 65536.
    for (size_t n : {56, 57, 58, 1000, 65537}) inputs.push_back(pseudoRandom(n, static_cast<uint32_t>(n)));
    return inputs;
}

// Text with everything quoted-printable has to protect.
std::vector<std::string> textInputs() {
    // Covers lines starting with "From " or ".", trailing space or tab before CR LF, "=" and
    // non-ASCII bytes, and a 200-character run that needs soft breaks. It also has a bare LF and a
    // bare CR, and the short prefixes "F" and "Fro".
    return {"", "plain", "From the start\r\nFrom again\r\n.dot line\r\n", "trailing blank \r\nand tab\t\r\nend ",
            "equals = sign and caf\xC3\xA9", std::string(200, 'x'), "lone\nline feed and lone\rreturn",
            pseudoRandom(3000, 7), "F", "Fro", ".\r\n."};
}

std::string sbText(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }
uint32_t len(const std::string& s) { return static_cast<uint32_t>(s.size()); }

TEST(ContentCodingPeer, UnbrokenBase64UrlSafeBase64AndBase32ArePythons) {
    ScratchFolder dir;
    const auto inputs = binaryInputs();
    for (size_t i = 0; i < inputs.size(); ++i) dir.write(std::to_string(i), inputs[i]);
    // Prints one line per file with three encodings. An empty encoding is printed as "-" because
    // >> skips whitespace, so an empty field would vanish and shift every later read.
    const std::string script =
        "import base64,sys\n"
        "for i in range(int(sys.argv[2])):\n"
        "  d=open(sys.argv[1]+'/%d'%i,'rb').read()\n"
        "  print(base64.b64encode(d).decode() or '-', base64.urlsafe_b64encode(d).decode() or '-',"
        " base64.b32encode(d).decode() or '-')\n";
    // argv[1] is the folder and argv[2] the file count; the files are named by their index in
    // inputs.
    std::istringstream peer(runPeer("/usr/bin/python3 -c \"" + script + "\" '" + dir.path() + "' " +
                                std::to_string(inputs.size())));
    for (const std::string& input : inputs) {
        std::string b64, url, b32;
        // ASSERT ends the test when Python's output runs short, rather than comparing empty
        // strings.
        ASSERT_TRUE(peer >> b64 >> url >> b32) << "Python stopped answering";
        StringBuffer ours64, oursUrl, ours32;
        ContentCoding::encodeBase64NoCrLf(input.data(), len(input), ours64);
        ContentCoding::encodeModBase64(input.data(), len(input), oursUrl);
        ContentCoding::encodeBase32(input.data(), len(input), ours32);
        const auto orDash = [](const StringBuffer& sb) { return sb.getSize() ? sbText(sb) : std::string("-"); };
        EXPECT_EQ(orDash(ours64), b64) << input.size() << " bytes";
        EXPECT_EQ(orDash(oursUrl), url) << input.size() << " bytes";
        EXPECT_EQ(orDash(ours32), b32) << input.size() << " bytes";

        DataBuffer back64, backUrl, back32;
        ContentCoding::decodeBase64(b64.data(), len(b64), back64);
        ContentCoding::decodeModBase64(url.data(), len(url), backUrl);
        // Python's Base32 of empty input is "-", so decoding is skipped and back32 stays empty,
        // which equals the empty input.
        if (b32 != "-") ContentCoding::decodeBase32(b32.data(), len(b32), back32);
        const auto bytes = [](const DataBuffer& db) { return std::string(reinterpret_cast<const char*>(db.getData()), db.getSize()); };
        EXPECT_EQ(bytes(back64), input) << "Python's Base64 of " << input.size() << " bytes";
        EXPECT_EQ(bytes(backUrl), input) << "Python's URL-safe Base64 of " << input.size() << " bytes";
        EXPECT_EQ(bytes(back32), input) << "Python's Base32 of " << input.size() << " bytes";
    }
}

TEST(ContentCodingPeer, PythonDecodesOurLineBrokenBase64AndQuotedPrintable) {
    ScratchFolder dir;
    std::vector<std::string> inputs = binaryInputs();
    const auto texts = textInputs();
    inputs.insert(inputs.end(), texts.begin(), texts.end());
    for (size_t i = 0; i < inputs.size(); ++i) {
        StringBuffer b64, qp;
        ContentCoding coding;
        // A new ContentCoding for each input keeps one input's encoding state from reaching the
        // next.
        coding.encodeBase64(inputs[i].data(), len(inputs[i]), b64);
        coding.encodeQuotedPrintable(inputs[i].data(), len(inputs[i]), qp);
        dir.write("b" + std::to_string(i), sbText(b64));
        dir.write("q" + std::to_string(i), sbText(qp));
        // Quoted-printable lines stay within 76 characters, the soft break's "=" included.
        std::istringstream lines(sbText(qp));
        // getline splits on LF and leaves the CR in place, so the 76-character limit shows up here
        // as 77.
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(line.size(), 77u) << "a line of " << line.size() << " characters, CR included";
    }
    const std::string script =
        "import base64,quopri,sys\n"
        "for i in range(int(sys.argv[2])):\n"
        "  b=open(sys.argv[1]+'/b%d'%i,'rb').read(); q=open(sys.argv[1]+'/q%d'%i,'rb').read()\n"
        "  print(base64.b64decode(b).hex() or '-', quopri.decodestring(q).replace(b'\\r\\n',b'\\n').hex() or '-')\n";
    std::istringstream peer(runPeer("/usr/bin/python3 -c \"" + script + "\" '" + dir.path() + "' " +
                                std::to_string(inputs.size())));
    for (const std::string& input : inputs) {
        std::string fromBase64, fromQp;
        ASSERT_TRUE(peer >> fromBase64 >> fromQp) << "Python stopped answering";
        EXPECT_EQ(fromBase64, hexOrDash(input)) << "Base64 of " << input.size() << " bytes";
        std::string lf = input;
        // Turns only CR LF pairs into LF; a bare CR or LF in the input stays as it is.
        for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.replace(at, 2, "\n");
        EXPECT_EQ(fromQp, hexOrDash(lf)) << "quoted-printable of \"" << input.substr(0, 40) << "\"";
    }
}

}  // namespace
