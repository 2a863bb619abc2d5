/*
 * Computes the 24-byte NTLM version 1 responses. The helpers spread a 7-byte key over a DES key,
 * run DES three times over a 16-byte hash padded to 21 bytes, and build the LM hash from two DES
 * encryptions of a fixed block. computeNtlmV1Response chooses between the session-hash form, the
 * NT response copied into the LM slot, or separate NT and LM responses, depending on the server's
 * flags. Key material is wiped after use.
 */
#include "net/proxy/NtlmResponse.h"

#include <string.h>

#include <cstring>

#include "crypto/cipher/TarnvikDes.h"
#include "crypto/hash/Md4.h"
#include "crypto/hash/Md5.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/XString.h"
#include "text/Charset.h"

namespace {

constexpr uint32_t kNegotiateExtendedSessionSecurity = 0x80000;
constexpr uint32_t kNegotiateLmKey = 0x400;

// DES-ECB of one block under a 7-byte key spread over 8 bytes, 7 bits a byte.
void desWithSevenByteKey(const uint8_t key7[7], const uint8_t data[8], uint8_t out[8]) {
    uint8_t key8[8];
    key8[0] = key7[0] & 0xFE;
    // Each output byte holds seven consecutive key bits in its top bits, with bit 0 cleared. Byte
    // 1 takes bit 0 of key7[0] and bits 7..2 of key7[1].
    for (int i = 1; i < 7; ++i) key8[i] = uint8_t((key7[i - 1] << (8 - i)) | (key7[i] >> i)) & 0xFE;
    key8[7] = uint8_t(key7[6] << 1);
    DataBuffer key;
    key.setSecure(true);
    key.append(key8, 8);
    explicit_bzero(key8, sizeof key8);
    LogNull quiet;
    TarnvikDes des;
    des.setKey(key, 64, quiet);
    des.encryptBlock(data, out);
}

void desResponse(const uint8_t hash16[16], const uint8_t data[8], uint8_t out[24]) {
    uint8_t key21[21] = {};
    // The 16-byte hash is padded with five zeros to 21 bytes, which splits into three 7-byte keys.
    // Each key encrypts the same 8 bytes, giving 24.
    std::memcpy(key21, hash16, 16);
    for (int i = 0; i < 3; ++i) desWithSevenByteKey(key21 + 7 * i, data, out + 8 * i);
    explicit_bzero(key21, sizeof key21);
}

void lmHash(XString& password, int oemCodePage, uint8_t out[16]) {
    static const uint8_t kLmConstant[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
    XString upper;
    upper.setSecure(true);
    upper.copyFromX(password);
    upper.toUpperCase();
    _tvCharset oem;
    oem.setByCodePage(oemCodePage);
    DataBuffer bytes;
    bytes.setSecure(true);
    upper.getConverted(oem, bytes);
    uint8_t key14[14] = {};
    std::memcpy(key14, bytes.getData(), bytes.getSize() < 14 ? bytes.getSize() : 14);
    // The two 7-byte halves each encrypt the same constant block, giving the 16-byte hash.
    desWithSevenByteKey(key14, kLmConstant, out);
    desWithSevenByteKey(key14 + 7, kLmConstant, out + 8);
    explicit_bzero(key14, sizeof key14);
}

}  // namespace

void computeNtlmV1Response(uint32_t type2Flags, XString& password, int oemCodePage, const uint8_t serverChallenge[8],
                           const uint8_t clientChallenge[8], DataBuffer& ntResponse, DataBuffer& lmResponse,
                           LogBase& log) {
    LogContextExitor context(log, "computeNtlmV1Response");
    DataBuffer ntHash;
    ntHash.setSecure(true);
    Md4().digestUtf16String(password, ntHash);
    uint8_t response[24];
    // Both outputs are cleared first and end up 24 bytes long on every path.
    ntResponse.clear();
    lmResponse.clear();
    // Only the first 8 bytes of the MD5 digest are read as DES data, since desResponse takes 8.
    // The LM response is then the client challenge followed by 16 zeros.
    if (type2Flags & kNegotiateExtendedSessionSecurity) {
        uint8_t both[16];
        std::memcpy(both, serverChallenge, 8);
        std::memcpy(both + 8, clientChallenge, 8);
        DataBuffer joined;
        joined.append(both, 16);
        uint8_t sessionHash[16];
        Md5().digestData(joined, sessionHash);
        desResponse(ntHash.getData(), sessionHash, response);
        ntResponse.append(response, 24);
        lmResponse.append(clientChallenge, 8);
        lmResponse.appendCharN(0, 16);
        return;
    }
    desResponse(ntHash.getData(), serverChallenge, response);
    ntResponse.append(response, 24);
    // With the LM key flag, the LM response is a copy of the NT response.
    if (type2Flags & kNegotiateLmKey) {
        lmResponse.append(response, 24);
        return;
    }
    uint8_t hash[16];
    lmHash(password, oemCodePage, hash);
    desResponse(hash, serverChallenge, response);
    explicit_bzero(hash, sizeof hash);
    lmResponse.append(response, 24);
}
