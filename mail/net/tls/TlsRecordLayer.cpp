// The engine object and its record layer: reading one record (an SSL 2.0 ClientHello
// included), removing and adding protection, and sending records.
#include <string.h>

#include <new>

#include "crypto/TarnvikRand.h"
#include "crypto/pubkey/ConstantTime.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/SocketParams.h"
#include "foundation/StringBuffer.h"
#include "net/tls/TlsEndpoint.h"
#include "net/tls/TlsProtocol.h"
#include "net/tls/TlsSecurityParams.h"
#include "net/tls/TlsUnlock.h"

namespace {

// Largest plaintext a record may carry, 2^14 bytes. Both send loops cut data into pieces of at
// most this size, and readTlsRecord checks each plaintext against it.
constexpr uint32_t kMaxFragment = 16384;
// readTlsRecord accepts up to 18432 bytes on the wire only once the read params protect records.
constexpr uint32_t kMaxProtectedFragment = kMaxFragment + 2048;   // room for MAC, padding and IV
// Alert codes for sendFatalAlert: 20 for any MAC, padding or decryption failure, 22 for an
// oversized record, 10 for a malformed SSL 2.0 ClientHello.
constexpr uint8_t kBadRecordMac = 20;
constexpr uint8_t kRecordOverflow = 22;
constexpr uint8_t kUnexpectedMessage = 10;

// Names the four versions with major 3 and minor 0 to 3. Anything else is formatted into the
// caller's scratch, so major 3 with minor 4 gives "v3.4", and the returned pointer lives only as
// long as scratch.
const char* versionName(uint32_t major, int32_t minor, char* scratch, size_t size) {
    if (major == 3 && minor >= 0 && minor <= 3) {
        static const char* const kNames[] = {"SSL 3.0", "TLS 1.0", "TLS 1.1", "TLS 1.2"};
        return kNames[minor];
    }
    snprintf(scratch, size, "v%u.%d", major, minor);
    return scratch;
}

// An unknown type is formatted into scratch, so type 24 comes back as "ct=24".
const char* contentTypeName(uint32_t type, char* scratch, size_t size) {
    switch (type) {
    case 20: return "ChangeCipherSpec";
    case 21: return "Alert";
    case 22: return "Handshake";
    case 23: return "Application";
    default: snprintf(scratch, size, "ct=%u", type); return scratch;
    }
}

// Writes the value big-endian, lowest byte last. Sequence number 258 becomes 00 00 00 00 00 00 01
// 02.
void storeBe64(uint64_t value, uint8_t* out) {
    for (int i = 7; i >= 0; --i, value >>= 8) out[i] = static_cast<uint8_t>(value);
}

}  // namespace

// readTlsRecord calls this first, so nothing from a previous record survives a failed read.
void TlsRawRecord::clear() {
    m_contentType = 0;
    m_major = 0;
    m_minor = 0;
    m_decrypted = false;
    m_explicitIvLen = 0;
    m_fragment.clear();
    m_fromSsl2Hello = false;
}

const uint8_t* TlsRawRecord::payload() const {
    const bool skipIv = m_decrypted && m_major == 3 && m_minor > 1 && m_explicitIvLen != 0;
    return m_fragment.getData() + (skipIv ? m_explicitIvLen : 0);
}

uint32_t TlsRawRecord::payloadLength() const {
    const bool skipIv = m_decrypted && m_major == 3 && m_minor > 1 && m_explicitIvLen != 0;
    if (!skipIv) return m_fragment.getSize();
    // A fragment no longer than the IV gives 0 rather than an unsigned wrap.
    return m_fragment.getSize() > m_explicitIvLen ? m_fragment.getSize() - m_explicitIvLen : 0;
}

// All four params objects start protecting nothing, so the first records pass in the clear. The
// MD5 and SHA-1 transcript hashes start here with ids 5 and 1. serverHandshake2 restarts all
// three, SHA-256 included.
TlsProtocol::TlsProtocol() {
    m_pendingReadParams = TlsSecurityParams::createNew();
    m_pendingWriteParams = TlsSecurityParams::createNew();
    m_readParams = TlsSecurityParams::createNew();
    m_writeParams = TlsSecurityParams::createNew();
    m_handshakeQueue.ownsItems = true;
    m_clientCertChain.ownsItems = true;
    m_preMasterSecret.setSecure(true);
    m_masterSecret.setSecure(true);
    m_handshakeMd5.start(5);
    m_handshakeSha1.start(1);
}

TlsProtocol::~TlsProtocol() { reset(false, true); }

void TlsProtocol::checkParamsValidity() const {
    for (const TlsSecurityParams* params : {m_pendingReadParams, m_pendingWriteParams, m_readParams, m_writeParams})
        if (params != nullptr) params->checkValidity();
}

// Under the lock, returns the engine to its pre-handshake state. recreate chooses between fresh
// unprotected params and null pointers, which is the destructor's case. resetCaNames chooses
// whether the CertificateRequest CA list survives. Markers are checked before anything is deleted.
void TlsProtocol::reset(bool recreate, bool resetCaNames) {
    CritSecExitor lock(this);
    checkParamsValidity();
    deleteHandshakeMessages();
    deleteServerState();
    if (resetCaNames) m_acceptableCaDns.clear();
    m_preMasterSecret.secureClear();
    m_masterSecret.secureClear();
    for (TlsSecurityParams** params : {&m_pendingReadParams, &m_pendingWriteParams, &m_readParams, &m_writeParams}) {
        delete *params;
        *params = recreate ? TlsSecurityParams::createNew() : nullptr;
    }
    clearQueue();
    m_clientCertChain.removeAllObjects();
    m_sessionReused = false;
    m_closeNotifyReceived = false;
    m_ccsReceived = false;
    m_handshakeComplete = false;
    m_readProtected = false;
    m_secureRenegotiation = false;
    m_lastClientVerifyData.secureClear();
    m_lastServerVerifyData.secureClear();
    m_ccsValue = 0;
    m_lastAlertLevel = 0;
    m_lastAlertDescrip = 0;
    m_appDataTarget = nullptr;
    m_partialHandshake.clear();
}

// Takes ownership of params and frees the old object. The read sequence restarts at 0 because the
// MAC sequence counts from the change of keys. installWriteParams does the same for the write
// side.
void TlsProtocol::installReadParams(TlsSecurityParams* params) {
    delete m_readParams;
    m_readParams = params;
    m_readSeq = 0;
}

void TlsProtocol::installWriteParams(TlsSecurityParams* params) {
    delete m_writeParams;
    m_writeParams = params;
    m_writeSeq = 0;
}

// Every handshake byte feeds all three digests, because which one a Finished or CertificateVerify
// needs is known only later. Null or empty input is ignored.
void TlsProtocol::updateHandshakeHashes(const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr || length == 0) return;
    m_handshakeSha1.update(bytes, length);
    m_handshakeSha256.update(bytes, length);
    m_handshakeMd5.update(bytes, length);
}

// Reads the 5-byte header, hands an SSL 2.0 hello to its own reader, checks the version and the
// announced length, reads the body, removes protection and rechecks the size. Only a record that
// passes all of this advances m_readSeq. Each socket read sits in a TlsUnlock scope that ends
// before the engine's state is touched again.
bool TlsProtocol::readTlsRecord(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params, LogBase& log,
                                TlsRawRecord& record) {
    record.clear();
    DataBuffer header;
    uint32_t numRead = 0;
    bool ok;
    {
        TlsUnlock unlock(*this);
        ok = endpoint.readN(5, header, maxWaitMs, params, log, numRead);
    }
    if (!ok || header.getSize() < 5) {
        log.logError("Failed to read beginning of SSL/TLS record.");
        return false;
    }
    const uint8_t* h = header.getData();
    // In SSL 2.0 the top bit of the first byte belongs to a two-byte length, and the third byte is
    // the message type, 1 for CLIENT-HELLO. For example, 80 2E 01 03 01 is such a hello.
    if ((h[0] & 0x80) != 0 && h[2] == 1) return readSsl2ClientHello(endpoint, maxWaitMs, params, log, h, record);
    record.m_contentType = h[0];
    record.m_major = h[1];
    record.m_minor = h[2];
    // A peer that speaks no TLS at all (a plain-text greeting) is told apart at once,
    // rather than after waiting for a body its "length" promised.
    if (record.m_major != 3) {
        log.logError("Not an SSL/TLS record.");
        log.logDataUint32("recordMajorVersion", record.m_major);
        return false;
    }
    // Big-endian length from header bytes 3 and 4, so 40 00 gives 16384.
    const uint32_t length = (uint32_t(h[3]) << 8) | h[4];
    if (log.verboseTls && record.m_contentType != 23) {
        char a[16], b[16];
        StringBuffer line;
        line.append(versionName(record.m_major, record.m_minor, a, sizeof a));
        line.append(", ");
        line.append(contentTypeName(record.m_contentType, b, sizeof b));
        line.append(", sz=");
        line.appendInt(static_cast<int32_t>(length));
        log.logInfo(line.getString());
    }
    // A length past what the protocol allows is refused before any of it is awaited:
    // no peer may hold the connection open on a body that can never be valid.
    const bool readProtected = m_readParams->m_bulkCipherOn || m_readParams->m_macAlg != 0;
    if (length > (readProtected ? kMaxProtectedFragment : kMaxFragment)) {
        log.logError("TLS record too long.");
        log.logDataUint32("msgLen", length);
        sendFatalAlert(kRecordOverflow, endpoint, log);
        return false;
    }
    {
        TlsUnlock unlock(*this);
        // An empty body needs no read. It still passes through unprotectRecord, which refuses it
        // when a block cipher is on.
        ok = length == 0 || endpoint.readN(length, record.m_fragment, maxWaitMs, params, log, numRead);
    }
    if (!ok || record.m_fragment.getSize() != length) {
        log.logError("Failed to read TLS record (2)");
        log.logDataUint32("tlsRec_msg", record.m_fragment.getSize());
        log.logDataUint32("msgLen", length);
        return false;
    }
    if (!unprotectRecord(endpoint, record, log)) return false;
    // The wire limit lets up to 18432 bytes through, so what is left after removing the IV, MAC
    // and padding is held to 16384 again.
    if (record.payloadLength() > kMaxFragment) {
        log.logError("TLS record too long.");
        log.logDataUint32("plainLen", record.payloadLength());
        sendFatalAlert(kRecordOverflow, endpoint, log);
        return false;
    }
    ++m_readSeq;
    return true;
}

// The two-byte SSL 2.0 header holds a 15-bit length n, so header bytes 2 to 4 are already the
// message's type, major and minor, and only n - 3 bytes remain. For example, 80 2E 01 03 01 gives
// n = 46, version 3.1 and 43 bytes still to read. The raw message goes to m_handshakeData for the
// transcript.
bool TlsProtocol::readSsl2ClientHello(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params, LogBase& log,
                                      const uint8_t header[5], TlsRawRecord& record) {
    if (log.verboseTls) log.logInfo("Received SSL 2.0 ClientHello.");
    const uint32_t n = (uint32_t(header[0] & 0x7F) << 8) | header[1];
    DataBuffer message;
    message.append(header + 2, 3);
    uint32_t numRead = 0;
    // Fewer than 3 bytes cannot hold what was already taken from the header.
    bool ok = n >= 3;
    if (ok && n > 3) {
        TlsUnlock unlock(*this);
        ok = endpoint.readN(n - 3, message, maxWaitMs, params, log, numRead);
    }
    if (!ok || message.getSize() != n) {
        log.logError("Failed to read TLS record (1)");
        return false;
    }
    record.m_fromSsl2Hello = true;
    m_handshakeData.appendBuffer(message);
    record.m_contentType = 22;
    record.m_major = message.byteAt(1);
    record.m_minor = message.byteAt(2);
    const uint8_t* m = message.getData();
    // Nine bytes is the fixed part: the type, two version bytes and three two-byte lengths.
    if (n < 9) {
        log.logError("Invalid cipher list length");
        sendFatalAlert(kUnexpectedMessage, endpoint, log);
        return false;
    }
    const uint32_t kindsLength = (uint32_t(m[3]) << 8) | m[4];
    const uint32_t sessionIdLength = (uint32_t(m[5]) << 8) | m[6];
    const uint32_t challengeLength = (uint32_t(m[7]) << 8) | m[8];
    const char* error = nullptr;
    // Cipher kinds take three bytes each, from 1 to 64 kinds. The session ID may be up to 32 bytes
    // and the challenge 8 to 32. All three must fit after the fixed nine: with 9, 0 and 16, n must
    // be at least 34.
    if (kindsLength < 3 || kindsLength > 192 || kindsLength % 3 != 0) error = "Invalid cipher list length";
    else if (sessionIdLength > 32) error = "Invalid session ID length";
    else if (challengeLength < 8 || challengeLength > 32) error = "Invalid challenge length";
    else if (9 + kindsLength + sessionIdLength + challengeLength > n) error = "SSL 2.0 ClientHello lengths overrun the message";
    if (error != nullptr) {
        log.logError(error);
        sendFatalAlert(kUnexpectedMessage, endpoint, log);
        return false;
    }
    TlsClientHello hello;
    hello.m_majorVersion = record.m_major;
    hello.m_minorVersion = static_cast<uint32_t>(record.m_minor);
    // Only a kind of the form 00 00 xx with xx in this list becomes a TLS suite, so the hello may
    // offer no suite at all, and buildServerHello then refuses it.
    static const uint8_t kKnown[] = {4, 5, 10, 47, 53};
    const uint8_t* kind = m + 9;   // three-byte cipher kinds; 00 00 xx is a TLS suite
    for (uint32_t i = 0; i < kindsLength; i += 3, kind += 3) {
        if (kind[0] != 0 || kind[1] != 0) continue;
        for (uint8_t known : kKnown)
            if (kind[2] == known) {
                const uint8_t id[2] = {0, known};
                hello.m_cipherSuites.append(id, 2);
            }
    }
    hello.m_sessionId.append(m + 9 + kindsLength, sessionIdLength);
    // The challenge is right-aligned in the 32-byte random. A 16-byte challenge gets 16 zero bytes
    // in front.
    hello.m_random.appendCharN(0, 32 - challengeLength);
    hello.m_random.append(m + 9 + kindsLength + sessionIdLength, challengeLength);
    hello.m_compressionMethods.appendChar(0);
    DataBuffer noRenegotiation;
    // The record then carries the TLS form of the hello with empty renegotiation data, so the
    // handshake reads it like any ClientHello.
    return TlsMessages::buildClientHello(hello, m_sniHostname.getString(), noRenegotiation, record.m_fragment, log);
}

// Builds the MAC pseudo-header: the side's 8-byte sequence number, the content type, the version
// bytes unless minor is 0, and a 2-byte length. For example, TLS 1.2, sequence 1, type 23 and
// length 5 give 00 00 00 00 00 00 00 01 17 03 03 00 05, which is 13 bytes, while SSL 3.0 gives 11.
void TlsProtocol::macHeader(bool writeSide, uint8_t contentType, uint32_t major, uint32_t minor, uint32_t length,
                            uint8_t* header, uint32_t& headerLength) const {
    storeBe64(writeSide ? m_writeSeq : m_readSeq, header);
    header[8] = contentType;
    uint32_t at = 9;
    if (minor != 0) {
        header[at++] = static_cast<uint8_t>(major);
        header[at++] = static_cast<uint8_t>(minor);
    }
    header[at++] = static_cast<uint8_t>(length >> 8);
    header[at++] = static_cast<uint8_t>(length);
    headerLength = at;
}

// Padding and MAC are judged together, over the same span whatever the padding says,
// and every failure gets the same alert and text, so a peer learns nothing from which
// check failed or from how long the check took.
bool TlsProtocol::unprotectRecord(TlsEndpoint& endpoint, TlsRawRecord& record, LogBase& log) {
    TlsSecurityParams& params = *m_readParams;
    if (!params.m_bulkCipherOn && params.m_macAlg == 0) return true;
    DataBuffer& fragment = record.m_fragment;
    const uint32_t n = fragment.getSize();
    const uint32_t macLength = params.m_mac.length();
    uint32_t start = 0;
    uint32_t padRemove = 0;
    // All ones means every check so far passed. Each check ANDs in a mask, so no branch depends on
    // the decrypted padding.
    uint32_t good = ~0u;
    if (params.m_bulkCipherOn) {
        const uint32_t blockSize = params.m_crypt.blockSize();
        const bool explicitIv = record.m_major == 3 && record.m_minor >= 2 && params.m_ivLen != 0;
        start = explicitIv ? params.m_ivLen : 0;
        // This check uses only the public length. For example, a 16-byte IV with a 20-byte MAC
        // needs at least 37 bytes in whole blocks, which is 48.
        if (params.m_blockCipher && (n == 0 || n % blockSize != 0 || n < start + macLength + 1)) {
            log.logError("Invalid MAC");
            sendFatalAlert(kBadRecordMac, endpoint, log);
            return false;
        }
        // The IV block is decrypted too. CBC decrypts each block against the ciphertext before it,
        // so that block comes out as junk that start skips, and every later block decrypts
        // correctly whatever chaining value the cipher carried.
        if (!params.m_crypt.decrypt(fragment.getData(), n)) {
            log.logError("Failed to decrypt SSL/TLS record.");
            sendFatalAlert(kBadRecordMac, endpoint, log);
            return false;
        }
        record.m_decrypted = true;
        record.m_explicitIvLen = params.m_ivLen;
        if (params.m_blockCipher) {
            const uint8_t* bytes = fragment.getData();
            const uint32_t available = n - start;
            const uint32_t padLength = bytes[n - 1];
            // The pad and its length byte must fit after the IV and before the MAC. With 48 bytes
            // after the IV and a 20-byte MAC, padLength may be at most 27. The earlier length
            // check keeps the subtraction from wrapping.
            good &= ~ctLess(available - macLength, padLength + 1);
            // In SSL 3.0 the pad bytes may hold anything, and only their count is bounded by the
            // block size.
            if (record.m_minor == 0 && record.m_major == 3) {
                good &= ctLess(padLength, blockSize);
            } else {
                // In TLS every pad byte must equal padLength. The last min(available, 256) bytes
                // are always visited, and only those within padLength + 1 of the end count: with
                // padLength 3, bytes n-1 to n-4 must be 3.
                const uint32_t span = available < 256 ? available : 256;
                for (uint32_t i = 1; i <= span; ++i) {
                    const uint32_t inPad = ~ctLess(padLength + 1, i);   // i <= padLength + 1
                    good &= ~inPad | ctEquals(bytes[n - i], padLength);
                }
            }
            // On bad padding nothing is removed, so the MAC runs over the same span as for a good
            // record and then fails.
            padRemove = ctSelect(good, padLength + 1, 0);
        }
    }
    if (n < start + macLength) {
        log.logError("Invalid MAC");
        sendFatalAlert(kBadRecordMac, endpoint, log);
        return false;
    }
    // For example, n 64, start 16, a 20-byte MAC and padRemove 12 leave 16 bytes of data.
    const uint32_t dataLength = n - start - macLength - padRemove;
    if (macLength != 0) {
        uint8_t header[13];
        uint32_t headerLength = 0;
        macHeader(false, static_cast<uint8_t>(record.m_contentType), record.m_major,
                  static_cast<uint32_t>(record.m_minor), dataLength, header, headerLength);
        uint8_t expected[32];
        const uint8_t* data = fragment.getData() + start;
        params.m_mac.compute(header, headerLength, data, dataLength, expected);
        params.m_mac.absorbExtra(data + dataLength + macLength, padRemove);
        good &= ctBytesEqual(expected, data + dataLength, macLength);
        // With an explicit IV, an empty record of any type other than application data is refused.
        if (start != 0 && dataLength == 0 && record.m_contentType != 23) good = 0;
    }
    if (good != ~0u) {
        log.logError("Invalid MAC");
        sendFatalAlert(kBadRecordMac, endpoint, log);
        return false;
    }
    // Only the MAC and padding are cut from the tail. The IV stays for payload() to skip.
    fragment.shorten(macLength + padRemove);
    return true;
}

// Appends to out after its existing bytes (base) the random IV, the plaintext, the MAC over header
// and plaintext only, and the padding, then encrypts everything from base.
bool TlsProtocol::encryptFragment(uint8_t contentType, uint32_t major, uint32_t minor, const uint8_t* plaintext,
                                  uint32_t length, DataBuffer& out, LogBase& log) {
    TlsSecurityParams& params = *m_writeParams;
    const uint32_t base = out.getSize();
    if (!params.m_bulkCipherOn && params.m_macAlg == 0) return out.append(plaintext, length);
    const bool explicitIv = major == 3 && minor >= 2 && params.m_ivLen != 0 && params.m_bulkCipherOn;
    const uint32_t macLength = params.m_mac.length();
    if (!out.ensureBuffer(base + params.m_ivLen + length + macLength + 256 + 16)) return false;
    if (explicitIv && !TarnvikRand::randomBytes(static_cast<int32_t>(params.m_ivLen), out)) return false;
    out.append(plaintext, length);
    if (macLength != 0) {
        uint8_t header[13];
        uint32_t headerLength = 0;
        macHeader(true, contentType, major, minor, length, header, headerLength);
        uint8_t mac[32];
        params.m_mac.compute(header, headerLength, plaintext, length, mac);
        out.append(mac, macLength);
    }
    if (params.m_bulkCipherOn) {
        if (params.m_blockCipher) {
            const uint32_t blockSize = params.m_ivLen;
            const uint32_t bodyLength = out.getSize() - base;
            // The pad makes body, pad and length byte a whole number of blocks. For example, 41
            // bytes with a 16-byte block gives (41 + 1) % 16 = 10, so seven bytes of value 6
            // follow, 48 bytes in all. A body of 47 would make pad 16, which is cut to 0 and
            // leaves a single 0 byte.
            uint32_t pad = blockSize - (bodyLength + 1) % blockSize;
            if (pad == blockSize) pad = 0;
            out.appendCharN(static_cast<uint8_t>(pad), pad + 1);
        }
        // From a zero chaining value, the encrypted random first block serves as this record's IV,
        // and nothing carries over from the last record.
        if (explicitIv) params.m_crypt.resetChain();
        if (!params.m_crypt.encrypt(out.getData() + base, out.getSize() - base)) {
            log.logError("Failed to encrypt fragment.");
            // On failure out is cut back to what it held before the call.
            out.shorten(out.getSize() - base);
            return false;
        }
    }
    return true;
}

// The length bytes start at zero and are filled once the protected size is known, so 48 bytes
// gives 00 30. m_writeSeq counts the record as soon as it is built, corked or not.
bool TlsProtocol::sendRecord(const uint8_t* data, uint32_t length, uint8_t contentType, uint32_t major,
                             uint32_t minor, TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params,
                             LogBase& log) {
    DataBuffer& record = m_sendScratch;
    record.clear();
    const uint8_t header[5] = {contentType, static_cast<uint8_t>(major), static_cast<uint8_t>(minor), 0, 0};
    record.append(header, 5);
    if (!encryptFragment(contentType, major, minor, data, length, record, log)) return false;
    const uint32_t protectedLength = record.getSize() - 5;
    record.getData()[3] = static_cast<uint8_t>(protectedLength >> 8);
    record.getData()[4] = static_cast<uint8_t>(protectedLength);
    ++m_writeSeq;
    // While corked, records wait in m_corkedRecords for flushCorkedRecords, so a flight leaves in
    // one write.
    if (m_corked) return m_corkedRecords.appendBuffer(record);
    bool ok;
    {
        TlsUnlock unlock(*this);
        ok = endpoint.sendBytes(record, 4096, maxWaitMs, log, params);
    }
    if (!ok) log.logError("Failed to send TLS message.");
    return ok;
}

bool TlsProtocol::flushCorkedRecords(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params, LogBase& log) {
    if (m_corkedRecords.getSize() == 0) return true;
    DataBuffer records;
    records.takeBuffer(m_corkedRecords);
    bool ok;
    {
        TlsUnlock unlock(*this);
        ok = endpoint.sendBytes(records, 4096, maxWaitMs, log, params);
    }
    if (!ok) log.logError("Failed to send TLS message.");
    return ok;
}

// Cuts the bytes into handshake records of at most 16384 bytes, so 20000 bytes leave as 16384 and
// 3616. Empty input is refused.
bool TlsProtocol::sendHandshakeMessages(const DataBuffer& bytes, uint32_t major, uint32_t minor,
                                        TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params,
                                        LogBase& log) {
    if (bytes.getSize() == 0) return false;
    for (uint32_t at = 0; at < bytes.getSize();) {
        const uint32_t take = bytes.getSize() - at < kMaxFragment ? bytes.getSize() - at : kMaxFragment;
        if (!sendRecord(bytes.getData() + at, take, 22, major, minor, endpoint, maxWaitMs, params, log)) return false;
        at += take;
    }
    return true;
}

bool TlsProtocol::sendChangeCipherSpec(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params,
                                       LogBase& log) {
    // The body is the single byte 1, sent under the current write params.
    const uint8_t one = 1;
    return sendRecord(&one, 1, 20, m_majorVersion, m_minorVersion, endpoint, maxWaitMs, params, log);
}

// Application data is cut the same way under the lock. Zero bytes is refused rather than sent as
// an empty record.
bool TlsProtocol::sendApplicationDataLocked(const uint8_t* data, uint32_t length, TlsEndpoint& endpoint,
                                            uint32_t maxWaitMs, SocketParams& params, LogBase& log) {
    CritSecExitor lock(this);
    if (length == 0) return false;
    for (uint32_t at = 0; at < length;) {
        const uint32_t take = length - at < kMaxFragment ? length - at : kMaxFragment;
        if (!sendRecord(data + at, take, 23, m_majorVersion, m_minorVersion, endpoint, maxWaitMs, params, log))
            return false;
        at += take;
    }
    return true;
}
