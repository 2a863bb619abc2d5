#pragma once
// The client side of one established SSH-2 connection (RFC 4253) over one TCP socket,
// which it owns. Established means: identification lines exchanged, keys in force both
// ways, user authenticated; the library never does that itself, the caller hands over
// a transport in that state. On it the transport takes part in every key exchange the
// server starts, answers keep-alives and requests, queues what belongs to another wait,
// and carries direct-tcpip channels. Every byte from the server is hostile: packets
// above 262,144 bytes, bad padding, a wrong MAC or an inflated payload above 262,144
// bytes end the connection with a logged reason. One thread at a time; no lock.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/TarnvikDeflate.h"
#include "foundation/XString.h"
#include "net/socket/TarnvikSocket.h"
#include "net/ssh/SshCipher.h"
#include "net/ssh/SshKexRun.h"
#include "pki/asn1/TarnvikDh.h"

class LogBase;
class ProgressMonitor;
class SocketParams;
class SshChannel;
struct WordBigNum;
struct dsa_key;
struct rsa_key;

class SshTransport {
public:
    // Bounds on what the server may make the client read or inflate.
    static constexpr uint32_t kMaxPacketLength = 262144;
    static constexpr uint32_t kMaxInflatedPayload = 262144;

    // Return conditions of genRead.
    enum ReadCondition : int { kChannelData = 3, kExtendedOnly = 4, kChannelOpen = 5, kWindowAdjust = 9, kRaw = 99 };

    SshTransport();
    virtual ~SshTransport();
    SshTransport(const SshTransport&) = delete;
    SshTransport& operator=(const SshTransport&) = delete;

    // The identification text of the one server whose cipher list is cut down;
    // none is known, so the rule never applies unless a test names one (null: none).
    static const char* const kCompatibilityServerId;
    static void setCompatibilityServerIdForTesting(const char* id);
    bool isCompatibilityServer() const;

    void setIdleTimeoutMs(uint32_t ms) { idleTimeoutMs = ms; }

    // Negotiation.
    bool buildKexInit(DataBuffer& payload);
    bool sendKexInit(ProgressMonitor* monitor, LogBase& log);
    bool parseKexInit(const DataBuffer& payload, LogBase& log);

    bool sendIgnore(const DataBuffer& data, SocketParams& params, LogBase& log);
    bool sendDisconnect(SocketParams& params, LogBase& log);

    void logTranscript(const char* prefix, const char* text, const char* suffix);
    void logTranscriptInt(const char* prefix, int64_t number, const char* suffix);
    static std::string msgTypeName(uint32_t number);

    // Key exchange.
    // The range of group sizes a group-exchange request accepts around its pbits.
    static constexpr uint32_t kGexMinBits = 1024;
    static constexpr uint32_t kGexMaxBits = 8192;
    void calcGexBits(uint32_t& numBits, uint32_t& pbits) const;
    bool computeExchangeHash(uint32_t replyMsgType, uint32_t pbits, LogBase& log);
    bool deriveAllKeys(LogBase& log);
    bool deriveKey(uint32_t length, char letter, DataBuffer& out, LogBase& log);
    bool parseRsaHostKey(const DataBuffer& blob, rsa_key& key, LogBase& log);
    bool parseDssHostKey(const DataBuffer& blob, dsa_key& key, LogBase& log);
    bool verifyRsaHostKeySig(rsa_key& key, const DataBuffer& sig, const DataBuffer& hash, LogBase& log);
    bool verifyDssHostKeySig(dsa_key& key, const DataBuffer& sig, const DataBuffer& hash, LogBase& log);

    // Packets. The size output is the unencrypted packet's. While a key exchange runs,
    // from the client's KEXINIT until the server's NEWKEYS puts the new keys in force,
    // only the exchange's own messages and DISCONNECT go out: any other message is held,
    // with a size of 0, and sent in order under the new keys as soon as they are in force.
    bool sendMessageInOnePacket(const char* name, const DataBuffer& payload, uint32_t& packetSize,
                                SocketParams& params, LogBase& log);
    bool sendMessageInOnePacket(const char* name, const DataBuffer& payload, SocketParams& params, LogBase& log);
    bool readSshPacket(DataBuffer& payload, uint32_t idleTimeoutMs_1, SocketParams& params, LogBase& log);
    void activateNewKeys(LogBase& log);

    // The reader. True when it ended normally; the result is a message only when
    // satisfied is set too.
    bool genRead(int condition, uint32_t idleTimeoutMs_1, uint32_t overallTimeoutMs, SshChannel* channel, bool& eof,
                 bool& closed, DataBuffer& payload, uint32_t& msgTypeOut, bool& disconnected, SocketParams& params,
                 LogBase& log, bool& satisfied);
    bool queueMessage(const DataBuffer& payload, LogBase& log, int calledFrom);
    bool sendChannelFailure(SshChannel& channel, SocketParams& params, LogBase& log);
    bool parseDisconnect(const DataBuffer& msg, uint32_t& reasonCode, StringBuffer& description, LogBase& log);
    bool parseBanner(const DataBuffer& msg, XString& text, StringBuffer& language, LogBase& log);
    bool parseGlobalRequest(const DataBuffer& msg, StringBuffer& name, bool& wantReply, LogBase& log);
    bool parseChannelRequest(const DataBuffer& msg, uint32_t& recipient, StringBuffer& type, bool& wantReply);
    bool parseExitStatus(const DataBuffer& msg, uint32_t& recipient, StringBuffer& type, uint32_t& status);

    // Channels.
    bool openChannel(SshChannel& channel, uint32_t& replyMsgType, uint32_t& reasonCode, StringBuffer& description,
                     SocketParams& params, LogBase& log, bool& disconnected);
    bool sendChannelData(SshChannel& channel, const void* bytes, uint32_t length, uint32_t maxChunk,
                         SocketParams& params, LogBase& log);
    bool readChannelData(SshChannel& channel, uint32_t overallTimeoutMs, bool checkQueue, bool extendedOnly,
                         bool skipExtended, uint32_t idleTimeoutMs_1, DataBuffer& data, DataBuffer& extended,
                         bool& eof, bool& closed, SocketParams& params, LogBase& log, bool& disconnected, bool raw);
    bool readWindowAdjust(SshChannel& channel, bool checkQueue, bool& eof, bool& closed, SocketParams& params,
                          LogBase& log, bool& disconnected);
    bool sendWindowAdjust(SshChannel& channel, SocketParams& params, LogBase& log);
    bool sendChannelEof(uint32_t serverChannel, SocketParams& params, LogBase& log);
    bool sendChannelClose(SshChannel& channel, SocketParams& params, LogBase& log);
    bool closeChannel(SshChannel& channel, SocketParams& params, LogBase& log, bool& disconnected);
    // Whether data or extended data for the channel waits in the queue, unread.
    bool hasQueuedData(const SshChannel& channel);

    // Socket pass-through.
    void logSocketOptions(LogBase& log) { socket.logSocketOptions(log); }
    void setSoSndBuf(uint32_t size, LogBase& log) { socket.setSoSndBuf(size, log); }
    void setSoRcvBuf(uint32_t size, LogBase& log) { socket.setSoRcvBuf(size, log); }
    void setTcpNoDelay(bool on, LogBase& log) { socket.setTcpNoDelay(on, log); }
    bool isConnected(LogBase& log) { return socket.isConnected(log); }
    bool isInvalid() const { return socket.isInvalid(); }
    bool waitForData(uint32_t timeoutMs, SocketParams& params, LogBase& log) {
        return socket.waitReadable(timeoutMs, params, log);
    }
    TarnvikSocket& getSocket() { return socket; }

    // The server's host key, as `ssh-keygen -l` prints it ("SHA256:" and the unpadded
    // Base64 of the SHA-256 of the key blob), set by every key exchange. When the caller
    // names the fingerprint it expects, or a known_hosts file, a key exchange that brings
    // another key ends the connection (DISCONNECT reason 9) and leaves hostKeyMismatch
    // set; with neither, any key whose signature holds is accepted.
    StringBuffer expectedHostKeyFingerprint;
    StringBuffer hostKeySha256Fingerprint;
    bool hostKeyMismatch = false;
    static void sha256Fingerprint(const DataBuffer& hostKeyBlob, StringBuffer& out);
    // The keys the file lists for host and port become the expected ones; a file with no
    // entry for them leaves no key acceptable. False when the file cannot be read.
    bool expectHostKeysFromKnownHosts(const char* path, const char* host, uint32_t port, LogBase& log);

    StringBuffer transcript;
    bool keepTranscript = false;
    StringBuffer transcript2;
    bool keepTranscript2 = false;
    bool preferRsaHostKey = true;
    bool serverStartedRekey = false;
    int32_t numPacketsReceived = 0;
    int32_t numPacketsSent = 0;
    ExtPtrArray msgQueue;
    TarnvikSocket socket;
    bool beginCompressOut = false;
    bool beginDecompressIn = false;
    TarnvikDeflate compressorOut;
    TarnvikDeflate decompressorIn;
    uint32_t rekeySavedIdleTimeoutMs = 0;
    uint32_t rekeySavedIdleTimeoutMs_1 = 0;
    bool expectingGexGroup = false;
    uint32_t outgoingSeqNum = 0;
    uint32_t incomingSeqNum = 0;
    bool hmacBugServer = false;
    bool enableCompression = false;
    bool enableCtrCiphers = false;
    uint32_t idleTimeoutMs = 0;
    XString authBanner;
    XString ForceCipher;
    DataBuffer kexCookie;
    StringBuffer serverVersion;
    StringBuffer clientVersion;
    DataBuffer clientKexInit;
    DataBuffer serverKexInit;
    DataBuffer hostKeyBlob;
    DataBuffer exchangeHashSig;
    WordBigNum* dhF = nullptr;
    StringBuffer hostKeyFingerprint;
    uint32_t inBlockSize = 8;
    DataBuffer exchangeHash;
    DataBuffer sessionId;
    uint32_t inCompression = 0;
    uint32_t outCompression = 0;
    bool delayedCompression = false;
    uint32_t inMac = 0;
    uint32_t outMac = 0;
    uint32_t m_keyAlg = 0;
    uint32_t hostKeyAlg = 0;
    uint32_t inCipher = 0;
    uint32_t outCipher = 0;
    uint32_t nextInCipher = 0;
    uint32_t nextOutCipher = 0;
    uint32_t nextInMac = 0;
    uint32_t nextOutMac = 0;
    uint32_t nextInCompression = 0;
    uint32_t nextOutCompression = 0;
    SshCipher cryptOut;
    SshCipher cryptIn;
    DataBuffer ivClientToServer;
    DataBuffer ivServerToClient;
    DataBuffer encKeyClientToServer;
    DataBuffer encKeyServerToClient;
    DataBuffer macKeyClientToServer;
    DataBuffer macKeyServerToClient;
    TarnvikDh dh;
    bool firstOutBlock = false;
    bool firstInBlock = false;
    uint32_t disconnectReasonCode = 0;
    StringBuffer disconnectReason;

private:
    bool negotiateCipher(ExtPtrArray& serverList, uint32_t& chosen, const char* failure, LogBase& log);
    bool checkHostKey(LogBase& log);
    bool isExpectedHostKey(LogBase& log);
    bool m_knownHostsGiven = false;
    std::vector<std::string> m_knownHostFingerprints;
    bool sendDisconnectWith(uint32_t reasonCode, const char* description, SocketParams& params, LogBase& log);
    // The server-started key exchange in progress, and what waits for its new keys.
    struct HeldMessage {
        std::string name;
        std::unique_ptr<DataBuffer> payload;
    };
    SshKexRun m_kexRun;
    std::vector<HeldMessage> m_heldDuringKex;
    bool holdDuringKex(const char* name, const DataBuffer& payload, LogBase& log);
    bool sendHeldMessages(SocketParams& params, LogBase& log);
    bool failKeyExchange(SocketParams& params, LogBase& log);
    // Key exchange steps run inside genRead.
    bool kexStart(SshKexRun& run, const DataBuffer& payload, SocketParams& params, LogBase& log);
    bool kexGroup(SshKexRun& run, const DataBuffer& payload, SocketParams& params, LogBase& log);
    bool kexSendE(SshKexRun& run, SocketParams& params, LogBase& log);
    bool kexReply(SshKexRun& run, const DataBuffer& payload, SocketParams& params, LogBase& log);
    bool handleChannelRequest(const DataBuffer& payload, SshChannel* channel, SocketParams& params, LogBase& log,
                              bool& endRead);
    bool inflatePayload(const DataBuffer& compressed, DataBuffer& out, LogBase& log);
    void failStream(SocketParams& params, LogBase& log);
    bool takeQueued(SshChannel& channel, bool extendedOnly, bool skipExtended, DataBuffer& data,
                    DataBuffer& extended, bool& eof, bool& closed, bool& took, SocketParams& params, LogBase& log);
    bool accountWindow(SshChannel& channel, uint32_t consumed, SocketParams& params, LogBase& log);
};
