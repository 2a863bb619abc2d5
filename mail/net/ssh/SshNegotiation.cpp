// The KEXINIT message and the choice of algorithms from the server's lists.
#include <strings.h>

#include "crypto/TarnvikRand.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/SocketParams.h"
#include "net/ssh/SshMessage.h"
#include "net/ssh/SshTransport.h"

using namespace ssh_alg;

namespace {

// Builds the client's KEXINIT payload and, from the server's KEXINIT, picks the key exchange, host
// key, cipher, MAC and compression for each direction. The offered strings and the candidate
// tables below share one client order, and each choice takes the first client candidate the server
// also lists, compared case-insensitively. Sent and received payloads are kept in clientKexInit
// and serverKexInit. The choices go into the next* fields, m_keyAlg and hostKeyAlg, and the next*
// fields take effect only when activateNewKeys copies them. ForceCipher, enableCtrCiphers,
// enableCompression, preferRsaHostKey and isCompatibilityServer shape both what is offered and
// what is accepted.
constexpr const char* kKexAlgorithms =
    "diffie-hellman-group-exchange-sha256,diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1,"
    "diffie-hellman-group14-sha1";
// Offered instead of kCiphers when isCompatibilityServer is true; it is kCipherOrder minus exactly
// the entries flagged notForCompatibilityServer.
constexpr const char* kCompatibilityCiphers = "aes128-cbc,twofish128-cbc,blowfish-cbc,3des-cbc,arcfour128,arcfour256";
// Offered when enableCtrCiphers is set: the two CTR ciphers ahead of the same list as kCiphers.
constexpr const char* kCtrCiphers =
    "aes256-ctr,aes128-ctr,aes256-cbc,aes128-cbc,twofish256-cbc,twofish128-cbc,blowfish-cbc,3des-cbc,arcfour128,"
    "arcfour256";
constexpr const char* kCiphers =
    "aes256-cbc,aes128-cbc,twofish256-cbc,twofish128-cbc,blowfish-cbc,3des-cbc,arcfour128,arcfour256";
constexpr const char* kMacs = "hmac-sha2-256,hmac-sha1,hmac-sha2-512,hmac-md5,hmac-ripemd160,none";
constexpr const char* kDelayedZlibName = "zlib@openssh.com";

// One client-side choice: the name looked for in the server's list, the id stored when it is
// found, and the text logged then.
struct Candidate {
    const char* name;
    uint32_t id;
    const char* info;
};

// Ciphers in the client's order; the flags say when each is considered.
struct CipherCandidate {
    Candidate c;
    // Tried only when enableCtrCiphers is set.
    bool ctrOnly;
    // Skipped whenever isCompatibilityServer is true.
    bool notForCompatibilityServer;
};
// The order must match the offered strings, because negotiateCipher takes the first entry here
// that passes its filters and that the server lists.
constexpr CipherCandidate kCipherOrder[] = {
    {{"aes256-ctr", kAes256Ctr, "Encryption: 256-bit AES CTR"}, true, true},
    {{"aes128-ctr", kAes128Ctr, "Encryption: 128-bit AES CTR"}, true, true},
    {{"aes256-cbc", kAes256Cbc, "Encryption: 256-bit AES CBC"}, false, true},
    {{"aes128-cbc", kAes128Cbc, "Encryption: 128-bit AES CBC"}, false, false},
    {{"twofish256-cbc", kTwofish256, "Encryption: 256-bit Twofish"}, false, true},
    {{"twofish128-cbc", kTwofish128, "Encryption: 128-bit Twofish"}, false, false},
    {{"blowfish-cbc", kBlowfish, "Encryption: Blowfish"}, false, false},
    {{"3des-cbc", kTripleDes, "Encryption: 3DES"}, false, false},
    {{"arcfour128", kArcfour128, "Encryption: arcfour128"}, false, false},
    {{"arcfour256", kArcfour256, "Encryption: arcfour256"}, false, false},
};

// Same order as kMacs, so hmac-sha2-256 wins when the server lists it, and none is chosen only
// when the server lists no other entry here.
constexpr Candidate kMacOrder[] = {
    {"hmac-sha2-256", kHmacSha256, "MAC: HMAC-SHA256"}, {"hmac-sha1", kHmacSha1, "MAC: HMAC-SHA1"},
    {"hmac-sha2-512", kHmacSha512, "MAC: HMAC-SHA512"}, {"hmac-md5", kHmacMd5, "MAC: HMAC-MD5"},
    {"hmac-ripemd160", kHmacRipemd160, "MAC: HMAC-RIPEMD160"}, {"none", kMacNone, "MAC: None"},
};

// Same order as kKexAlgorithms; the id of the chosen entry is stored in m_keyAlg.
constexpr Candidate kKexOrder[] = {
    {"diffie-hellman-group-exchange-sha256", 256, "Key Exchange: DH Group Exchange SHA256"},
    {"diffie-hellman-group-exchange-sha1", 160, "Key Exchange: DH Group Exchange SHA1"},
    {"diffie-hellman-group1-sha1", 1, "Key Exchange: DH Group 1"},
    {"diffie-hellman-group14-sha1", 14, "Key Exchange: DH Group 14"},
};

// Case-insensitive membership test over a parsed name-list; null entries are skipped and an empty
// list matches nothing.
bool listed(const ExtPtrArray& list, const char* name) {
    for (int32_t i = 0; i < list.getSize(); ++i) {
        const StringBuffer* entry = list.sbAt(i);
        if (entry && strcasecmp(entry->getString(), name) == 0) return true;
    }
    return false;
}

// Walks the client's order, not the server's, so the first client candidate the server lists wins;
// chosen is left untouched when nothing matches.
bool chooseFrom(const Candidate* order, size_t count, const ExtPtrArray& server, uint32_t& chosen, LogBase& log) {
    for (size_t i = 0; i < count; ++i)
        if (listed(server, order[i].name)) {
            chosen = order[i].id;
            log.logInfo(order[i].info);
            return true;
        }
    return false;
}

}  // namespace

// Writes the payload in wire order: type byte 20, a fresh 16-byte cookie, then name-lists for key
// exchange and host keys, pairs of lists (client-to-server, then server-to-client) for ciphers,
// MACs, compression and languages, and last a false first-follows flag and a zero reserved word.
// Fails only if the random cookie or an append fails.
bool SshTransport::buildKexInit(DataBuffer& payload) {
    payload.clear();
    kexCookie.clear();
    // The cookie is kept in kexCookie as well as written into the payload.
    if (!TarnvikRand::randomBytes(16, kexCookie)) return false;
    const char* ciphers = kCiphers;
    // A forced cipher replaces the whole list, so only it is offered; the compatibility list takes
    // precedence over the CTR setting.
    if (ForceCipher.getUtf8Sb().getSize()) ciphers = ForceCipher.getUtf8();
    else if (isCompatibilityServer()) ciphers = kCompatibilityCiphers;
    else if (enableCtrCiphers) ciphers = kCtrCiphers;
    StringBuffer compression;
    if (enableCompression) {
        compression.append("zlib,");
        compression.append(kDelayedZlibName);
        compression.append(",");
    }
    compression.append("none");
    bool ok = payload.appendChar(20) && payload.appendBuffer(kexCookie);
    ok = ok && SshMessage::packString(kKexAlgorithms, payload);
    // The host key order follows preferRsaHostKey, the same preference parseKexInit applies to the
    // server's list.
    ok = ok && SshMessage::packString(preferRsaHostKey ? "ssh-rsa,ssh-dss" : "ssh-dss,ssh-rsa", payload);
    // Each list is written twice because the same algorithms are offered for both directions.
    ok = ok && SshMessage::packString(ciphers, payload) && SshMessage::packString(ciphers, payload);
    ok = ok && SshMessage::packString(kMacs, payload) && SshMessage::packString(kMacs, payload);
    ok = ok && SshMessage::packStringSb(compression, payload) && SshMessage::packStringSb(compression, payload);
    // Both language lists are empty.
    ok = ok && SshMessage::packString("", payload) && SshMessage::packString("", payload);
    return ok && SshMessage::packBool(false, payload) && SshMessage::packUint32(0, payload);
}

// The built payload is stored in clientKexInit before it is sent as one packet; a build or send
// failure gives the same logged error.
bool SshTransport::sendKexInit(ProgressMonitor* monitor, LogBase& log) {
    SocketParams params(monitor);
    if (buildKexInit(clientKexInit) && sendMessageInOnePacket("KEXINIT", clientKexInit, params, log)) return true;
    log.logError("Error sending KEXINIT message to server");
    return false;
}

// Picks the cipher for one direction by walking kCipherOrder with the same filters that shaped the
// offer. With ForceCipher set only the entry equal to it is tried: if the server lacks it the loop
// stops at once, and a forced name not in the table never matches, so both end in the failure
// message.
bool SshTransport::negotiateCipher(ExtPtrArray& server, uint32_t& chosen, const char* failure, LogBase& log) {
    const StringBuffer& forced = ForceCipher.getUtf8Sb();
    const bool compatibility = isCompatibilityServer();
    for (const CipherCandidate& k : kCipherOrder) {
        if (k.ctrOnly && !enableCtrCiphers) continue;
        if (k.notForCompatibilityServer && compatibility) continue;
        // equals is an exact comparison, which is why parseKexInit lowercases ForceCipher first.
        if (forced.getSize() && !forced.equals(k.c.name)) continue;
        if (listed(server, k.c.name)) {
            chosen = k.c.id;
            log.logInfo(k.c.info);
            return true;
        }
        if (forced.getSize()) {
            log.logData("ServerDoesNotSupport", k.c.name);
            break;
        }
    }
    log.logError(failure);
    return false;
}

// Returns false on a malformed message or when any category has no common choice. The raw payload
// is saved in serverKexInit before any check, even for a message of the wrong type.
bool SshTransport::parseKexInit(const DataBuffer& payload, LogBase& log) {
    serverKexInit.clear();
    serverKexInit.appendBuffer(payload);
    if (SshMessage::msgType(payload) != 20) {
        log.logError("Unexpected message received.  Expected KEXINIT.");
        log.logData("msgType", msgTypeName(SshMessage::msgType(payload)).c_str());
        log.logDataHexDump("payload", payload.getData(), payload.getSize());
        return false;
    }
    static const char* const kTranscript[8] = {
        "Key Algorithms: ", "Host Key Algorithms: ", "Out Encryption: ", "In Encryption: ",
        "Out MAC: ",        "In MAC: ",              "Out Compress: ",   "In Compress: "};
    static const char* const kGroups[10] = {"KeyExchangeAlgs", "HostKeyAlgs", "EncCS", "EncSC", "MacCS",
                                            "MacSC",           "CompCS",      "CompSC", "LangCS", "LangSC"};
    ExtPtrArray lists[10];
    // Parsing starts after the type byte and the 16-byte cookie, at offset 17; a shorter payload
    // is refused before any list is read.
    uint32_t index = 17;
    bool ok = payload.getSize() >= 17;
    // Ten name-lists in fixed order: 0 key exchange, 1 host key, 2 and 3 ciphers client-to-server
    // and server-to-client, 4 and 5 MACs, 6 and 7 compression, 8 and 9 languages. A failed parse
    // stops the loop with ok false.
    for (int i = 0; i < 10 && ok; ++i) {
        StringBuffer raw;
        ok = SshMessage::parseNameList(payload, index, lists[i], raw);
        // Only the first eight lists go to the transcript; the language lists are logged but not
        // transcribed.
        if (ok && i < 8) {
            StringBuffer line;
            line.append(kTranscript[i]);
            line.append(raw.getString());
            logTranscript("TRAN* ", line.getString(), "\r\n");
        }
        if (ok) {
            LogContextExitor group(log, kGroups[i]);
            for (int32_t j = 0; j < lists[i].getSize(); ++j) log.logDataSb("algorithm", *lists[i].sbAt(j));
        }
    }
    bool guessFollows = false;
    ok = ok && SshMessage::parseBool(payload, index, guessFollows);
    // Frees the strings in all ten lists on every return from here on, including the error return
    // just below.
    struct ListsOwner {
        ExtPtrArray* lists;
        ~ListsOwner() {
            for (int i = 0; i < 10; ++i) lists[i].removeAllSbs();
        }
    } owner{lists};
    if (!ok) {
        log.logError("Error in KEXINIT message from server");
        return false;
    }

    // Cleared first, so a category that fails to agree is left at 0 rather than at a choice from
    // an earlier exchange.
    nextInCipher = nextOutCipher = nextInMac = nextOutMac = nextInCompression = nextOutCompression = 0;
    if (ForceCipher.getUtf8Sb().getSize()) {
        ForceCipher.getUtf8SbForUpdate().toLowerCase();
        log.logDataSb("ForceCipher", ForceCipher.getUtf8Sb());
    }
    // Every category is tried even after one fails, so each mismatch is logged before the combined
    // result is returned.
    bool agreed = negotiateCipher(lists[3], nextInCipher, "Unable to agree upon server-to-client encryption algorithm.", log);
    agreed &= negotiateCipher(lists[2], nextOutCipher, "Unable to agree upon client-to-server encryption algorithm.", log);
    const size_t macCount = sizeof kMacOrder / sizeof kMacOrder[0];
    if (!chooseFrom(kMacOrder, macCount, lists[5], nextInMac, log)) {
        log.logError("Unable to agree upon server-to-client MAC algorithm.");
        agreed = false;
    }
    if (!chooseFrom(kMacOrder, macCount, lists[4], nextOutMac, log)) {
        log.logError("Unable to agree upon client-to-server MAC algorithm.");
        agreed = false;
    }
    const char* compressionFailures[2] = {"Unable to agree upon server-to-client compression algorithm.",
                                          "Unable to agree upon client-to-server compression algorithm."};
    uint32_t* compressionChoices[2] = {&nextInCompression, &nextOutCompression};
    // Direction 0 reads list 7 (server-to-client) into nextInCompression and direction 1 reads
    // list 6 into nextOutCompression. Plain zlib beats the delayed form, and both need
    // enableCompression. delayedCompression is shared and written only when a zlib form is chosen,
    // so the second pass decides it when both passes pick one.
    for (int direction = 0; direction < 2; ++direction) {
        const ExtPtrArray& server = lists[7 - direction];
        if (enableCompression && listed(server, "zlib")) {
            *compressionChoices[direction] = kZlib;
            delayedCompression = false;
            log.logInfo("Compression: zlib");
        } else if (enableCompression && listed(server, kDelayedZlibName)) {
            *compressionChoices[direction] = kDelayedZlib;
            delayedCompression = true;
            log.logInfo("Compression: zlib@openssh.com");
        } else if (listed(server, "none")) {
            *compressionChoices[direction] = kCompressNone;
            log.logInfo("Compression: none");
        } else {
            log.logError(compressionFailures[direction]);
            agreed = false;
        }
    }
    if (!chooseFrom(kKexOrder, sizeof kKexOrder / sizeof kKexOrder[0], lists[0], m_keyAlg, log)) {
        log.logError("Unable to agree upon key exchange algorithm.");
        agreed = false;
    }
    // With preferRsaHostKey, RSA (1) is tried before DSS (2); otherwise DSS comes first. 0 means
    // the server lists neither.
    if (preferRsaHostKey && listed(lists[1], "ssh-rsa")) hostKeyAlg = 1;
    else if (listed(lists[1], "ssh-dss")) hostKeyAlg = 2;
    else if (listed(lists[1], "ssh-rsa")) hostKeyAlg = 1;
    else hostKeyAlg = 0;
    if (hostKeyAlg == 0) {
        log.logError("Unable to agree upon host key algorithm.");
        agreed = false;
    } else {
        log.logInfo(hostKeyAlg == 1 ? "Host Key Algorithm: RSA" : "Host Key Algorithm: DSS");
    }
    return agreed;
}
