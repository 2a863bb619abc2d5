// The server's host key: reading its ssh-rsa or ssh-dss blob and checking its
// signature over the exchange hash. Keys above 16,384 bits are refused unread, so a
// hostile server cannot make the client compute with a huge modulus.
#include <string.h>

#include <string>

#include "crypto/hash/HashAlgorithms.h"
#include "crypto/pubkey/DsaKey.h"
#include "crypto/pubkey/DsaVerify.h"
#include "crypto/pubkey/RsaKey.h"
#include "crypto/pubkey/RsaSignatures.h"
#include "crypto/pubkey/RsaSsh.h"
#include "foundation/ContentCoding.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "net/ssh/SshKnownHosts.h"
#include "net/ssh/SshMessage.h"
#include "net/ssh/SshTransport.h"
#include "pki/asn1/BigNumBridge.h"

namespace {

// 2048 bytes, the magnitude of a 16,384-bit number.
constexpr uint32_t kMaxHostKeyBytes = 16384 / 8;

// A positive mpint of at most kMaxHostKeyBytes magnitude bytes into n; its magnitude
// length (without the sign byte) into bytes.
bool readPositive(const unsigned char*& cursor, uint32_t& remaining, mp_int& n, uint32_t& bytes) {
    // A set high bit in the first byte marks a negative mpint, which is refused. A leading 0x00
    // sign byte is not counted: a 257-byte string starting with 0x00 gives 256 bytes, within the
    // 2048-byte cap.
    uint32_t length = 0;
    const unsigned char* p = SshMessage::parseStringAt(cursor, remaining, length);
    if (p == nullptr || (length && (p[0] & 0x80))) return false;
    bytes = length && p[0] == 0 ? length - 1 : length;
    if (bytes > kMaxHostKeyBytes) return false;
    // The bytes are converted only after the size check, so an oversized value is not loaded.
    return mpFromUnsignedBytes(n, p, length);
}

// Hashes data with SHA-1 into a 20-byte digest; the wider scratch buffer fits the digest length
// the hash routine may write.
void sha1Of(const DataBuffer& data, uint8_t digest[20]) {
    uint8_t out[kMaxDigestLength];
    hashBytes(data.getData(), data.getSize(), hash_id::kSha1, out);
    memcpy(digest, out, 20);
}

}  // namespace

// Reads an ssh-rsa blob: the key type string, skipped without checking its name, then e and n. The
// modulus size is set from n's magnitude bytes, so 256 bytes gives 2048 bits.
bool SshTransport::parseRsaHostKey(const DataBuffer& blob, rsa_key& key, LogBase& log) {
    if (blob.getSize() == 0 || !key.ready()) return false;
    const unsigned char* cursor = blob.getData();
    uint32_t remaining = blob.getSize(), length = 0, eBytes = 0, nBytes = 0;
    if (SshMessage::parseStringAt(cursor, remaining, length) == nullptr) return false;
    if (!readPositive(cursor, remaining, key.e, eBytes) || !readPositive(cursor, remaining, key.N, nBytes)) {
        log.logError("Invalid RSA host key.");
        return false;
    }
    key.keyType = 0;
    key.setModulusBits(static_cast<int32_t>(nBytes * 8));
    return true;
}

// Reads an ssh-dss blob: the type string, skipped, then p, q, g and y as positive mpints within
// the size cap. qSize holds q's length in bytes, not bits.
bool SshTransport::parseDssHostKey(const DataBuffer& blob, dsa_key& key, LogBase& log) {
    if (blob.getSize() == 0) {
        log.logError("DSS key is 0-length");
        return false;
    }
    const unsigned char* cursor = blob.getData();
    uint32_t remaining = blob.getSize(), length = 0;
    if (SshMessage::parseStringAt(cursor, remaining, length) == nullptr) {
        log.logError("Failed to decode DSS key from binary string.");
        return false;
    }
    uint32_t pBytes = 0, qBytes = 0, gBytes = 0, yBytes = 0;
    if (!key.ready() || !readPositive(cursor, remaining, key.p, pBytes) ||
        !readPositive(cursor, remaining, key.q, qBytes) || !readPositive(cursor, remaining, key.g, gBytes) ||
        !readPositive(cursor, remaining, key.y, yBytes)) {
        log.logError("Failed to get DSS key component values.");
        return false;
    }
    if (log.verboseSsh) {
        log.logDataUint32("pNumBits", pBytes * 8);
        log.logDataUint32("qNumBits", qBytes * 8);
        log.logDataUint32("gNumBits", gBytes * 8);
        log.logDataUint32("yNumBits", yBytes * 8);
    }
    key.keyType = 0;
    key.qSize = static_cast<int32_t>(qBytes);
    return true;
}

// Checks an ssh-rsa signature blob. The name string must be exactly "ssh-rsa", and the string
// after it holds the signature, verified against the SHA-1 of hash. Each failure logs its own
// HostKeyFailCode.
bool SshTransport::verifyRsaHostKeySig(rsa_key& key, const DataBuffer& sig, const DataBuffer& hash, LogBase& log) {
    const unsigned char* cursor = sig.getData();
    uint32_t remaining = sig.getSize(), length = 0;
    const unsigned char* name = SshMessage::parseStringAt(cursor, remaining, length);
    if (name == nullptr) {
        log.logDataLong("HostKeyFailCode", 10);
        log.logDataUint32("siglen", sig.getSize());
        log.logDataUint32("datalen", hash.getSize());
        log.logDataHexDump("sigData", sig.getData(), sig.getSize());
        return false;
    }
    if (length != 7) {
        log.logDataLong("HostKeyFailCode", 11);
        log.logDataUint32("slen", length);
        return false;
    }
    if (memcmp(name, "ssh-rsa", 7) != 0) {
        log.logDataLong("HostKeyFailCode", 12);
        return false;
    }
    const uint32_t bits = static_cast<uint32_t>(key.getModulusBits());
    log.logDataUint32("HostKeyNumBits", bits);
    // The signature string must hold at least modulus bits / 8 bytes after its 4-byte length,
    // which is skipped rather than read. A 2048-bit key needs at least 256.
    if (remaining < 4 || remaining - 4 < bits / 8) {
        log.logDataLong("HostKeyFailCode", 2);
        return false;
    }
    uint8_t digest[20];
    sha1Of(hash, digest);
    bool valid = false;
    if (!RSA_verify_SSH(cursor + 4, remaining - 4, digest, 20, valid, key, log)) {
        log.logDataLong("HostKeyFailCode", 3);
        return false;
    }
    if (!valid) {
        log.logDataLong("HostKeyFailCode", 4);
        return false;
    }
    return true;
}

// Accepts either a bare 40-byte r||s or an "ssh-dss" blob followed by its signature string. In
// both cases r is the first 20 bytes and s the next 20, checked against the SHA-1 of hash.
bool SshTransport::verifyDssHostKeySig(dsa_key& key, const DataBuffer& sig, const DataBuffer& hash, LogBase& log) {
    LogContextExitor context(log, "dssVerifySig", log.verboseSsh);
    if (log.verboseSsh) {
        log.logDataUint32("siglen", sig.getSize());
        log.logDataUint32("datalen", hash.getSize());
    }
    const unsigned char* cursor = sig.getData();
    uint32_t remaining = sig.getSize();
    // Exactly 40 bytes is taken as the raw signature, with no name or length prefix.
    if (remaining != 40) {
        uint32_t length = 0;
        const unsigned char* name = SshMessage::parseStringAt(cursor, remaining, length);
        if (name == nullptr || length != 7 || memcmp(name, "ssh-dss", 7) != 0) {
            log.logError("Expected ssh-dss");
            return false;
        }
        if (remaining < 4) {
            log.logError("Failed to get r");
            return false;
        }
        cursor += 4;
        remaining -= 4;
    }
    MpInt r, s;
    if (remaining < 20 || !r.ready() || !mpFromUnsignedBytes(r.value(), cursor, 20)) {
        log.logError("Failed to get r");
        return false;
    }
    if (remaining < 40 || !s.ready() || !mpFromUnsignedBytes(s.value(), cursor + 20, 20)) {
        log.logError("Failed to get s");
        return false;
    }
    uint8_t digest[20];
    sha1Of(hash, digest);
    bool valid = false;
    const bool ran = dsaVerifyHashRaw(r.value(), s.value(), digest, 20, key, valid, log);
    log.logDataLong("dsaSigValid", valid ? 1 : 0);
    return ran && valid;
}

// Writes the SHA-256 of the blob in Base64 with padding stripped and "SHA256:" in front. The 32
// digest bytes make 44 Base64 characters, the last being '=', so 43 remain.
void SshTransport::sha256Fingerprint(const DataBuffer& hostKeyBlob, StringBuffer& out) {
    uint8_t digest[kMaxDigestLength];
    hashBytes(hostKeyBlob.getData(), hostKeyBlob.getSize(), hash_id::kSha256, digest);
    StringBuffer base64;
    ContentCoding::encodeBase64NoCrLf(digest, 32, base64);
    while (base64.lastChar() == '=') base64.shorten(1);
    out.setString("SHA256:");
    out.append(base64.getString());
}

namespace {

// The part after "SHA256:", so a fingerprint copied with or without its label, or with
// the padding Base64 tools add, still compares.
std::string fingerprintBody(const char* text) {
    // Trims whitespace at both ends and '=' at the end only, then drops a leading label. A null or
    // all-whitespace text gives an empty body.
    std::string body = text != nullptr ? text : "";
    const size_t first = body.find_first_not_of(" \t\r\n");
    const size_t last = body.find_last_not_of(" \t\r\n=");
    body = first == std::string::npos || last < first ? std::string() : body.substr(first, last - first + 1);
    if (body.compare(0, 7, "SHA256:") == 0) body.erase(0, 7);
    return body;
}

}  // namespace

// Loads the fingerprints listed for host and port; on failure, the earlier expectations stay as
// they were. On success even an empty list counts as given, so only a matching expected
// fingerprint can then pass a key.
bool SshTransport::expectHostKeysFromKnownHosts(const char* path, const char* host, uint32_t port, LogBase& log) {
    std::vector<std::string> fingerprints;
    if (!SshKnownHosts::fingerprintsFor(path, host, port, fingerprints, log)) return false;
    m_knownHostsGiven = true;
    m_knownHostFingerprints = fingerprints;
    log.logDataLong("knownHostKeys", static_cast<int32_t>(fingerprints.size()));
    return true;
}

// Always computes and logs the server's fingerprint. With no expected fingerprint and no
// known_hosts list, any key is accepted. Otherwise the key must match the expected fingerprint or
// one from known_hosts, comparing bodies only.
bool SshTransport::isExpectedHostKey(LogBase& log) {
    sha256Fingerprint(hostKeyBlob, hostKeySha256Fingerprint);
    log.logDataSb("hostKeyFingerprint", hostKeySha256Fingerprint);
    const std::string expected = fingerprintBody(expectedHostKeyFingerprint.getString());
    if (expected.empty() && !m_knownHostsGiven) return true;
    const std::string actual = fingerprintBody(hostKeySha256Fingerprint.getString());
    bool match = !expected.empty() && expected == actual;
    for (const std::string& known : m_knownHostFingerprints)
        match = match || fingerprintBody(known.c_str()) == actual;
    if (match) {
        log.logInfo("The server's host key is the one expected.");
        return true;
    }
    // hostKeyMismatch is set only here, once a comparison has run and failed.
    hostKeyMismatch = true;
    log.logError("The server's host key is not the one expected.");
    if (!expected.empty()) log.logDataSb("expectedFingerprint", expectedHostKeyFingerprint);
    for (const std::string& known : m_knownHostFingerprints) log.logData("knownHostsFingerprint", known.c_str());
    if (m_knownHostsGiven && m_knownHostFingerprints.empty())
        log.logInfo("The known_hosts file lists no key for this host.");
    log.logDataSb("hostKeyFingerprint", hostKeySha256Fingerprint);
    logTranscript("TRAN* ", "Host key mismatch", "\r\n");
    return false;
}

bool SshTransport::checkHostKey(LogBase& log) {
    // Algorithm 2 is DSS; every other value takes the RSA path.
    if (hostKeyAlg == 2) {
        dsa_key key;
        if (!parseDssHostKey(hostKeyBlob, key, log)) {
            log.logError("Failed to parse DSS host key");
            return false;
        }
        log.logInfo("DSS host key parsed successfully.");
        const bool valid = verifyDssHostKeySig(key, exchangeHashSig, exchangeHash, log);
        // The key, signature and hash are dumped on any failure, and always when verbose.
        if (!valid || log.verboseSsh) {
            log.logDataHexDump("dss_key", hostKeyBlob.getData(), hostKeyBlob.getSize());
            log.logDataHexDump("sigH", exchangeHashSig.getData(), exchangeHashSig.getSize());
            log.logDataHexDump("exchangeHash", exchangeHash.getData(), exchangeHash.getSize());
        }
        if (!valid) {
            log.logError("DSS signature verification failure. (2)");
            return false;
        }
        if (log.verboseSsh) log.logInfo("DSS signature is valid.");
        logTranscript("TRAN* ", "DSS signature verified", "\r\n");
        return true;
    }
    rsa_key key;
    if (!parseRsaHostKey(hostKeyBlob, key, log)) {
        log.logError("Failed to parse RSA host key");
        return false;
    }
    log.logInfo("RSA host key parsed successfully.");
    // The RSA fingerprint is taken before the signature is checked, so it is set even when
    // verification fails.
    rsaSshFingerprint(key, hostKeyFingerprint);
    if (!verifyRsaHostKeySig(key, exchangeHashSig, exchangeHash, log)) {
        log.logError("RSA signature verification failure.");
        return false;
    }
    if (log.verboseSsh) {
        log.logInfo("RSA signature is valid.");
        log.logDataHexDump("rsa_key", hostKeyBlob.getData(), hostKeyBlob.getSize());
        log.logDataHexDump("sigH", exchangeHashSig.getData(), exchangeHashSig.getSize());
        log.logDataHexDump("exchangeHash", exchangeHash.getData(), exchangeHash.getSize());
    }
    logTranscript("TRAN* ", "RSA signature verified", "\r\n");
    return true;
}
