// The NT responses checked against OpenSSL's MD4 (legacy provider) and DES from
// python3-cryptography, for random passwords and challenges.
#include <gtest/gtest.h>

#include <random>

#include "foundation/Logger.h"
#include "mail/TestHex.h"
#include "mail/net/proxy/NtlmTestSupport.h"
#include "net/proxy/ClsNtlm.h"
#include "peers/PeerProcess.h"

namespace {

// The script takes the MD4 of the UTF-16LE password from openssl's legacy provider and pads it
// with five zero bytes to 21. It then uses each 7-byte third, spread over 8 key bytes, as a DES
// key on 8 bytes of data. It prints the response to the server challenge and the response to the
// first 8 bytes of MD5(server + client challenge) on one line.
const char kScript[] = R"(import sys, subprocess, hashlib
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
password, server, client = bytes.fromhex(sys.argv[1]).decode('utf-8'), bytes.fromhex(sys.argv[2]), bytes.fromhex(sys.argv[3])
md4 = subprocess.run(['openssl', 'dgst', '-md4', '-provider', 'legacy', '-provider', 'default', '-binary'],
                     input=password.encode('utf-16-le'), capture_output=True, check=True).stdout
def des(k7, data):
    k = int.from_bytes(k7, 'big')
    key = bytes((((k >> (49 - 7 * i)) & 0x7f) << 1) for i in range(8))
    e = Cipher(algorithms.TripleDES(key * 3), modes.ECB()).encryptor()
    return e.update(data) + e.finalize()
def response(h, data):
    h = h + bytes(5)
    return b''.join(des(h[i:i + 7], data) for i in (0, 7, 14))
print(response(md4, server).hex(), response(md4, hashlib.md5(server + client).digest()[:8]).hex())
)";

TEST(NtlmPeer, NtResponsesMatchOpensslMd4AndPythonDes) {
    ScratchFolder scratch;
    const std::string script = scratch.write("ntlm.py", kScript);
    // A fixed seed, so each run draws the same server challenges.
    std::mt19937 random(20261212);
    // The passwords include an empty one, non-ASCII characters with spaces, and a long one.
    const char* passwords[] = {"Password", "", "pässwörd€ with spaces", "0123456789abcdefghijklmnopqrstuvwxyz"};
    FixedRandom clientChallenge;
    for (const char* password : passwords) {
        std::string server(8, '\0');
        for (char& c : server) c = char(random());
        std::string ours[2];
        // ours[1] has to match the second, MD5-based value the script prints.
        const uint32_t flags[2] = {0x201, 0x80201};
        for (int i = 0; i < 2; ++i) {
            ClsNtlm ntlm;
            XString x, out, in;
            x.setFromUtf8("u"), ntlm.put_UserName(x);
            x.setFromUtf8(password), ntlm.put_Password(x);
            Logger log;
            ntlm.genType1(out, log);
            in.setFromUtf8(base64(type2Message(flags[i], server)).c_str());
            ASSERT_TRUE(ntlm.genType3(in, out, log));
            // This is the field whose descriptor sits at byte 20 of the TYPE3 message, the NT
            // response the helper compares.
            ours[i] = toHex(type3Field(unbase64(out.getUtf8()), 20));
        }
        // Arguments travel as hex so spaces and non-ASCII bytes pass through the shell. An empty
        // password still arrives as the argument ''. The fixed client challenge means ours[1]
        // matches only if ClsNtlm used those same eight bytes.
        const std::string theirs = runPeer("/usr/bin/python3 '" + script + "' '" + toHex(password) + "' " +
                                           toHex(server) + " aaaaaaaaaaaaaaaa");
        // print ends the line with a newline, so the expected string ends with one too.
        EXPECT_EQ(ours[0] + " " + ours[1] + "\n", theirs) << password;
    }
}

}  // namespace
