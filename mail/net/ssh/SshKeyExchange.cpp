// The Diffie-Hellman exchange a server's KEXINIT starts: groups, e and f, the exchange
// hash, the six keys, and the NEWKEYS the client sends.
#include <string.h>

#include "crypto/hash/HashAlgorithms.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/SocketParams.h"
#include "net/ssh/SshKexRun.h"
#include "net/ssh/SshMessage.h"
#include "net/ssh/SshTransport.h"
#include "pki/asn1/WordBigNum.h"

using namespace ssh_alg;

namespace {
constexpr uint32_t kHostKeyNotVerifiable = 9;   // SSH_DISCONNECT_HOST_KEY_NOT_VERIFIABLE
}  // namespace

// Sizes the group-exchange request from the cipher chosen for the next outgoing keys. numBits is
// the cipher's strength, capped at 256 when m_keyAlg is 256 and at 160 otherwise, and pbits
// doubles per started 64 bits. For example, AES-256 with m_keyAlg 256 gives 512 << (255 / 64) =
// 4096, while any cipher under another m_keyAlg is capped to 160 and gives 512 << 2 = 2048; the
// default 128 gives 1024.
void SshTransport::calcGexBits(uint32_t& numBits, uint32_t& pbits) const {
    switch (nextOutCipher) {
        case kAes256Cbc: case kAes256Ctr: case kTwofish256: case kArcfour256: numBits = 256; break;
        case kTripleDes: numBits = 192; break;
        default: numBits = 128; break;
    }
    const uint32_t cap = m_keyAlg == 256 ? 256 : 160;
    if (numBits > cap) numBits = cap;
    pbits = 512u << ((numBits - 1) / 64);
}

// Handles the server's KEXINIT and returns once the first client message of the exchange has gone
// out. For a fixed group that message is e (type 30). For group exchange it is the request (34),
// and the group must then arrive at kexGroup. run carries the chosen message types and sizes on to
// kexGroup, kexSendE and kexReply.
bool SshTransport::kexStart(SshKexRun& run, const DataBuffer& payload, SocketParams& params, LogBase& log) {
    log.logInfo("--rekey-- Received SSH2_MSG_KEXINIT");
    expectingGexGroup = false;
    // A non-zero idle time-out below 4000 ms is raised to 4000 for the exchange, and the old value
    // is kept in rekeySavedIdleTimeoutMs. Zero is left alone.
    if (idleTimeoutMs != 0 && idleTimeoutMs < 4000) {
        log.logInfo("idleTimeoutMs during re-key must be minimum 4 seconds...");
        rekeySavedIdleTimeoutMs = idleTimeoutMs;
        idleTimeoutMs = 4000;
    }
    // The same floor for the current read's own time-out, saved separately in
    // rekeySavedIdleTimeoutMs_1.
    if (run.idleTimeoutMs_1 != 0 && run.idleTimeoutMs_1 < 4000) {
        log.logInfo("idleTimeoutMs_1 during re-key must be minimum 4 seconds...");
        rekeySavedIdleTimeoutMs_1 = run.idleTimeoutMs_1;
        run.idleTimeoutMs_1 = 4000;
    }
    log.logInfo("This is a server-initiated re-key...");
    serverStartedRekey = true;
    run.waitingForRekey = true;
    {
        LogContextExitor context(log, "sendKexInit");
        // The client's KEXINIT goes out before the server's is parsed, so a failure to send ends
        // the exchange before anything is negotiated.
        if (!sendKexInit(params.progressMonitor, log)) return false;
    }
    if (!parseKexInit(payload, log)) {
        log.logError("Failed to parse KEX_INIT");
        return false;
    }
    calcGexBits(run.numBits, run.pbits);
    log.logDataUint32("numBits", run.numBits);
    log.logDataUint32("pbits", run.pbits);
    log.logDataUint32("m_keyAlg", m_keyAlg);
    // m_keyAlg 1 and 14 use a built-in group, and e can be sent at once. Every other value goes
    // through group exchange, whose reply (33) also enters the exchange hash.
    if (m_keyAlg == 1 || m_keyAlg == 14) {
        log.logInfo(m_keyAlg == 1 ? "Using Oakley Group 2" : "Using Oakley Group 14");
        if (!dh.useGroup(m_keyAlg == 1 ? 1 : 14)) return false;
        run.initMsgType = 30;
        run.replyMsgType = 31;
    } else {
        log.logInfo("Using GEX Group");
        run.initMsgType = 32;
        run.replyMsgType = 33;
    }
    log.logDataUint32("kex_dhInitMsgType", run.initMsgType);
    if (run.initMsgType == 30) {
        log.logInfo("calculating e immediately...");
        return kexSendE(run, params, log);
    }
    log.logInfo("Sending KEX_DH_GEX_REQUEST..");
    log.logDataUint32("kex_pbits", run.pbits);
    // The request with a range (message 34): current servers, OpenSSH among them, refuse
    // the old one that carries the preferred size alone.
    DataBuffer request;
    request.appendChar(34);
    SshMessage::packUint32(kGexMinBits, request);
    SshMessage::packUint32(run.pbits, request);
    SshMessage::packUint32(kGexMaxBits, request);
    if (!sendMessageInOnePacket("KEX_DH_GEX_REQUEST", request, params, log)) {
        log.logError("Error sending KEX_DH_GEX_REQUEST message to server");
        return false;
    }
    // Set only after the request was sent. Each handler clears it on entry, so a failure leaves it
    // false.
    expectingGexGroup = true;
    return true;
}

bool SshTransport::kexGroup(SshKexRun& run, const DataBuffer& payload, SocketParams& params, LogBase& log) {
    log.logInfo("--rekey-- Received KEX_DH_GEX_GROUP");
    expectingGexGroup = false;
    uint32_t index = 0;
    unsigned char type = 0;
    DataBuffer p, g;
    // A hostile group (a tiny or huge prime, a trivial generator) is refused before any
    // arithmetic is done in it.
    const bool ok = SshMessage::parseByte(payload, index, type) && SshMessage::parseBinaryString(payload, index, p, log) &&
                    SshMessage::parseBinaryString(payload, index, g, log) && p.getSize() <= 1025 &&
                    dh.setPgFromBytes(p, g, log) && dh.checkGroup(log);
    if (!ok) {
        log.logError("Failed to parse KEX_DH_GEX_GROUP.");
        return false;
    }
    log.logInfo("calculating e from GEX group...");
    return kexSendE(run, params, log);
}

bool SshTransport::kexSendE(SshKexRun& run, SocketParams& params, LogBase& log) {
    // numBits comes from calcGexBits, so it is 128 to 256 in practice. The range check guards the
    // doubling below.
    if (run.numBits < 1 || run.numBits > 10000) {
        log.logError("Invalid number of bits for e.");
        log.logDataUint32("kex_numBits", run.numBits);
        return false;
    }
    // The private value gets twice the cipher's strength in bits, for example 2 * 256 = 512.
    if (!dh.generatePublicValue(2 * run.numBits, log)) return false;
    DataBuffer msg;
    // The message type is 30 for a fixed group and 32 for group exchange, as kexStart chose.
    msg.appendChar(static_cast<unsigned char>(run.initMsgType));
    SshMessage::packBignum(dh.e(), msg);
    if (!sendMessageInOnePacket("KEXDH_INIT", msg, params, log)) {
        log.logError("Error sending e to server");
        return false;
    }
    return true;
}

bool SshTransport::kexReply(SshKexRun& run, const DataBuffer& payload, SocketParams& params, LogBase& log) {
    log.logInfo("--rekey-- Received SSH2_MSG_KEX_DH_GEX_REPLY or SSH2_MSG_KEXDH_REPLY");
    uint32_t index = 0;
    unsigned char type = 0;
    // Both buffers are cleared because parseBinaryString appends rather than replaces.
    hostKeyBlob.clear();
    exchangeHashSig.clear();
    WordBigNum* f = nullptr;
    bool ok = SshMessage::parseByte(payload, index, type) &&
              SshMessage::parseBinaryString(payload, index, hostKeyBlob, log) &&
              SshMessage::parseBignum(payload, index, f, log);
    // dhF is replaced only when a new f was parsed. The old number is freed first, so dhF always
    // owns exactly one number or none.
    if (f != nullptr) {
        bnFree(dhF);
        dhF = f;
    }
    ok = ok && SshMessage::parseBinaryString(payload, index, exchangeHashSig, log);
    if (!ok) {
        log.logError("Failed to parse server host key.");
        return false;
    }
    if (!dh.computeSharedSecret(dhF, log)) return false;
    // The hash is built before the host key is checked, and the first hash also becomes the
    // session id below.
    if (!computeExchangeHash(run.replyMsgType, run.pbits, log)) return false;
    // The first exchange of a connection names the session.
    if (sessionId.getSize() == 0) sessionId.appendBuffer(exchangeHash);
    if (!checkHostKey(log)) return false;
    if (!isExpectedHostKey(log)) {
        // Whoever answered holds another key: nothing more goes to it, no channel opens.
        sendDisconnectWith(kHostKeyNotVerifiable, "host key does not match", params, log);
        failStream(params, log);
        return false;
    }
    // Keys are derived before NEWKEYS (21) is sent. The server's NEWKEYS is still to come when
    // this returns true.
    deriveAllKeys(log);
    log.logInfo("[SSH] Sending newkeys to server...");
    DataBuffer newKeys;
    newKeys.appendChar(21);
    if (!sendMessageInOnePacket("NEWKEYS", newKeys, params, log)) {
        log.logError("Error sending newkeys to server");
        return false;
    }
    log.logInfo("Expecting newkeys from server...");
    return true;
}

// Concatenates, in the order the SSH exchange hash requires, the client and server version
// strings, both KEXINIT payloads, the host-key blob and, for group exchange only, min, preferred
// and max sizes and p and g, then e, f and K. It then hashes them with SHA-256 when m_keyAlg is
// 256 and SHA-1 otherwise.
bool SshTransport::computeExchangeHash(uint32_t replyMsgType, uint32_t pbits, LogBase& log) {
    LogContextExitor context(log, "computeExchangeHash", log.verboseSsh);
    if (log.verboseSsh) {
        log.logDataUint32("dhReplyMsgType", replyMsgType);
        StringBuffer bracketed;
        bracketed.append("[");
        bracketed.append(serverVersion.getString());
        bracketed.append("]");
        log.logDataSb("serverVersion", bracketed);
    }
    DataBuffer input;
    input.setSecure(true);
    bool ok = SshMessage::packStringSb(clientVersion, input) && SshMessage::packStringSb(serverVersion, input) &&
              SshMessage::packBinaryString(clientKexInit, input) && SshMessage::packBinaryString(serverKexInit, input) &&
              SshMessage::packBinaryString(hostKeyBlob, input);
    if (replyMsgType == 33)
        ok = ok && SshMessage::packUint32(kGexMinBits, input) && SshMessage::packUint32(pbits, input) &&
             SshMessage::packUint32(kGexMaxBits, input) && SshMessage::packBignum(dh.p(), input) &&
             SshMessage::packBignum(dh.g(), input);
    ok = ok && SshMessage::packBignum(dh.e(), input) && SshMessage::packBignum(dhF, input) &&
         SshMessage::packBignum(dh.K(), input);
    if (!ok) return false;
    const int hashId = m_keyAlg == 256 ? hash_id::kSha256 : hash_id::kSha1;
    log.logInfo(m_keyAlg == 256 ? "Using SHA256 for Exchange Hash" : "Using SHA-1 for Exchange Hash");
    hashBytes(input.getData(), input.getSize(), hashId, exchangeHash);
    return true;
}

// Derives one key as HASH(K || H || letter || sessionId), extended while too short by appending
// HASH(K || H || everything so far), then cut to length. For example, 32 bytes under SHA-1 takes
// two rounds of 20 bytes, and the last 8 of the 40 are removed. A length of 0 leaves out empty.
bool SshTransport::deriveKey(uint32_t length, char letter, DataBuffer& out, LogBase&) {
    out.secureClear();
    out.setSecure(true);
    if (length == 0) return true;
    const int hashId = m_keyAlg == 256 ? hash_id::kSha256 : hash_id::kSha1;
    DataBuffer prefix;   // mpint K || H
    prefix.setSecure(true);
    SshMessage::packBignum(dh.K(), prefix);
    prefix.appendBuffer(exchangeHash);
    DataBuffer input;
    input.setSecure(true);
    input.appendBuffer(prefix);
    input.appendChar(static_cast<unsigned char>(letter));
    input.appendBuffer(sessionId);
    uint8_t digest[kMaxDigestLength];
    out.append(digest, hashBytes(input.getData(), input.getSize(), hashId, digest));
    while (out.getSize() < length) {
        input.secureClear();
        input.appendBuffer(prefix);
        input.appendBuffer(out);
        out.append(digest, hashBytes(input.getData(), input.getSize(), hashId, digest));
    }
    explicit_bzero(digest, sizeof digest);
    out.shorten(out.getSize() - length);
    return true;
}

// Letters A to F give the client-to-server and server-to-client IVs, cipher keys and MAC keys,
// each sized for the cipher or MAC of its direction.
bool SshTransport::deriveAllKeys(LogBase& log) {
    deriveKey(cipherIvBytes(nextOutCipher), 'A', ivClientToServer, log);
    deriveKey(cipherIvBytes(nextInCipher), 'B', ivServerToClient, log);
    deriveKey(cipherKeyBytes(nextOutCipher), 'C', encKeyClientToServer, log);
    deriveKey(cipherKeyBytes(nextInCipher), 'D', encKeyServerToClient, log);
    deriveKey(macLength(nextOutMac), 'E', macKeyClientToServer, log);
    deriveKey(macLength(nextInMac), 'F', macKeyServerToClient, log);
    return true;
}
