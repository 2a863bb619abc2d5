// The binary packet protocol: padding, encryption, MAC and compression of one message
// each way, and the switch to new keys at NEWKEYS.
#include <string.h>

#include "crypto/TarnvikRand.h"
#include "crypto/hash/HashAlgorithms.h"
#include "crypto/pubkey/ConstantTime.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/SocketParams.h"
#include "net/ssh/SshTransport.h"

using namespace ssh_alg;

namespace {

// Frames outgoing messages as SSH binary packets and reads and checks incoming ones, using the
// cipher, MAC and compression state that activateNewKeys installs from the negotiated choices.
// sendMessageInOnePacket compresses, pads, MACs sequence number plus packet, encrypts and sends;
// during a key exchange it passes messages that may not go yet to holdDuringKex, and
// sendHeldMessages resends them later. readSshPacket decrypts the first block to learn the length,
// reads the rest and the MAC, verifies them and inflates the payload. Framing, read and MAC errors
// close the socket through failStream.
void storeBe32(uint32_t v, unsigned char* p) {
    p[0] = static_cast<unsigned char>(v >> 24), p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8), p[3] = static_cast<unsigned char>(v);
}

uint32_t loadBe32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The progress monitor counts application bytes, not SSH framing.
class CountingSuspended {
public:
    // Saves the monitor's current flag and turns counting off; without a monitor it does nothing.
    explicit CountingSuspended(SocketParams& params) : m_monitor(params.progressMonitor) {
        if (m_monitor) {
            m_was = m_monitor->countingSuspended();
            m_monitor->setCountingSuspended(true);
        }
    }
    // Restores the saved flag rather than clearing it, so a nested suspension leaves an outer one
    // in force.
    ~CountingSuspended() {
        if (m_monitor) m_monitor->setCountingSuspended(m_was);
    }

private:
    ProgressMonitor* m_monitor;
    bool m_was = false;
};

}  // namespace

// For callers that don't need the framed packet size.
bool SshTransport::sendMessageInOnePacket(const char* name, const DataBuffer& payload, SocketParams& params,
                                          LogBase& log) {
    uint32_t packetSize = 0;
    return sendMessageInOnePacket(name, payload, packetSize, params, log);
}

// Sends one payload as one packet and reports its framed length, without the MAC, in packetSize;
// packetSize stays 0 when the message is held or fails before framing.
bool SshTransport::sendMessageInOnePacket(const char* name, const DataBuffer& payload, uint32_t& packetSize,
                                          SocketParams& params, LogBase& log) {
    LogContextExitor context(log, "sendMessageInOnePacket", log.verboseSsh);
    packetSize = 0;
    // The first payload byte is the message type; an empty payload counts as type 0.
    const uint32_t type = payload.getSize() ? payload.getData()[0] : 0;
    // Until the client's NEWKEYS the server takes only the exchange from it; from then
    // until the server's NEWKEYS the old keys are still the ones set here.
    if (m_kexRun.waitingForRekey && type != 1 && (type < 20 || type > 49)) return holdDuringKex(name, payload, log);
    logTranscript("TRAN> ", name, "\r\n");
    ++numPacketsSent;

    const DataBuffer* body = &payload;
    DataBuffer compressed;
    // One zlib stream spans all outgoing packets; beginCompressOut, set by activateNewKeys, starts
    // a new stream on the first packet after it.
    if (outCompression != kCompressNone) {
        if (beginCompressOut) {
            if (!compressorOut.setWorkBufferSize(0x10000) || !compressorOut.beginCompress(compressed, log)) {
                log.logError("Failed to begin zlib compression.");
                return false;
            }
            beginCompressOut = false;
        }
        if (!compressorOut.moreCompress(payload, compressed, log, nullptr)) {
            log.logError("Failed to compress SSH payload.");
            return false;
        }
        body = &compressed;
    }

    const uint32_t bs = paddingBlockSize(outCipher);
    const uint32_t length = body->getSize() + 5;
    // Padding makes the packet, including its 4-byte length field, a multiple of the block size,
    // with at least 4 padding bytes and at least 16 bytes in all. With a block size of 16 and a
    // 30-byte body: length 35, padding 16 - 3 = 13, packetSize 48. With a block size of 4 and a
    // 1-byte body, padding goes 2, then 6, then 10, reaching 16.
    uint32_t padding = bs - length % bs;
    if (padding < 4) padding += bs;
    if (length + padding < 16) padding += bs;
    packetSize = length + padding;
    const uint32_t macLength = cryptOut.macLength();

    // Sequence number, packet, then room for the MAC: the MAC covers the first two.
    DataBuffer wire;
    // One buffer holds the sequence number, the packet and the MAC, so the MAC input and the bytes
    // sent are contiguous.
    if (!wire.ensureBuffer(4 + packetSize + macLength + 1)) {
        log.logError("Memory allocation failed.");
        return false;
    }
    // The length field is packetSize - 4 because it does not count itself; the 48-byte example
    // stores 44.
    unsigned char header[9];
    storeBe32(outgoingSeqNum, header);
    storeBe32(packetSize - 4, header + 4);
    header[8] = static_cast<unsigned char>(padding);
    wire.append(header, 9);
    wire.appendBuffer(*body);
    if (!TarnvikRand::randomBytes(static_cast<int32_t>(padding), wire)) {
        log.logError("Failed to generate random padding.");
        return false;
    }
    // The MAC covers the sequence number and the plaintext packet, so it is computed before
    // encryption.
    if (macLength) {
        unsigned char mac[kMaxDigestLength];
        cryptOut.computeMac(wire.getData(), wire.getSize(), mac);
        wire.append(mac, macLength);
    }
    // Only the packet is encrypted; the sequence number in front is never sent and the MAC after
    // it stays in clear.
    if (outCipher != kCipherNone) {
        cryptOut.crypt(wire.getData() + 4, packetSize);
        firstOutBlock = false;
    }

    bool sent;
    {
        CountingSuspended suspended(params);
        // Sending starts 4 bytes in, past the sequence number.
        sent = socket.sendBytes(wire.getData() + 4, packetSize + macLength, 4096, idleTimeoutMs, params, log);
    }
    // The sequence number advances whether or not the send succeeded.
    ++outgoingSeqNum;
    if (!sent) {
        logTranscript("TRAN* ", "Failed to send.", "\r\n");
        return false;
    }
    return true;
}

// Keeps its own copy of the payload under its name for sendHeldMessages, and answers true so the
// caller carries on as if it had been sent.
bool SshTransport::holdDuringKex(const char* name, const DataBuffer& payload, LogBase& log) {
    logTranscript("TRAN* Held until the new keys: ", name, "\r\n");
    HeldMessage held{name, std::unique_ptr<DataBuffer>(DataBuffer::createNewObject())};
    if (!held.payload || !held.payload->appendBuffer(payload)) {
        log.logError("Failed to hold an SSH message during key exchange.");
        return false;
    }
    m_heldDuringKex.push_back(std::move(held));
    return true;
}

// Swapping first leaves m_heldDuringKex empty while the messages are resent; if one send fails,
// the rest are not sent and are freed with the local vector.
bool SshTransport::sendHeldMessages(SocketParams& params, LogBase& log) {
    std::vector<HeldMessage> held;
    held.swap(m_heldDuringKex);
    for (const HeldMessage& message : held)
        if (!sendMessageInOnePacket(message.name.c_str(), *message.payload, params, log)) return false;
    return true;
}

// The byte stream is out of step or hostile: nothing more is read from it.
void SshTransport::failStream(SocketParams& params, LogBase&) {
    // connectionClosed lets every caller holding these params see that the connection is gone.
    socket.closeSocketNow();
    params.connectionClosed = true;
}

// The first block waits up to idleTimeoutMs_1, or idleTimeoutMs when that is 0; the rest and the
// MAC wait up to idleTimeoutMs but never less than 5000 ms. A timeout before any byte arrives
// returns false and leaves the connection open.
bool SshTransport::readSshPacket(DataBuffer& payload, uint32_t idleTimeoutMs_1, SocketParams& params, LogBase& log) {
    ++numPacketsReceived;
    payload.clear();
    const uint32_t firstTimeoutMs = idleTimeoutMs_1 ? idleTimeoutMs_1 : idleTimeoutMs;
    const uint32_t restTimeoutMs = idleTimeoutMs < 5000 ? 5000 : idleTimeoutMs;
    CountingSuspended suspended(params);

    // Sequence number first, so the MAC runs over one contiguous buffer.
    const uint32_t blockLength = inBlockSize < 4 ? 4 : inBlockSize;
    DataBuffer packet;
    packet.setSecure(true);
    if (!packet.ensureBuffer(4 + 16 + 64)) return false;
    unsigned char seq[4];
    storeBe32(incomingSeqNum, seq);
    packet.append(seq, 4);
    unsigned char block[16];
    uint32_t received = 0;
    bool ok = socket.receiveNBytes(block, blockLength, firstTimeoutMs, params, received, log);
    // A partial first block that stopped only on a short timeout (under 5000 ms) gets one more
    // read of the same length of time before the packet is given up.
    if (!ok && received > 0 && received < blockLength && params.isTimedOutOnly() && firstTimeoutMs < 5000) {
        uint32_t more = 0;
        ok = socket.receiveNBytes(block + received, blockLength - received, firstTimeoutMs, params, more, log);
        received += more;
    }
    // Once some bytes have been taken from the socket the stream is out of step, so it is closed;
    // with none taken, it stays usable.
    if (!ok || received < blockLength) {
        if (received > 0) {
            log.logError("Closing SSH connection because incomplete packet received.");
            failStream(params, log);
        }
        params.logSocketResults("sshRawPacket", log);
        return false;
    }
    // Decrypting the first block reveals the length field; the rest is decrypted later with the
    // same cipher state, which continues from this block.
    if (inCipher != kCipherNone) {
        cryptIn.crypt(block, blockLength);
        firstInBlock = false;
    }
    if (log.verboseSsh) {
        StringBuffer hex;
        DataBuffer::bytesToHex(block, blockLength, hex);
        logTranscript("TRAN* Packet start: ", hex.getString(), "\r\n");
    }
    const uint32_t packetLength = loadBe32(block);
    if (log.verboseSsh) {
        log.logDataUint32("packetLen", packetLength);
        logTranscriptInt("TRAN* packetLen: ", packetLength, "\r\n");
    }
    // Lengths above kMaxPacketLength or below 12 are refused before any memory is reserved for
    // them.
    if (packetLength > kMaxPacketLength) {
        log.logError("SSH packet length exceeds the maximum.");
        log.logDataUint32("packetLen", packetLength);
        failStream(params, log);
        return false;
    }
    if (packetLength < 12) {
        log.logError("Packet smaller than minimum size.");
        log.logDataUint32("packetLen", packetLength);
        logTranscript("TRAN* ", "ERROR: Packet smaller than minimum size.", "\r\n");
        failStream(params, log);
        return false;
    }
    // The whole packet, length field included, must be a multiple of the block length, or of 8
    // when blocks are smaller. With 16-byte blocks a length of 44 passes (48 % 16 = 0) and 40
    // fails.
    const uint32_t alignment = blockLength > 8 ? blockLength : 8;
    if ((packetLength + 4) % alignment != 0) {
        log.logError("SSH packet length is not a multiple of the cipher block size.");
        log.logDataUint32("packetLen", packetLength);
        failStream(params, log);
        return false;
    }
    const uint32_t macLength = cryptIn.macLength();
    // Reserves room for sequence number, length field, packet and MAC, so the rest can be read
    // straight into the buffer past its current size.
    if (!packet.ensureBuffer(4 + 4 + packetLength + macLength)) {
        log.logError("Memory allocation failed.");
        return false;
    }
    packet.append(block, blockLength);
    explicit_bzero(block, sizeof block);

    // What follows the first block: for a length of 44 and 16-byte blocks, 44 + 4 - 16 = 32 bytes.
    const uint32_t rest = packetLength + 4 - blockLength;
    if (rest) {
        unsigned char* at = packet.getData() + packet.getSize();
        received = 0;
        if (!socket.receiveNBytes(at, rest, restTimeoutMs, params, received, log) || received != rest) {
            params.logSocketResults("readSshPacket", log);
            failStream(params, log);
            log.logDataUint32("nRemaining", rest - received);
            log.logError("Failed to read more data on SSH connection.");
            return false;
        }
        if (inCipher != kCipherNone) cryptIn.crypt(at, rest);
        // The bytes were written past the buffer's size, so the size is raised afterwards to take
        // them in.
        packet.setSize(packet.getSize() + rest);
    }
    if (macLength) {
        unsigned char mac[kMaxDigestLength];
        unsigned char expected[kMaxDigestLength];
        received = 0;
        if (!socket.receiveNBytes(mac, macLength, restTimeoutMs, params, received, log) || received != macLength) {
            params.logSocketResults("readSshMac", log);
            logTranscript("TRAN* ", "Failed to read MAC", "\r\n");
            failStream(params, log);
            log.logError("Failed to read MAC");
            return false;
        }
        // The expected MAC covers sequence number and decrypted packet, and is compared in
        // constant time.
        cryptIn.computeMac(packet.getData(), packet.getSize(), expected);
        if (ctBytesEqual(mac, expected, macLength) == 0) {
            log.logError("SSH packet MAC verification failed.");
            logTranscript("TRAN* ", "MAC mismatch", "\r\n");
            failStream(params, log);
            return false;
        }
    }
    // Advanced only once the MAC has checked.
    ++incomingSeqNum;

    // Offset 8 skips the sequence number and the length field to reach the padding-length byte.
    const unsigned char* p = packet.getData() + 8;
    const uint32_t paddingLength = p[0];
    if (paddingLength < 4) {
        log.logError("SSH packet padding is shorter than 4 bytes.");
        failStream(params, log);
        return false;
    }
    // Padding plus its length byte larger than the packet is refused; when it is exactly the
    // packet length the payload is empty and true is returned. Length 44 with 13 padding bytes
    // gives 44 - 13 - 1 = 30 payload bytes.
    if (paddingLength + 1 > packetLength) {
        log.logError("Payload is empty");
        failStream(params, log);
        return false;
    }
    const uint32_t payloadLength = packetLength - paddingLength - 1;
    if (payloadLength == 0) return true;
    if (inCompression == kCompressNone) return payload.append(p + 1, payloadLength);
    DataBuffer compressed;
    compressed.borrowData(p + 1, payloadLength);
    // An inflate failure closes the stream just as a framing error does.
    if (!inflatePayload(compressed, payload, log)) {
        failStream(params, log);
        return false;
    }
    return true;
}

// One zlib stream spans all incoming packets: the first packet after activateNewKeys starts it
// with beginDecompress, and later ones continue it. The inflate limit is set again before each
// packet.
bool SshTransport::inflatePayload(const DataBuffer& compressed, DataBuffer& out, LogBase& log) {
    decompressorIn.setInflateLimit(kMaxInflatedPayload);
    if (beginDecompressIn) {
        if (!decompressorIn.beginDecompress(true, compressed, out, log, nullptr)) {
            log.logError("Failed to begin zlib decompression.");
            return false;
        }
        beginDecompressIn = false;
        return true;
    }
    if (!decompressorIn.moreDecompress(compressed, out, log, nullptr)) {
        log.logError("Failed to continue zlib decompression.");
        return false;
    }
    return true;
}

// Installs both directions' choices that parseKexInit left in the next* fields, with the key and
// IV fields, and resets compression and first-block state; genRead calls it when NEWKEYS arrives.
void SshTransport::activateNewKeys(LogBase& log) {
    inCipher = nextInCipher;
    outCipher = nextOutCipher;
    inMac = nextInMac;
    outMac = nextOutMac;
    inCompression = nextInCompression;
    outCompression = nextOutCompression;
    if (delayedCompression && !serverStartedRekey) {
        log.logInfo("Delay compression until after USERAUTH_SUCCESS");
        inCompression = outCompression = kCompressNone;
    }
    // Each direction that now compresses starts a fresh zlib stream on its next packet.
    if (outCompression != kCompressNone) {
        log.logInfo("Outgoing compression is now zlib.");
        beginCompressOut = true;
    } else {
        log.logInfo("No outgoing compression.");
    }
    if (inCompression != kCompressNone) {
        log.logInfo("Incoming compression is now zlib.");
        beginDecompressIn = true;
    } else {
        log.logInfo("No incoming compression.");
    }

    static const char* const kOutgoingInfo[] = {
        "Outgoing encryption is now NONE",        "Outgoing encryption is now AES 256 CBC",
        "Outgoing encryption is now AES 128 CBC", "Outgoing encryption is now Twofish 256",
        "Outgoing encryption is now Twofish 128", "Outgoing encryption is now Blowfish 128",
        "Outgoing encryption is now 3DES",        "Outgoing encryption is now arcfour128",
        "Outgoing encryption is now arcfour256",  "Outgoing encryption is now AES 256 CTR",
        "Outgoing encryption is now AES 128 CTR"};
    // The table is indexed by outCipher, so only values up to kAes128Ctr are logged.
    if (outCipher <= kAes128Ctr) log.logInfo(kOutgoingInfo[outCipher]);
    cryptOut.setup(outCipher, encKeyClientToServer, ivClientToServer, true, log);

    // Some servers key hmac-sha1 with 16 bytes.
    auto macKey = [&](uint32_t mac, const DataBuffer& full, DataBuffer& key) {
        key.setSecure(true);
        key.append(full.getData(), full.getSize());
        // With hmacBugServer and hmac-sha1, a key of at least 4 bytes is shortened by 4, for
        // example from 20 bytes to 16.
        if (mac == kHmacSha1 && hmacBugServer && key.getSize() >= 4) {
            key.shorten(4);
            log.logInfo("Shortened HMAC key by 4 bytes for buggy server.");
            log.logDataUint32("HMAC_keylen", key.getSize());
        }
    };
    DataBuffer outKey;
    // With no MAC, an empty key is passed to setMac.
    if (outMac == kMacNone) {
        log.logError("No outgoing MAC???");
    } else {
        macKey(outMac, macKeyClientToServer, outKey);
        log.logData("outgoingMac", macLogName(outMac));
    }
    cryptOut.setMac(outMac, outKey);

    cryptIn.setup(inCipher, encKeyServerToClient, ivServerToClient, false, log);
    // readSshPacket sizes its first read from this; a cipher that reports 0 is treated as 4, just
    // the length field.
    inBlockSize = cryptIn.blockSize();
    if (inBlockSize == 0) {
        log.logInfo("Encryption algorithm block size was 0?");
        inBlockSize = 4;
    }
    DataBuffer inKey;
    if (inMac == kMacNone) log.logInfo("No incoming MAC???");
    else macKey(inMac, macKeyServerToClient, inKey);
    cryptIn.setMac(inMac, inKey);
    firstOutBlock = firstInBlock = true;
}
