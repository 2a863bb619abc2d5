/*
 * Builds the DER DigestInfo for a hash id from a table of object identifier arcs, and checks a
 * recovered PKCS#1 v1.5 signature block against the expected one. appendDigestInfo encodes the
 * arcs and wraps them in the algorithm and DigestInfo SEQUENCEs. matchSignatureBlock calls it once
 * with and once without the NULL parameters. For each form it builds the full expected block and
 * folds the byte comparisons into masks.
 */
#include "crypto/pubkey/DigestInfo.h"

#include <vector>

#include "crypto/hash/HashAlgorithms.h"
#include "crypto/pubkey/ConstantTime.h"
#include "foundation/DataBuffer.h"

namespace {

// One table row holds the hash id, its arcs in order, and how many of the nine slots are used.
struct DigestOid {
    int hashId;
    uint32_t arcs[9];
    uint32_t count;
};

// The digest algorithms' object identifiers, as arcs.
constexpr DigestOid kDigestOids[] = {
    {hash_id::kSha1, {1, 3, 14, 3, 2, 26}, 6},
    {hash_id::kSha256, {2, 16, 840, 1, 101, 3, 4, 2, 1}, 9},
    {hash_id::kSha384, {2, 16, 840, 1, 101, 3, 4, 2, 2}, 9},
    {hash_id::kSha512, {2, 16, 840, 1, 101, 3, 4, 2, 3}, 9},
    {hash_id::kMd5, {1, 2, 840, 113549, 2, 5}, 6},
    {hash_id::kMd2, {1, 2, 840, 113549, 2, 2}, 6},
    {hash_id::kMd4, {1, 2, 840, 113549, 2, 4}, 6},
    {hash_id::kRipemd160, {1, 3, 36, 3, 2, 1}, 6},
};

// Appends value in base 128, most significant group first, with the high bit set on every byte but
// the last. For example, 840 splits into groups 72 and 6 and is written as 0x86 0x48.
void appendBase128(uint32_t value, std::vector<uint8_t>& out) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n-- > 0) out.push_back(static_cast<uint8_t>(groups[n] | (n ? 0x80 : 0)));
}

// Short-form DER header; every length here is below 128.
void appendHeader(uint8_t tag, size_t length, std::vector<uint8_t>& out) {
    out.push_back(tag);
    out.push_back(static_cast<uint8_t>(length));
}

}  // namespace

bool appendDigestInfo(int hashId, bool withNullParameters, const void* hash, uint32_t hashLength, DataBuffer& out) {
    const DigestOid* oid = nullptr;
    for (const DigestOid& candidate : kDigestOids)
        if (candidate.hashId == hashId) oid = &candidate;
    // The 100-byte cap keeps every length short. With SHA-256 and NULL, the body before the hash
    // is 17 bytes.
    if (oid == nullptr || hashLength > 100) return false;
    std::vector<uint8_t> arcs;
    // The first two arcs share one byte, 40 times the first plus the second; 2.16 gives 96.
    arcs.push_back(static_cast<uint8_t>(oid->arcs[0] * 40 + oid->arcs[1]));
    for (uint32_t i = 2; i < oid->count; ++i) appendBase128(oid->arcs[i], arcs);
    std::vector<uint8_t> algorithm;
    appendHeader(0x06, arcs.size(), algorithm);
    algorithm.insert(algorithm.end(), arcs.begin(), arcs.end());
    if (withNullParameters) appendHeader(0x05, 0, algorithm);
    std::vector<uint8_t> info;
    appendHeader(0x30, algorithm.size(), info);
    info.insert(info.end(), algorithm.begin(), algorithm.end());
    appendHeader(0x04, hashLength, info);
    std::vector<uint8_t> header;
    // The outer SEQUENCE counts both info and the hash appended after it. For SHA-256 with NULL
    // that is 17 + 32 = 49.
    appendHeader(0x30, info.size() + hashLength, header);
    return out.append(header.data(), static_cast<uint32_t>(header.size())) &&
           out.append(info.data(), static_cast<uint32_t>(info.size())) && (hashLength == 0 || out.append(hash, hashLength));
}

SignatureBlockMatch matchSignatureBlock(const void* recovered, uint32_t length, uint32_t k, int hashId,
                                        const void* hash, uint32_t hashLength) {
    if (length > k) return SignatureBlockMatch::Malformed;
    DataBuffer block;
    block.setSecure(true);
    // Left-pads the recovered bytes with zeros to k bytes, so a number that lost its leading zero
    // lines up with the expected block.
    if (!block.appendCharN(0, k - length) || (length && !block.append(recovered, length)))
        return SignatureBlockMatch::Malformed;
    uint32_t equal = 0, prefixEqual = 0;
    for (bool withNull : {true, false}) {
        DataBuffer info;
        // The 11 bytes cover 00 01, at least eight FF bytes and the 00 separator; a DigestInfo
        // that leaves less room cannot form a block.
        if (!appendDigestInfo(hashId, withNull, hash, hashLength, info) || info.getSize() + 11 > k)
            return SignatureBlockMatch::Malformed;
        DataBuffer expected;
        if (!expected.appendChar(0) || !expected.appendChar(1) ||
            !expected.appendCharN(0xFF, k - 3 - info.getSize()) || !expected.appendChar(0) ||
            !expected.appendBuffer(info))
            return SignatureBlockMatch::Malformed;
        // The prefix is everything before the digest. A prefix match alone gives HashDiffers, and
        // the masks of both DigestInfo forms are OR-ed before the only branch.
        const uint32_t prefix = k - hashLength;
        const uint32_t same = ctBytesEqual(block.getData(), expected.getData(), prefix);
        prefixEqual |= same;
        equal |= same & ctBytesEqual(block.getData() + prefix, expected.getData() + prefix, hashLength);
    }
    if (equal) return SignatureBlockMatch::Equal;
    return prefixEqual ? SignatureBlockMatch::HashDiffers : SignatureBlockMatch::Malformed;
}
