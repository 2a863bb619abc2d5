#pragma once
// Digest algorithms named by hash id: 1 SHA-1, 2 SHA-384, 3 SHA-512, 4 MD2, 5 MD5,
// 7 SHA-256, 8 MD4, 9 to 12 RIPEMD-128/160/256/320, and 13 GOST R 34.11-94, a name
// only. Every id the library does not compute falls back to SHA-1, except for the
// digest of a data source, which fails for it. No state; any thread.
#include <cstdint>
#include <variant>

#include "crypto/hash/Md2.h"
#include "crypto/hash/Md4.h"
#include "crypto/hash/Md5.h"
#include "crypto/hash/Ripemd.h"
#include "crypto/hash/Sha1.h"
#include "crypto/hash/Sha2.h"

namespace hash_id {
constexpr int kSha1 = 1, kSha384 = 2, kSha512 = 3, kMd2 = 4, kMd5 = 5, kSha256 = 7, kMd4 = 8;
constexpr int kRipemd128 = 9, kRipemd160 = 10, kRipemd256 = 11, kRipemd320 = 12, kGost = 13;
}  // namespace hash_id

constexpr uint32_t kMaxDigestLength = 64;

class DataBuffer;
class DataSource;
class LogBase;
class ProgressMonitor;
class StringBuffer;

// The id for a name such as "SHA-256", "sha256WithRSAEncryption" or "HMAC-SHA512":
// trimmed, blanks and '-' removed, lower-cased, "digest" removed, then the first of
// sha1, md2, md5, sha256, sha384, sha512, gost found inside; 1 when none (null: 1).
int hashIdFromName(const char* name);

// Replaces text with the display name ("SHA-1", "SHA-384", "SHA-512", "MD2", "MD5",
// "SHA-256"; "Unknown" for every other id); false when memory runs out.
bool hashNameFromId(int hashId, StringBuffer& text);

// The id of a digest object identifier in dotted form (the whole text, exactly); 1 for
// anything else.
int hashIdFromOid(const StringBuffer& oid);

// Digest length in bytes; 16 for an id without a digest of its own.
uint32_t hashLengthFromId(int hashId);

// The block size HMAC pads its key to: 128 for SHA-384 and SHA-512, else 64.
uint32_t hashBlockSizeFromId(int hashId);

// A running digest chosen by hash id (SHA-1 for an id the library does not compute),
// for callers that feed a message in several parts.
class DigestById {
public:
    explicit DigestById(int hashId);
    void update(const void* bytes, uint32_t count);
    uint32_t finish(uint8_t out[kMaxDigestLength]);   // the number of bytes written

private:
    std::variant<Sha1, Sha2, Md2, Md5, Md4, Ripemd128, Ripemd160, Ripemd256, Ripemd320> m_digest;
};

// The digest of one byte run by hash id into out; answers the number of bytes written.
uint32_t hashBytes(const void* bytes, uint32_t count, int hashId, uint8_t out[kMaxDigestLength]);

// The same, replacing out's contents with the digest.
void hashBytes(const void* bytes, uint32_t count, int hashId, DataBuffer& out);
// Replaces out with the digest of everything the source still delivers, for every id
// the library computes (8 to 12 included); false, with "Invalid hash algorithm ID" in
// the log, for any other id, and false after an abort by the monitor.
bool hashDataSource(DataSource& source, int hashId, DataBuffer* copy, DataBuffer& out, ProgressMonitor* monitor,
                    LogBase& log);
