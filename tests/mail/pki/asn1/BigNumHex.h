#pragma once
// Word numbers to and from hexadecimal text, owned for the length of a test.
#include <memory>
#include <string>

#include "mail/TestHex.h"
#include "foundation/DataBuffer.h"
#include "pki/asn1/WordBigNum.h"

struct BigNumFree {
    void operator()(WordBigNum* x) const { bnFree(x); }
};
using BigNum = std::unique_ptr<WordBigNum, BigNumFree>;

inline BigNum bigNumFromHex(const std::string& hex) {
    const std::string bytes = fromHex(hex);
    return BigNum(bnFromBytes(bytes.data(), uint32_t(bytes.size())));
}

// The magnitude in lower-case hex without leading zero octets; "" for zero.
inline std::string hexOf(const WordBigNum* x) {
    DataBuffer out;
    if (!bnToBytes(x, out)) return "(failed)";
    return toHex(out.getData(), out.getSize());
}
