/*
 * Maps hash ids to and from names, object identifiers, digest lengths and HMAC block sizes, and
 * runs any computed digest by id. Names are normalised and then searched for a known fragment,
 * while OIDs must match whole. Every lookup by id has a fallback value instead of an error.
 * DigestById holds the nine engines in one variant built by engineFor, so update and finish
 * dispatch through std::visit without a heap object. The one-shot hashBytes forms build one, feed
 * the bytes once and finish it.
 */
#include "crypto/hash/HashAlgorithms.h"

#include <cstring>

#include "foundation/ArrayAlloc.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace {

bool isNameBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The name as hashIdFromName compares it: trimmed, without spaces, tabs and '-',
// lower-cased, every "digest" removed. Writes into out, which holds strlen(name) + 1.
void normaliseName(const char* name, char* out) {
    // Trimming runs first, so blanks go only at the ends, CR and LF included. Inside the name only
    // spaces, tabs and '-' are dropped.
    size_t begin = 0, end = std::strlen(name);
    while (begin < end && isNameBlank(name[begin])) ++begin;
    while (end > begin && isNameBlank(name[end - 1])) --end;
    size_t n = 0;
    for (size_t i = begin; i < end; ++i) {
        if (name[i] == ' ' || name[i] == '\t' || name[i] == '-') continue;
        out[n++] = asciiLower(name[i]);
    }
    out[n] = '\0';
    static const char kDigest[] = "digest";
    size_t kept = 0;
    // This second pass compacts in place: kept never passes i, so unread bytes are never
    // overwritten. strncmp stops at the terminator, so a tail shorter than six bytes just fails to
    // match. Example: " SHA-256 Digest " becomes "sha256digest" and then "sha256".
    for (size_t i = 0; i < n;) {
        if (std::strncmp(out + i, kDigest, 6) == 0) {
            i += 6;
            continue;
        }
        out[kept++] = out[i++];
    }
    out[kept] = '\0';
}

}  // namespace

int hashIdFromName(const char* name) {
    // A null name and a failed allocation both answer SHA-1, the same as a name with no known
    // fragment.
    if (name == nullptr) return hash_id::kSha1;
    char* normalised = newCharArray(static_cast<uint32_t>(std::strlen(name) + 1));
    if (normalised == nullptr) return hash_id::kSha1;
    normaliseName(name, normalised);
    static constexpr struct { const char* part; int id; } kParts[] = {
        {"sha1", hash_id::kSha1},     {"md2", hash_id::kMd2},       {"md5", hash_id::kMd5},
        {"sha256", hash_id::kSha256}, {"sha384", hash_id::kSha384}, {"sha512", hash_id::kSha512},
        {"gost", hash_id::kGost},
    };
    int id = hash_id::kSha1;
    // Table order, not position in the name, decides the match. "md5sha1" answers SHA-1 because
    // sha1 is listed first, and "sha256withrsaencryption" answers 7.
    for (const auto& p : kParts) {
        if (std::strstr(normalised, p.part) != nullptr) {
            id = p.id;
            break;
        }
    }
    freeByteArray(normalised);
    return id;
}

bool hashNameFromId(int hashId, StringBuffer& text) {
    switch (hashId) {
        case hash_id::kSha1: return text.setString("SHA-1");
        case hash_id::kSha384: return text.setString("SHA-384");
        case hash_id::kSha512: return text.setString("SHA-512");
        case hash_id::kMd2: return text.setString("MD2");
        case hash_id::kMd5: return text.setString("MD5");
        case hash_id::kSha256: return text.setString("SHA-256");
        // MD4, the RIPEMD widths, GOST and unknown ids all read "Unknown".
        default: return text.setString("Unknown");
    }
}

int hashIdFromOid(const StringBuffer& oid) {
    static constexpr struct { const char* oid; int id; } kOids[] = {
        {"1.3.14.3.2.26", hash_id::kSha1},         {"2.16.840.1.101.3.4.2.2", hash_id::kSha384},
        {"2.16.840.1.101.3.4.2.3", hash_id::kSha512}, {"1.2.840.113549.2.2", hash_id::kMd2},
        {"1.2.840.113549.2.5", hash_id::kMd5},     {"2.16.840.1.101.3.4.2.1", hash_id::kSha256},
    };
    // equals compares the whole text, so a prefix or an OID with trailing text falls through to
    // SHA-1.
    for (const auto& o : kOids)
        if (oid.equals(o.oid)) return o.id;
    return hash_id::kSha1;
}

uint32_t hashLengthFromId(int hashId) {
    switch (hashId) {
        case hash_id::kSha1: return 20;
        case hash_id::kSha384: return 48;
        case hash_id::kSha512: return 64;
        case hash_id::kSha256: return 32;
        case hash_id::kRipemd160: return 20;
        case hash_id::kRipemd256: return 32;
        case hash_id::kRipemd320: return 40;
        default: return 16;   // MD2, MD5, MD4, RIPEMD-128, and ids without a digest
    }
}

uint32_t hashBlockSizeFromId(int hashId) {
    // Every other id gets 64, unknown ones included.
    return (hashId == hash_id::kSha384 || hashId == hash_id::kSha512) ? 128 : 64;
}

namespace {

using Engines = std::variant<Sha1, Sha2, Md2, Md5, Md4, Ripemd128, Ripemd160, Ripemd256, Ripemd320>;

// The default covers SHA-1 itself, GOST and every unknown id, so all of them compute SHA-1.
Engines engineFor(int hashId) {
    switch (hashId) {
        // Sha2 takes its width as a constructor argument; the other engines take none.
        case hash_id::kSha384: return Engines(std::in_place_type<Sha2>, 384);
        case hash_id::kSha512: return Engines(std::in_place_type<Sha2>, 512);
        case hash_id::kSha256: return Engines(std::in_place_type<Sha2>, 256);
        case hash_id::kMd2: return Engines(std::in_place_type<Md2>);
        case hash_id::kMd5: return Engines(std::in_place_type<Md5>);
        case hash_id::kMd4: return Engines(std::in_place_type<Md4>);
        case hash_id::kRipemd128: return Engines(std::in_place_type<Ripemd128>);
        case hash_id::kRipemd160: return Engines(std::in_place_type<Ripemd160>);
        case hash_id::kRipemd256: return Engines(std::in_place_type<Ripemd256>);
        case hash_id::kRipemd320: return Engines(std::in_place_type<Ripemd320>);
        default: return Engines(std::in_place_type<Sha1>);
    }
}

}  // namespace

DigestById::DigestById(int hashId) : m_digest(engineFor(hashId)) {
    std::visit([](auto& d) {
        // Every other engine is initialized here, since Md2, for one, holds no state until then.
        if constexpr (!std::is_same_v<std::decay_t<decltype(d)>, Sha2>) d.initialize();   // Sha2 starts ready
    }, m_digest);
}

void DigestById::update(const void* bytes, uint32_t count) {
    std::visit([&](auto& d) { d.update(bytes, count); }, m_digest);
}

uint32_t DigestById::finish(uint8_t out[kMaxDigestLength]) {
    return std::visit([&](auto& d) -> uint32_t {
        using T = std::decay_t<decltype(d)>;
        // Sha2 serves three lengths, so its length comes from the object. Every other engine has a
        // fixed kDigestLength.
        if constexpr (std::is_same_v<T, Sha2>) {
            const uint32_t length = d.digestLength();
            d.finalize(out);
            return length;
        } else {
            d.finalize(out);
            return T::kDigestLength;
        }
    }, m_digest);
}

uint32_t hashBytes(const void* bytes, uint32_t count, int hashId, uint8_t out[kMaxDigestLength]) {
    DigestById digest(hashId);
    digest.update(bytes, count);
    return digest.finish(out);
}

void hashBytes(const void* bytes, uint32_t count, int hashId, DataBuffer& out) {
    // The length appended is the one finish reports, for example 48 for SHA-384.
    out.clear();
    uint8_t digest[kMaxDigestLength];
    const uint32_t length = hashBytes(bytes, count, hashId, digest);
    out.append(digest, length);
}
