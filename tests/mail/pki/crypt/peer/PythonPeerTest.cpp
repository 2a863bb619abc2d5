// Python is the judge of HMAC and of the encodings: /usr/bin/python3's hmac, base64,
// binascii, quopri, urllib.parse, uu and email.header must produce and read the same
// bytes as the crypt object's modes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../CryptTestSupport.h"
#include "foundation/Psdk.h"
#include "peers/PeerProcess.h"

using namespace crypt_test;

namespace {

// Runs Python scripts as the reference for the crypt object's HMAC and for ClsEncode's encoding
// modes. python writes a script and its input to a scratch folder, runs /usr/bin/python3 on them
// and returns standard output split into lines. Each test therefore batches all its cases into one
// input file, one case per line, and expects one answer line per case in the same order. The HMAC
// test compares digests for six hashes and several key lengths. The encoding test compares, mode
// by mode, the encoded texts, each side's reading of the other's text, or both.
std::vector<std::string> python(const std::string& script, const std::string& input) {
    ScratchFolder dir;
    const std::string scriptFile = dir.write("peer.py", script), inputFile = dir.write("input", input);
    std::istringstream lines(runPeer("/usr/bin/python3 -W ignore " + scriptFile + " " + inputFile));
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    return out;
}

TEST(PythonHmac, EveryHashTheSshAndTlsLayersUse) {
    // The first name is Python's and the second the crypt object's, spelled in several styles so
    // that each spelling is also exercised.
    const std::pair<const char*, const char*> hashes[] = {{"md5", "md5"},       {"sha1", "sha1"},
                                                          {"sha256", "SHA-256"}, {"sha384", "sha384"},
                                                          {"sha512", "SHA512"},  {"ripemd160", "ripemd160"}};
    std::string input;
    std::vector<std::string> ours;
    for (const auto& [python, name] : hashes)
        for (size_t keyLength : {0u, 16u, 64u, 65u, 129u, 200u}) {
            const std::string key = randomBytes(keyLength), message = randomBytes(rng()() % 300);
            // Each input line holds the Python hash name, the key in hex and the message in hex.
            input += std::string(python) + " " + toHex(key) + " " + toHex(message) + "\n";
            ClsCrypt2 c;
            TextLog log;
            c.setHashAlgorithm(name);
            Bytes k(key), m(message);
            c.setHmacKey(k);
            DataBuffer mac;
            // The output starts with stale bytes, so the match with Python holds only if hmacBytes
            // replaces what was already there.
            mac.appendStr("stale");
            EXPECT_TRUE(c.hmacBytes(m, mac, log));
            ours.push_back(toHex(bytesOf(mac)));
        }
    const auto theirs = python(
        "import sys, hmac\n"
        "for line in open(sys.argv[1]):\n"
        "  h, k, m = line.rstrip('\\n').split(' ')\n"
        "  print(hmac.new(bytes.fromhex(k), bytes.fromhex(m), h).hexdigest())\n",
        input);
    // Python must give one line per case, in the order the cases were pushed into ours.
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], theirs[i]) << i;
}

// Per mode: Python's encoding, Python's decoding of ours, and what decoding Python's
// text must give us (the input, except that URL decoding reads '+' as a space).
const char* kEncodingsScript = R"PY(
import sys, base64, binascii, quopri, urllib.parse, uu, io, email.header, email.charset

def url(safe, tilde=True):
    def enc(b):
        t = urllib.parse.quote(b, safe=safe)
        return t if tilde else t.replace('~', '%7E')
    return enc

def uu_encode(b):
    out = io.BytesIO()
    uu.encode(io.BytesIO(b), out, 'file.dat', 0o644)
    return out.getvalue().decode('latin-1')

def uu_decode(t):
    out = io.BytesIO()
    uu.decode(io.BytesIO(t.encode('latin-1')), out, quiet=True)
    return out.getvalue()

def words(text):
    return b''.join(p if isinstance(p, bytes) else p.encode() for p, _ in email.header.decode_header(text))

def header(encoding):
    c = email.charset.Charset('utf-8')
    c.header_encoding = encoding
    return lambda b: email.header.Header(b.decode('utf-8'), c).encode()

unquote = lambda t: urllib.parse.unquote_to_bytes(t)
unquote_plus = lambda t: urllib.parse.unquote_to_bytes(t.replace('+', ' '))
modes = {
    1: (lambda b: base64.b64encode(b).decode(), base64.b64decode, None),
    2: (lambda b: binascii.b2a_qp(b, istext=False).decode(), lambda t: binascii.a2b_qp(t.encode()), None),
    3: (lambda b: binascii.hexlify(b).decode().upper(), binascii.unhexlify, None),
    4: (url(','), unquote, unquote_plus),
    6: (lambda b: b.decode('cp1252'), lambda t: t.encode('cp1252'), None),
    7: (lambda b: base64.b32encode(b).decode(), base64.b32decode, None),
    8: (uu_encode, uu_decode, None),
    10: (lambda b: base64.urlsafe_b64encode(b).decode(), base64.urlsafe_b64decode, None),
    11: (url("!$'()*+,", tilde=False), unquote, unquote_plus),
    12: (url("!'()*"), unquote, unquote_plus),
    13: (url(','), unquote, unquote_plus),
    14: (url(','), unquote, unquote_plus),
    15: (header(email.charset.QP), words, None),
    16: (header(email.charset.BASE64), words, None),
}
for line in open(sys.argv[1]):
    mode, data, ours = line.split(' ')
    enc, dec, dec_ours = modes[int(mode)]
    b, ours = bytes.fromhex(data), bytes.fromhex(ours).decode('utf-8')
    text = enc(b)
    print(text.encode('utf-8').hex(), dec(ours).hex(), (dec_ours or (lambda t: b))(text).hex())
)PY";

// Draws 40 bytes from 32 to 255 and replaces 0x7F and the five bytes cp1252 leaves undefined with
// 'x', so Python's cp1252 decoding in mode 6 never fails.
std::string printableIn1252() {
    std::string s;
    for (int i = 0; i < 40; ++i) {
        unsigned char c = static_cast<unsigned char>(32 + rng()() % 224);
        if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D || c == 0x7F) c = 'x';
        s += char(c);
    }
    return s;
}

TEST(PythonEncodings, EveryModeEncodesAndDecodesTheSameBytes) {
    // The script runs mode 6 through cp1252, so the ANSI code page is set to 1252 to match.
    Psdk::setAnsiCodePage(1252);
    const int32_t modes[] = {1, 2, 3, 4, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16};
    // Modes whose text must be Python's character for character; the others must
    // only read each other's text (line layout, word splitting and case differ).
    const std::vector<int32_t> exact = {1, 3, 4, 6, 7, 10, 11, 12, 13, 14};
    const std::string texts[] = {"Se\xc3\xb1or Garc\xc3\xad" "a, \xc2\xbfqu\xc3\xa9 tal? a_b=c 100%",
                                 "plain words", "\xe4\xbc\x9a\xe8\xad\xb0 2026"};
    struct Sample {
        int32_t mode;
        std::string bytes, ours;
    };
    std::vector<Sample> samples;
    std::string input;
    LogNull log;
    for (int32_t mode : modes)
        for (int round = 0; round < 6; ++round) {
            std::string bytes;
            // The header modes get text, because Python decodes them as UTF-8, and mode 6 gets
            // bytes printable in 1252. Every other mode gets random bytes: up to 9 in the first
            // three rounds and up to 199 after, with at least one for mode 8.
            if (mode == 15 || mode == 16) bytes = texts[round % 3];
            else if (mode == 6) bytes = printableIn1252();
            else bytes = randomBytes((mode == 8 ? 1 : 0) + rng()() % (round < 3 ? 10 : 200));
            ClsEncode e;
            e.setEncodingModeId(mode);
            XString text;
            e.encodeBinary(Bytes(bytes), text, false, log);
            samples.push_back({mode, bytes, text.getUtf8()});
            // Our text is sent as the hex of its UTF-8 bytes, so spaces and newlines in it cannot
            // break the space-separated line.
            input += std::to_string(mode) + " " + toHex(bytes) + " " + toHex(samples.back().ours) + "\n";
        }
    const auto theirs = python(kEncodingsScript, input);
    ASSERT_EQ(theirs.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        std::istringstream fields(theirs[i]);
        std::string theirText, theirDecoding, expected;
        // These are the three hex fields the script prints: its text, its reading of ours, and
        // what we must read from its text.
        fields >> theirText >> theirDecoding >> expected;
        const std::string label = "mode " + std::to_string(s.mode) + " bytes " + toHex(s.bytes);
        if (std::find(exact.begin(), exact.end(), s.mode) != exact.end()) {
            EXPECT_EQ(toHex(s.ours), theirText) << label;
        }
        // Python must read our text back to the original bytes in every mode, exact or not.
        EXPECT_EQ(theirDecoding, toHex(s.bytes)) << label << ": Python reads our text " << s.ours;
        ClsEncode e;
        e.setEncodingModeId(s.mode);
        XString text;
        // Python's text goes back in as UTF-8, the same way our text was taken out.
        text.appendUtf8(fromHex(theirText).c_str());
        DataBuffer decoded;
        e.decodeBinary(text, decoded, false, log);
        // The expected bytes are the input itself, except in the URL modes, where Python's text is
        // read with '+' as a space.
        EXPECT_EQ(toHex(bytesOf(decoded)), expected) << label << ": we read Python's text " << fromHex(theirText);
    }
}

}  // namespace
