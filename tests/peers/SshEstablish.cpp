/*
 * Opens an SSH session for the tunnel tests over a transport whose own reader runs the key
 * exchange. It sends this side's identification line and reads the server's, then waits for the
 * first exchange to finish. It asks for the "ssh-userauth" service and logs in with an RSA key,
 * signing with SHA-1. The private helper readUntil does every wait for a reply and reports failure
 * as 0.
 */
#include "peers/SshEstablish.h"

#include "crypto/hash/HashAlgorithms.h"
#include "crypto/pubkey/DigestInfo.h"
#include "crypto/pubkey/RsaKey.h"
#include "crypto/pubkey/RsaSignatures.h"
#include "crypto/pubkey/RsaSsh.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SocketParams.h"
#include "net/ssh/SshMessage.h"
#include "net/ssh/SshTransport.h"
#include "pki/asn1/KeyDer.h"
#include "pki/store/KeyFile.h"

namespace {

// The same text is sent on the wire and stored in clientVersion, because the key exchange hashes
// the version lines.
constexpr const char* kClientVersion = "SSH-2.0-PlandoraTest_1.0";

// Reads raw messages until one of the wanted types arrives (0 when the read fails).
uint32_t readUntil(SshTransport& t, std::initializer_list<uint32_t> wanted, SocketParams& params, LogBase& log) {
    // Reads at most 50 messages of 10 s each. A message counts only when the reader marks it
    // satisfied and its type is in wanted; otherwise the loop ends with 0.
    for (int i = 0; i < 50; ++i) {
        DataBuffer payload;
        uint32_t type = 0;
        bool eof = false, closed = false, disconnected = false, satisfied = false;
        if (!t.genRead(SshTransport::kRaw, 10000, 0, nullptr, eof, closed, payload, type, disconnected, params, log,
                       satisfied))
            return 0;
        for (uint32_t w : wanted)
            if (satisfied && type == w) return type;
    }
    return 0;
}

// Builds the ssh-rsa public key blob: the name, then e and N as SSH mpints, in that order.
bool rsaPublicBlob(const rsa_key& key, DataBuffer& blob) {
    return SshMessage::packString("ssh-rsa", blob) && appendSshMpInt(key.e, blob) && appendSshMpInt(key.N, blob);
}

}  // namespace

bool establishSsh(SshTransport& t, const SshLogin& login, LogBase& log) {
    SocketParams params;
    bool nameNotResolved = false;
    if (!t.socket.connectSocket(login.host.c_str(), login.port, false, 10000, params, nameNotResolved, log))
        return false;
    t.idleTimeoutMs = 10000;
    t.clientVersion.setString(kClientVersion);
    StringBuffer line(kClientVersion);
    line.append("\r\n");
    if (!t.socket.sendSb(line, 0, 10000, params, log)) return false;
    // Servers may send other lines before their identification, so up to 20 lines are read and
    // only one starting with "SSH-" is kept.
    for (int i = 0; i < 20 && t.serverVersion.getSize() == 0; ++i) {
        DataBuffer text;
        if (!t.socket.readLineCrlf(text, 10000, params, log)) return false;
        StringBuffer received;
        received.appendN(reinterpret_cast<const char*>(text.getData()), text.getSize());
        received.trimWhitespace();
        if (received.beginsWith("SSH-")) t.serverVersion.setString(received.getString());
    }
    // The server's KEXINIT starts the first exchange; the reader answers it.
    if (readUntil(t, {21}, params, log) != 21) {
        log.logError("The first key exchange did not complete.");
        return false;
    }
    t.serverStartedRekey = false;

    DataBuffer service;
    // 5 is SERVICE_REQUEST and 6, awaited below, is SERVICE_ACCEPT.
    service.appendChar(5);
    SshMessage::packString("ssh-userauth", service);
    if (!t.sendMessageInOnePacket("SERVICE_REQUEST", service, params, log)) return false;
    if (readUntil(t, {6}, params, log) != 6) return false;

    DataBuffer der;
    rsa_key key;
    if (!readKeyFile(login.keyFile, der, log) || !RsaDerToKey(der, key, log)) return false;
    DataBuffer blob;
    rsaPublicBlob(key, blob);
    DataBuffer request;   // everything after the session id of the signed data
    // This is USERAUTH_REQUEST (50). The true flag below says a signature is attached.
    request.appendChar(50);
    SshMessage::packString(login.user.c_str(), request);
    SshMessage::packString("ssh-connection", request);
    SshMessage::packString("publickey", request);
    SshMessage::packBool(true, request);
    SshMessage::packString("ssh-rsa", request);
    SshMessage::packBinaryString(blob, request);
    // The signature covers the session id as an SSH string, followed by the request as built so
    // far, before the signature is appended.
    DataBuffer signedData;
    SshMessage::packBinaryString(t.sessionId, signedData);
    signedData.appendBuffer(request);
    uint8_t digest[kMaxDigestLength];
    hashBytes(signedData.getData(), signedData.getSize(), hash_id::kSha1, digest);
    DataBuffer digestInfo, signature;
    // The 20-byte SHA-1 digest is wrapped in a DigestInfo before the RSA private-key operation.
    if (!appendDigestInfo(hash_id::kSha1, true, digest, 20, digestInfo) || !signSslSig(digestInfo.getData(), digestInfo.getSize(), key, signature, log))
        return false;
    DataBuffer signatureBlob;
    SshMessage::packString("ssh-rsa", signatureBlob);
    SshMessage::packBinaryString(signature, signatureBlob);
    SshMessage::packBinaryString(signatureBlob, request);
    if (!t.sendMessageInOnePacket("USERAUTH_REQUEST", request, params, log)) return false;
    // 51 means the login failed and 52 means it succeeded.
    const uint32_t outcome = readUntil(t, {51, 52}, params, log);
    // Drops any messages queued during the waits, so the transport is handed back with an empty
    // queue.
    t.msgQueue.removeAllObjects();
    if (outcome != 52) {
        log.logError("The public-key login was refused.");
        return false;
    }
    return true;
}
