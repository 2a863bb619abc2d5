// python3-cryptography is the judge of our key readers: on keys openssl makes and on
// the DER files of python3-cryptography-vectors, the numbers we read are the numbers it
// reads from the same files, and what it refuses we refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/pubkey/DsaKey.h"
#include "crypto/pubkey/RsaKey.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "mail/TestHex.h"
#include "mail/text/peer/ToolRunner.h"
#include "peers/PeerProcess.h"
#include "pki/asn1/BigNumBridge.h"
#include "pki/asn1/KeyDer.h"

namespace {

// Prints numbers as space-separated minimal big-endian hex, or "not-rsa" for a non-RSA key read as
// rsa-public. Any exception prints "refused", which includes a key of another type read as
// dsa-public, since it lacks parameter_numbers.
const char* const kReader = R"(
import sys
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import dsa, rsa

def octets(*values):
    return " ".join(v.to_bytes((v.bit_length() + 7) // 8, "big").hex() for v in values)

kind, path = sys.argv[1:3]
data = open(path, "rb").read()
try:
    if kind == "rsa-private":
        k = serialization.load_der_private_key(data, None)
        n = k.private_numbers()
        print(octets(n.public_numbers.n, n.public_numbers.e, n.d, n.p, n.q, n.dmp1, n.dmq1, n.iqmp))
    else:
        k = serialization.load_der_public_key(data)
        if kind == "rsa-public":
            print(octets(k.public_numbers().n, k.public_numbers().e) if isinstance(k, rsa.RSAPublicKey) else "not-rsa")
        else:
            n = k.public_numbers()
            print(octets(n.parameter_numbers.p, n.parameter_numbers.q, n.parameter_numbers.g, n.y))
except Exception:
    print("refused")
)";

// Mirrors the script's format. A zero value gives empty hex, just as Python's to_bytes of length
// (0+7)//8 = 0 does.
std::string octets(std::initializer_list<const mp_int*> numbers) {
    std::string text;
    for (const mp_int* n : numbers) {
        DataBuffer out;
        mpToUnsignedBytes(*n, out);
        text += (text.empty() ? "" : " ") + toHex(out.getData(), out.getSize());
    }
    return text;
}

std::string ours(const std::string& kind, const std::string& path) {
    DataBuffer der;
    if (!der.loadFile(path.c_str(), nullptr)) return "(unreadable file)";
    LogNull log;
    if (kind == "rsa-private") {
        rsa_key key;
        if (!RsaDerToKey(der, key, log)) return "refused";
        return octets({&key.N, &key.e, &key.d, &key.p, &key.q, &key.DP, &key.DQ, &key.InverseQ});
    }
    if (kind == "rsa-public") {
        rsa_key key;
        bool notPkcs1 = false;
        // notPkcs1 separates a well-formed key of another type, reported as "not-rsa", from input
        // that cannot be read at all.
        if (!RsaPubKeyDerToKey(der, key, notPkcs1, log)) return notPkcs1 ? "not-rsa" : "refused";
        return octets({&key.N, &key.e});
    }
    // Any kind other than the two RSA kinds is read as a DSA public key.
    dsa_key key;
    if (!DsaPubDerToKey(der, key, log)) return "refused";
    return octets({&key.p, &key.q, &key.g, &key.y});
}

std::string theirs(const std::string& kind, const std::string& path) {
    std::string answer = runPython(kReader, kind + " '" + path + "'", "");
    while (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
}

void expectSameNumbers(const std::string& kind, const std::string& path) {
    const std::string expected = theirs(kind, path);
    // An empty answer means the script printed nothing, so the test stops rather than compare
    // against nothing.
    ASSERT_FALSE(expected.empty()) << kind << " " << path;
    EXPECT_EQ(ours(kind, path), expected) << kind << " " << path;
}

}  // namespace

TEST(KeyDerPeer, OpensslRsaKeysReadAsPythonReadsThem) {
    // 1025 bits gives a modulus that does not fill whole octets: it is 129 octets with a top octet
    // of 01.
    for (const char* bits : {"1024", "1025", "2048"}) {
        ScratchFolder folder;
        const std::string dir = folder.path();
        runPeer("cd '" + dir + "' && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + bits +
                " -out key.pem 2>/dev/null && openssl rsa -in key.pem -traditional -outform DER -out private.der"
                " 2>/dev/null && openssl rsa -in key.pem -RSAPublicKey_out -outform DER -out pkcs1.der 2>/dev/null"
                " && openssl rsa -in key.pem -pubout -outform DER -out spki.der 2>/dev/null");
        expectSameNumbers("rsa-private", dir + "/private.der");
        expectSameNumbers("rsa-public", dir + "/pkcs1.der");
        expectSameNumbers("rsa-public", dir + "/spki.der");
        EXPECT_NE(ours("rsa-public", dir + "/spki.der"), "not-rsa");
    }
}

TEST(KeyDerPeer, OpensslDsaKeysReadAsPythonReadsThem) {
    for (const char* bits : {"1024", "2048"}) {
        ScratchFolder folder;
        const std::string dir = folder.path();
        runPeer("cd '" + dir + "' && openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:" +
                std::string(bits) + " -out group.pem 2>/dev/null && openssl genpkey -paramfile group.pem -out key.pem"
                " && openssl dsa -in key.pem -pubout -outform DER -out public.der 2>/dev/null");
        expectSameNumbers("dsa-public", dir + "/public.der");
        // A DSA key offered as an RSA public key is told apart, as callers report it.
        EXPECT_EQ(ours("rsa-public", dir + "/public.der"), "not-rsa");
    }
}

TEST(KeyDerPeer, CryptographyVectorsReadAsPythonReadsThem) {
    const std::string dir = "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/DER_Serialization/";
    const struct { const char* kind; const char* file; } files[] = {
        {"rsa-private", "testrsa.der"},
        {"rsa-public", "rsa_public_key.der"},
        {"rsa-public", "unenc-rsa-pkcs8.pub.der"},
        {"rsa-public", "ec_public_key.der"},
        {"rsa-public", "dsa_public_key.der"},
        {"dsa-public", "dsa_public_key.der"},
        {"dsa-public", "unenc-dsa-pkcs8.pub.der"},
        {"dsa-public", "dsa_public_key_no_params.der"},
    };
    // The list includes an EC key and a DSA key read as rsa-public, where "not-rsa" is expected,
    // and a DSA key without parameters, where ours must give whatever Python gives, numbers or
    // refusal.
    for (const auto& f : files) expectSameNumbers(f.kind, dir + f.file);
    // Unused bits announced in the key's BIT STRING: OpenSSL masks them off and reads
    // another y than the octets hold; we refuse the key instead.
    EXPECT_EQ(ours("dsa-public", dir + "dsa_public_key_invalid_bit_string.der"), "refused");
}
