// Hostile blocks through the PKCS#1 decoders (v1.5 types 1 and 2, OAEP, PSS) at the
// block's own length, hostile signatures through the RSA verifiers with a fixed public
// key, and hostile DER through the DSA signature reader.
// Anyone can build a PSS block for a known hash, so one the PSS check accepts is held
// to consistency (its salt and hash re-encode to it); only a signature that the RSA
// verifiers accept under the fixed key would be a forgery.
#include <cstdint>
#include <cstring>
#include <string>

#include "crypto/hash/HashAlgorithms.h"
#include "crypto/pubkey/DsaKey.h"
#include "crypto/pubkey/DsaVerify.h"
#include "crypto/pubkey/Pkcs1.h"
#include "crypto/pubkey/RsaKey.h"
#include "crypto/pubkey/RsaSignatures.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "mail/crypto/pubkey/PssEncoding.h"

namespace {

// A 1024-bit modulus (the first key of the PKCS#1 v2.1 PSS vectors) and e = 65537.
const uint8_t kModulus[] = {
    0xa5, 0x6e, 0x4a, 0x0e, 0x70, 0x10, 0x17, 0x58, 0x9a, 0x51, 0x87, 0xdc, 0x7e, 0xa8, 0x41, 0xd1, 0x56, 0xf2, 0xec,
    0x0e, 0x36, 0xad, 0x52, 0xa4, 0x4d, 0xfe, 0xb1, 0xe6, 0x1f, 0x7a, 0xd9, 0x91, 0xd8, 0xc5, 0x10, 0x56, 0xff, 0xed,
    0xb1, 0x62, 0xb4, 0xc0, 0xf2, 0x83, 0xa1, 0x2a, 0x88, 0xa3, 0x94, 0xdf, 0xf5, 0x26, 0xab, 0x72, 0x91, 0xcb, 0xb3,
    0x07, 0xce, 0xab, 0xfc, 0xe0, 0xb1, 0xdf, 0xd5, 0xcd, 0x95, 0x08, 0x09, 0x6d, 0x5b, 0x2b, 0x8b, 0x6d, 0xf5, 0xd6,
    0x71, 0xef, 0x63, 0x77, 0xc0, 0x92, 0x1c, 0xb2, 0x3c, 0x27, 0x0a, 0x70, 0xe2, 0x59, 0x8e, 0x6f, 0xf8, 0x9d, 0x19,
    0xf1, 0x05, 0xac, 0xc2, 0xd3, 0xf0, 0xcb, 0x35, 0xf2, 0x92, 0x80, 0xe1, 0x38, 0x6b, 0x6f, 0x64, 0xc4, 0xef, 0x22,
    0xe1, 0xe1, 0xf2, 0x0d, 0x0c, 0xe8, 0xcf, 0xfb, 0x22, 0x49, 0xbd, 0x9a, 0x21, 0x37};

constexpr uint32_t kSha256Length = 32;

// The salt a PSS block carries: what follows the 0x01 that ends its unmasked padding.
std::string pssSaltOf(const uint8_t* em, uint32_t emLen, uint32_t bits) {
    const uint32_t maskedLen = emLen - kSha256Length - 1;
    DataBuffer mask;
    LogNull log;
    if (!Pkcs1_mgf1(107, hash_id::kSha256, em + maskedLen, kSha256Length, maskedLen, mask, log)) return {};
    std::string db(maskedLen, '\0');
    for (uint32_t i = 0; i < maskedLen; ++i) db[i] = static_cast<char>(em[i] ^ mask.getData()[i]);
    db[0] &= static_cast<char>(pssTopMask(emLen, bits));
    return db.substr(db.find('\x01') + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    LogNull log;
    const uint8_t selector = data[0];
    const uint8_t* block = data + 1;
    const uint32_t length = static_cast<uint32_t>(size - 1);
    const uint32_t bits = length * 8 - (selector >> 5);   // also moduli that are not whole bytes
    uint8_t hash[kMaxDigestLength] = {};
    DataBuffer out;
    bool valid = false;
    switch (selector & 7) {
        case 0:
        case 1:
            if (Pkcs1_5_decode(block, length, 1 + (selector & 1), bits, out, valid, log) && out.getSize() > length)
                __builtin_trap();
            break;
        case 2:
            if (Pkcs1_oaep_decode(block, length, "L", 1, bits, selector & 8 ? hash_id::kSha256 : hash_id::kSha1, out,
                                  log) &&
                out.getSize() >= length)
                __builtin_trap();
            break;
        case 3:
            if (Pkcs1_pss_verify(hash, kSha256Length, block, length, hash_id::kSha256, bits, valid, log) && valid &&
                pssEncode(std::string(kSha256Length, '\0'), pssSaltOf(block, length, bits), length, bits,
                          hash_id::kSha256) != std::string(reinterpret_cast<const char*>(block), length))
                __builtin_trap();
            break;
        case 4:
        case 5: {
            rsa_key key;
            if (!key.ready() || mp_from_ubin(&key.N, kModulus, sizeof kModulus) != MP_OKAY) return 0;
            mp_set_u32(&key.e, 65537);
            // Nothing forges an RSA signature over a hash of zeros.
            verifyHash(block, length, hash, 32, (selector & 1) ? 3 : 1, hash_id::kSha256, valid, key, 0, log);
            if (valid) __builtin_trap();
            RSA_verify_SSH(block, length, hash, 20, valid, key, log);
            if (valid) __builtin_trap();
            verifySslSig(block, length, hash, 36, valid, key, log);
            if (valid) __builtin_trap();
            break;
        }
        default: {
            dsa_key key;
            if (!key.ready()) return 0;
            mp_set_u32(&key.p, 2147483647u);   // small numbers: the reader and checks are what is fuzzed
            mp_set_u32(&key.q, 65521u);
            mp_set_u32(&key.g, 7);
            mp_set_u32(&key.y, 12345);
            dsaVerifyHash(block, length, hash, 20, key, valid, log);
            break;
        }
    }
    return 0;
}
