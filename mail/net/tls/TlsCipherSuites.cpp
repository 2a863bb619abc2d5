/*
 * Holds the static suite data the TLS engine consults: two offer lists, a table of
 * record-protection parameters keyed by suite id, and two name tables for logging. Every offered
 * id and every parameter row has first byte 0x00. The lists therefore store only the second byte,
 * appendIds writes the zero in front, and paramsOf and isDheRsa accept only that first byte.
 */
#include "net/tls/TlsCipherSuites.h"

#include <cstdio>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace {

// Strongest first: forward-secret exchanges before RSA key transport, SHA-256 MACs
// before SHA-1 where the version has them, triple DES after AES, RC4 last for the
// servers that know nothing else. The DSS suites stay out: no DSA signature can be
// checked here, so a server that chose one could never finish the handshake.
constexpr uint8_t kOfferTls12[] = {0x6B, 0x67, 0x39, 0x33, 0x3D, 0x3C, 0x35, 0x2F, 0x0A, 0x05, 0x04};
// Each list is written in order as 2-byte ids: 11 ids (22 bytes) at minor 3 and above, 7 ids (14
// bytes) below.
constexpr uint8_t kOfferBelowTls12[] = {0x39, 0x33, 0x35, 0x2F, 0x0A, 0x05, 0x04};

// Suites that share a row differ only in key exchange; for example, 0x2F and 0x33 both get a
// 20-byte MAC key, a 16-byte AES key, a 16-byte IV and hash id 1.
struct SuiteRow {
    uint8_t ids[2];
    TlsSuiteParams params;
};

// One row per parameter set; the second id 0 means the row has a single suite.
constexpr SuiteRow kSuites[] = {
    {{0x04, 0x00}, {16, 16, 0, "rc4", 128, 5, false}},
    {{0x05, 0x00}, {20, 16, 0, "rc4", 128, 1, false}},
    {{0x0A, 0x00}, {20, 24, 8, "3des", 192, 1, true}},
    {{0x2F, 0x33}, {20, 16, 16, "aes", 128, 1, true}},
    {{0x3C, 0x67}, {32, 16, 16, "aes", 128, 7, true}},
    {{0x35, 0x39}, {20, 32, 16, "aes", 256, 1, true}},
    {{0x3D, 0x6B}, {32, 32, 16, "aes", 256, 7, true}},
};

struct SuiteName {
    uint8_t id;
    const char* name;
};

constexpr SuiteName kNames00[] = {
    {0x01, "RSA_WITH_NULL_MD5"}, {0x02, "RSA_WITH_NULL_SHA"}, {0x03, "RSA_EXPORT_WITH_RC4_40_MD5"},
    {0x04, "RSA_WITH_RC4_128_MD5"}, {0x05, "RSA_WITH_RC4_128_SHA"}, {0x06, "RSA_EXPORT_WITH_RC2_CBC_40_MD5"},
    {0x07, "RSA_WITH_IDEA_CBC_SHA"}, {0x08, "RSA_EXPORT_WITH_DES40_CBC_SHA"}, {0x09, "RSA_WITH_DES_CBC_SHA"},
    {0x0A, "RSA_WITH_3DES_EDE_CBC_SHA"}, {0x0C, "DH_DSS_WITH_DES_CBC_SHA"}, {0x0D, "DH_DSS_WITH_3DES_EDE_CBC_SHA"},
    {0x0F, "DH_RSA_WITH_DES_CBC_SHA"}, {0x10, "DH_RSA_WITH_3DES_EDE_CBC_SHA"}, {0x12, "EDH_DSS_DES_64_CBC_SHA"},
    {0x13, "EDH_DSS_DES_192_CBC3_SHA"}, {0x16, "EDH_RSA_DES_192_CBC3_SHA"}, {0x2F, "RSA_WITH_AES_128_CBC_SHA"},
    {0x32, "DHE_DSS_WITH_AES_128_SHA"}, {0x33, "DHE_RSA_WITH_AES_128_SHA"}, {0x35, "RSA_WITH_AES_256_CBC_SHA"},
    {0x38, "DHE_DSS_WITH_AES_256_SHA"}, {0x39, "DHE_RSA_WITH_AES_256_SHA"}, {0x41, "RSA_WITH_CAMELLIA_128_CBC_SHA"},
    {0x44, "DHE_DSS_WITH_CAMELLIA_128_CBC_SHA"}, {0x45, "DHE_RSA_WITH_CAMELLIA_128_CBC_SHA"},
    {0x62, "RSA_EXPORT1024_WITH_DES_CBC_SHA"}, {0x63, "DHE_DSS_EXPORT1024_WITH_DES_CBC_SHA"},
    {0x64, "RSA_EXPORT1024_WITH_RC4_56_SHA"}, {0x84, "RSA_WITH_CAMELLIA_256_CBC_SHA"},
    {0x87, "DHE_DSS_WITH_CAMELLIA_256_CBC_SHA"}, {0x88, "DHE_RSA_WITH_CAMELLIA_256_CBC_SHA"},
};

constexpr SuiteName kNamesC0[] = {
    {0x01, "ECDH_ECDSA_WITH_NULL_SHA"}, {0x02, "ECDH_ECDSA_WITH_RC4_128_SHA"},
    {0x03, "ECDH_ECDSA_WITH_DES_192_CBC3_SHA"}, {0x04, "ECDH_ECDSA_WITH_AES_128_CBC_SHA"},
    {0x05, "ECDH_ECDSA_WITH_AES_256_CBC_SHA"}, {0x06, "ECDHE_ECDSA_WITH_NULL_SHA"},
    {0x07, "ECDHE_ECDSA_WITH_RC4_128_SHA"}, {0x08, "ECDHE_ECDSA_WITH_DES_192_CBC3_SHA"},
    {0x09, "ECDHE_ECDSA_WITH_AES_128_CBC_SHA"}, {0x0A, "ECDHE_ECDSA_WITH_AES_256_CBC_SHA"},
    {0x0C, "ECDH_RSA_WITH_RC4_128_SHA"}, {0x0D, "ECDH_RSA_WITH_DES_192_CBC3_SHA"},
    {0x0E, "ECDH_RSA_WITH_AES_128_CBC_SHA"}, {0x0F, "ECDH_RSA_WITH_AES_256_CBC_SHA"},
    // The trailing blank is part of this suite's name in the log.
    {0x11, "ECDHE_RSA_WITH_RC4_128_SHA "}, {0x12, "ECDHE_RSA_WITH_DES_192_CBC3_SHA"},
    {0x13, "ECDHE_RSA_WITH_AES_128_CBC_SHA"}, {0x14, "ECDHE_RSA_WITH_AES_256_CBC_SHA"},
};

// Linear scan that returns the first row with that id, or null.
template <size_t N>
const char* nameIn(const SuiteName (&table)[N], uint8_t id) {
    for (const SuiteName& row : table)
        if (row.id == id) return row.name;
    return nullptr;
}

// Each one-byte id becomes the pair 00 id, so 0x2F appends 00 2F. It stops with false on the first
// failed append and leaves the earlier pairs in out.
bool appendIds(const uint8_t* ids, size_t count, DataBuffer& out) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t pair[2] = {0x00, ids[i]};
        if (!out.append(pair, 2)) return false;
    }
    return true;
}

}  // namespace

namespace TlsCipherSuites {

// Minor 3 and above get the list that leads with the hash-id-7 rows (0x6B, 0x67, 0x3D, 0x3C); any
// lower minor gets the shorter list without them.
bool appendOffer(uint32_t offeredMinor, DataBuffer& out) {
    if (offeredMinor >= 3) return appendIds(kOfferTls12, sizeof kOfferTls12, out);
    return appendIds(kOfferBelowTls12, sizeof kOfferBelowTls12, out);
}

// A zero second byte is refused because the rc4 rows store 0 as their unused second id, which
// would otherwise match. Example: (0x00, 0x67) finds row {0x3C, 0x67} and returns MAC key 32, key
// 16, IV 16, aes, 128 bits, hash 7.
const TlsSuiteParams* paramsOf(uint8_t first, uint8_t second) {
    if (first != 0x00 || second == 0x00) return nullptr;
    for (const SuiteRow& row : kSuites)
        if (row.ids[0] == second || row.ids[1] == second) return &row.params;
    return nullptr;
}

// The four ids are exactly the second ids of the aes rows in kSuites.
bool isDheRsa(uint8_t first, uint8_t second) {
    return first == 0x00 && (second == 0x39 || second == 0x33 || second == 0x6B || second == 0x67);
}

// Only the first bytes 0x00 and 0xC0 have tables. Other first bytes, and ids missing from the
// tables, print as hex, so (0x00, 0x67) appends 00,67. hex[8] holds those five characters and the
// terminator.
void logCipherSuiteName(uint8_t first, uint8_t second, StringBuffer& out) {
    const char* name = first == 0x00 ? nameIn(kNames00, second) : first == 0xC0 ? nameIn(kNamesC0, second) : nullptr;
    if (name != nullptr) {
        out.append(name);
    } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x,%02x", first, second);
        out.append(hex);
    }
    out.append("\r\n");
}

}  // namespace TlsCipherSuites
