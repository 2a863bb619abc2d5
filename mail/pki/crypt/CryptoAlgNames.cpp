/*
 * Maps cipher and hash names to numeric ids, and hash ids back to names. kHashNames serves both
 * hash directions, while GOST sits outside the table as id 13.
 */
#include "pki/crypt/CryptoAlgNames.h"

#include "foundation/StringBuffer.h"

namespace {

// Spaces inside a name are kept. So "SHA-256" becomes "sha256" and matches, but "sha 256" matches
// nothing and gives SHA-1.
void normalise(const char* name, StringBuffer& out) {
    out.append(name ? name : "");
    out.removeCharOccurrences('-');
    out.trimWhitespace();
    out.toLowerCase();
}

struct HashName {
    const char* name;
    int32_t id;
};

// In the order names are tried; the ids are those of hash_id.
constexpr HashName kHashNames[] = {
    {"sha1", 1},       {"sha256", 7},     {"sha384", 2},     {"sha512", 3},     {"md2", 4},
    {"md4", 8},        {"md5", 5},        {"ripemd128", 9},  {"ripemd160", 10}, {"ripemd256", 11},
    {"ripemd320", 12}, {"haval", 6},
};

}  // namespace

int32_t symmetricAlgNameToId(const char* name) {
    using namespace crypt_alg;
    StringBuffer n;
    normalise(name, n);
    if (n.equals("aes") || n.beginsWith("rijn") || n.beginsWith("rjin")) return kAes;
    if (n.equals("blowfish2")) return kBlowfish2;
    if (n.equals("blowfish")) return kBlowfishOld;
    if (n.equals("pbes1")) return kPbes1;
    if (n.equals("pbes2")) return kPbes2;
    if (n.equals("twofish")) return kTwofish;
    if (n.equals("des") || n.equals("3des") || n.equals("tripledes") || n.equals("tdes")) return kDes;
    if (n.equals("rc2")) return kRc2;
    // This is a substring test, so any name containing "rc4", such as "arc4", selects kArc4.
    if (n.containsSubstring("rc4") || n.containsSubstring("arcfour")) return kArc4;
    if (n.equals("pki")) return kPki;
    if (n.equals("none")) return kNone;
    return kAes;
}

bool hashAlgIdToName(int32_t hashId, StringBuffer& out) {
    // The GOST name round-trips: hashAlgNameToId normalises it to "gost r 34.1194", which contains
    // "gost" and gives 13 again.
    if (hashId == 13) return out.append("GOST R 34.11-94");
    for (const HashName& h : kHashNames)
        if (h.id == hashId) return out.append(h.name);
    out.append("sha1");
    return false;
}

int32_t hashAlgNameToId(const char* name) {
    StringBuffer n;
    normalise(name, n);
    for (const HashName& h : kHashNames)
        if (n.equals(h.name)) return h.id;
    if (n.containsSubstringNoCase("gost")) return 13;
    return 1;
}
