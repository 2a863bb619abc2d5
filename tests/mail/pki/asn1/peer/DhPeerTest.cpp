// python3-cryptography (OpenSSL underneath) is the other party here: from our e and its
// own key it computes the shared secret we must compute from its public value.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "../BigNumHex.h"
#include "foundation/LogNull.h"
#include "mail/text/peer/ToolRunner.h"
#include "pki/asn1/TarnvikDh.h"

namespace {

// Takes p, g and e as hex, makes its own key in that group, and prints its public value and then
// the shared secret. Both are minimal big-endian hex with leading zero octets stripped, so they
// compare with hexOf.
const char* const kPeer = R"(
import sys
from cryptography.hazmat.primitives.asymmetric import dh
p, g, e = (int(a, 16) for a in sys.argv[1:4])
group = dh.DHParameterNumbers(p, g)
key = group.parameters().generate_private_key()
shared = key.exchange(dh.DHPublicNumbers(e, group).public_key())
y = key.public_key().public_numbers().y
print(y.to_bytes((y.bit_length() + 7) // 8, "big").hex())
print(shared.lstrip(b"\0").hex())
)";

}  // namespace

TEST(DhPeer, PythonCryptographyComputesTheSameSecret) {
    for (int selector : {2, 14}) {
        TarnvikDh dh;
        LogNull log;
        ASSERT_TRUE(dh.useGroup(selector));
        // The argument is twice the octet length of p; for example, a 2048-bit p gives 2*(2048/8)
        // = 512.
        ASSERT_TRUE(dh.generatePublicValue(2 * (bnBitLength(dh.p()) / 8), log));

        int status = -1;
        std::istringstream answer(
            runPython(kPeer, hexOf(dh.p()) + " " + hexOf(dh.g()) + " " + hexOf(dh.e()), "", &status));
        std::string theirPublic, theirSecret;
        answer >> theirPublic >> theirSecret;
        ASSERT_EQ(status, 0) << selector;
        ASSERT_FALSE(theirSecret.empty()) << selector;

        BigNum f = bigNumFromHex(theirPublic);
        // Our secret, computed from their public value, must equal the one Python computed from
        // our e.
        ASSERT_TRUE(dh.computeSharedSecret(f.get(), log)) << selector;
        EXPECT_EQ(hexOf(dh.K()), theirSecret) << selector;
    }
}
