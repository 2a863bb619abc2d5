// Python's hashlib and hmac and the openssl command are the judges here: the digests
// and HMACs they compute over the same files must be ours, byte for byte, through the
// hash-id dispatch and through each engine whole, after a reset and in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../DigestHarness.h"
#include "mail/TestHex.h"
#include "peers/PeerProcess.h"
#include "crypto/CpuFeatures.h"
#include "crypto/hash/Hmac.h"

namespace {

// Deterministic bytes from a 32-bit linear congruential step with unsigned wraparound. The seed is
// first scrambled by a multiply and add, and each byte is the top 8 bits of the updated state. The
// same (n, seed) always gives the same string, so later code regenerates keys and messages instead
// of storing them.
std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

// Lengths on both sides of every padding boundary of 64- and 128-byte blocks.
const size_t kLengths[] = {0, 55, 56, 63, 64, 111, 112, 127, 128, 1 << 20};

// Goes through the hash-id dispatch, and hexes exactly the byte count it reports.
std::string ourDigest(int id, const std::string& m) {
    uint8_t out[kMaxDigestLength];
    const uint32_t n = hashBytes(m.data(), static_cast<uint32_t>(m.size()), id, out);
    return toHex(out, n);
}

// Runs each test twice: with processor extensions forbidden, then allowed. TearDown re-enables
// them so later suites do not inherit the portable setting.
class DigestPeer : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { CpuFeatures::allowExtensions(GetParam()); }
    void TearDown() override { CpuFeatures::allowExtensions(true); }
};

TEST_P(DigestPeer, HashlibAgreesAtEveryPaddingBoundary) {
    ScratchFolder dir;
    std::vector<std::string> messages;
    for (size_t n : kLengths) {
        // The seed equals the length, so each file name "m<n>" maps to one reproducible message.
        messages.push_back(pattern(n, static_cast<unsigned>(n)));
        dir.write("m" + std::to_string(n), messages.back());
    }
    const std::string script =
        "import hashlib,sys\n"
        "for n in sys.argv[2:]:\n"
        "  data=open(sys.argv[1]+'/m'+n,'rb').read()\n"
        "  for a in ('md5','sha1','sha256','sha384','sha512','ripemd160'):\n"
        "    print(a, n, hashlib.new(a, data).hexdigest())\n";
    // The script contains only single quotes, so it can sit inside the shell's double quotes. The
    // folder path is single-quoted and the lengths follow as arguments.
    std::string command = "/usr/bin/python3 -c \"" + script + "\" '" + dir.path() + "'";
    for (size_t n : kLengths) command += " " + std::to_string(n);
    std::istringstream peer(runPeer(command));

    const std::map<std::string, int> ids = {{"md5", 5}, {"sha1", 1}, {"sha256", 7},
                                            {"sha384", 2}, {"sha512", 3}, {"ripemd160", 10}};
    std::string algorithm, length, hex;
    int checked = 0;
    // Each output line reads "algorithm length hex". The length maps back to the message through
    // its position in kLengths.
    while (peer >> algorithm >> length >> hex) {
        const size_t index = std::find(std::begin(kLengths), std::end(kLengths), std::stoul(length)) - std::begin(kLengths);
        EXPECT_EQ(ourDigest(ids.at(algorithm), messages[index]), hex) << algorithm << " of " << length << " bytes";
        // The same message and peer hex also go to the harness's known-answer check.
        digest_harness::checkKnownAnswer(algorithm, messages[index], hex);
        ++checked;
    }
    // Six algorithms times ten lengths. If the peer prints nothing, the loop never runs and this
    // count is the only failure raised.
    EXPECT_EQ(checked, 60) << "Python answered for every algorithm and length";
}

TEST_P(DigestPeer, OpensslMd4AgreesAtEveryPaddingBoundary) {
    ScratchFolder dir;
    std::string command = "openssl dgst -md4 -provider legacy -provider default -r";
    std::map<std::string, std::string> byPath;
    for (size_t n : kLengths) {
        // Seeds are offset by 7 so these files differ from the hashlib test's. The returned path
        // is the key openssl echoes back.
        const std::string path = dir.write("m" + std::to_string(n), pattern(n, static_cast<unsigned>(n) + 7));
        byPath[path] = pattern(n, static_cast<unsigned>(n) + 7);
        command += " '" + path + "'";
    }
    // Stderr is merged into the parsed stream, so an openssl error line ends up in the ASSERT
    // message below instead of vanishing.
    std::istringstream peer(runPeer(command + " 2>&1"));
    std::string hex, path;
    int checked = 0;
    while (peer >> hex >> path) {
        // With -r, openssl prefixes the file name with '*' for binary mode. Stripping it restores
        // the path used as the map key.
        if (!path.empty() && path[0] == '*') path.erase(0, 1);
        ASSERT_TRUE(byPath.count(path)) << "unexpected openssl output: " << hex << " " << path;
        // Id 8 is compared against openssl's MD4 output.
        EXPECT_EQ(ourDigest(8, byPath[path]), hex) << path;
        digest_harness::checkKnownAnswer("md4", byPath[path], hex);
        ++checked;
    }
    EXPECT_EQ(checked, 10);
}

// Names the two runs by the parameter: false becomes "Portable", true becomes
// "ProcessorExtensions".
INSTANTIATE_TEST_SUITE_P(Digests, DigestPeer, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ProcessorExtensions" : "Portable"; });

// Keys of every length around the block sizes, HMAC-RIPEMD-160 included (id 10 once
// fell back to SHA-1).
TEST(HmacPeer, PythonHmacAgreesForEveryDigestAndKeyLength) {
    ScratchFolder dir;
    // Key lengths cover empty, shorter than a block, exactly 64, one over, exactly 128, one over,
    // and well past both block sizes.
    const size_t keyLengths[] = {0, 20, 64, 65, 128, 129, 200};
    const size_t messageLengths[] = {0, 100, 1000};
    // Seeds 1000+k and 2000+m are recomputed when each answer line is checked, so no data is kept
    // between writing and checking.
    for (size_t k : keyLengths) dir.write("k" + std::to_string(k), pattern(k, 1000 + static_cast<unsigned>(k)));
    for (size_t m : messageLengths) dir.write("m" + std::to_string(m), pattern(m, 2000 + static_cast<unsigned>(m)));
    const std::string script =
        "import hmac,sys\n"
        "d=sys.argv[1]\n"
        "for a in ('md5','sha1','sha256','sha384','sha512','ripemd160'):\n"
        "  for k in (0,20,64,65,128,129,200):\n"
        "    for m in (0,100,1000):\n"
        "      key=open(d+'/k%d'%k,'rb').read(); msg=open(d+'/m%d'%m,'rb').read()\n"
        "      print(a,k,m,hmac.new(key,msg,a).hexdigest())\n";
    std::istringstream peer(runPeer("/usr/bin/python3 -c \"" + script + "\" '" + dir.path() + "'"));
    const std::map<std::string, int> ids = {{"md5", 5}, {"sha1", 1}, {"sha256", 7},
                                            {"sha384", 2}, {"sha512", 3}, {"ripemd160", 10}};
    std::string algorithm, hex;
    size_t k, m;
    int checked = 0;
    while (peer >> algorithm >> k >> m >> hex) {
        const std::string key = pattern(k, 1000 + static_cast<unsigned>(k));
        const std::string message = pattern(m, 2000 + static_cast<unsigned>(m));
        uint8_t out[kMaxDigestLength];
        // The k and m read from the peer's line serve directly as the lengths.
        const uint32_t n = Hmac::computeHmac(message.data(), static_cast<uint32_t>(m), key.data(),
                                             static_cast<int32_t>(k), ids.at(algorithm), out);
        EXPECT_EQ(toHex(out, n), hex) << algorithm << ", key " << k << ", message " << m;
        ++checked;
    }
    // Six digests, seven key lengths and three message lengths give 126 lines.
    EXPECT_EQ(checked, 6 * 7 * 3);
}

}  // namespace

namespace {

// The committed constants are exactly what the generator computes from their
// mathematical definitions.
TEST(DigestConstantsPeer, GeneratorReproducesTheCommittedHeader) {
    const std::string root = PLANDORA_SOURCE_DIR;
    // Only the generator's standard output is compared.
    const std::string generated = runPeer("/usr/bin/python3 " + root + "/tools/gen_digest_constants.py");
    // Binary mode keeps line endings byte for byte, so the comparison is exact.
    std::ifstream committed(root + "/mail/crypto/hash/DigestConstants.h", std::ios::binary);
    std::stringstream content;
    content << committed.rdbuf();
    // If the header were missing and the generator printed nothing, both sides would be empty and
    // the equality alone would pass.
    EXPECT_FALSE(generated.empty());
    EXPECT_EQ(generated, content.str());
}

}  // namespace
