// Incoming processing: records dispatched by content type, handshake records cut into
// messages and queued, alerts, application data, and the receive that renegotiates
// when the server asks for it.
#include <string.h>

#include <new>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/SocketParams.h"
#include "net/tls/TlsCipherSuites.h"
#include "net/tls/TlsEndpoint.h"
#include "net/tls/TlsProtocol.h"
#include "net/tls/TlsSecurityParams.h"
#include "net/tls/TlsUnlock.h"

namespace {

// Alert descriptions sent from this file; alertName below logs 10 as "unexpected message" and 47
// as "illegal parameter".
constexpr uint8_t kUnexpectedMessage = 10;
constexpr uint8_t kIllegalParameter = 47;

// Gives a handshake type its log name. A type not listed here, including 4, which kQueueLines does
// know, yields nullptr, so the caller logs the raw code instead.
const char* handshakeTypeName(int type) {
    switch (type) {
    case 0: return "HelloRequest";
    case 1: return "ClientHello";
    case 2: return "ServerHello";
    case 11: return "Certificate";
    case 12: return "ServerKeyExchange";
    case 13: return "CertificateRequest";
    case 14: return "ServerHelloDone";
    case 15: return "CertificateVerify";
    case 16: return "ClientKeyExchange";
    case 20: return "HandshakeFinished";
    case 21: return "CertificateUrl";
    case 22: return "CertificateStatus";
    default: return nullptr;
    }
}

// Logs the type by name under the given tag. An unknown type is logged as an error, with its code
// in hex. It serves both verbose tracing and the context logged around errors.
void logHandshakeMessageType(const char* tag, int type, LogBase& log) {
    const char* name = handshakeTypeName(type);
    if (name != nullptr) {
        log.logData(tag, name);
    } else {
        log.logError("Invalid code for handshake message.");
        log.logDataHex("code", static_cast<uint32_t>(type));
    }
}

// The detail lines of the handshake queue by message type; a type without its own
// dequeue line is logged by name.
struct QueueLines {
    int type;
    // Line logged when a message of this type is put on the handshake queue.
    const char* queued;
    // Line logged when the message is taken out by an explicit type. With nullptr, dequeue falls
    // back to logging the type name.
    const char* dequeued;
};
// Searched linearly by queueLinesOf. Types 4, 14, 21 and 22 have no dequeue line.
constexpr QueueLines kQueueLines[] = {
    {0, "Queueing HelloRequest message.", "Dequeued HelloRequest message."},
    {1, "Queueing ClientHello message.", "Dequeued ClientHello message."},
    {2, "Queueing ServerHello message.", "Dequeued ServerHello message."},
    {4, "Queueing NewSessionTicket message.", nullptr},
    {11, "Queueing Certificates message...", "Dequeued Certificate message."},
    {12, "Queueing ServerKeyExchange message.", "Dequeued ServerKeyExchange message."},
    {13, "Queueing CertificateRequest message.", "Dequeued CertificateRequest message."},
    {14, "Queueing ServerHelloDone message.", nullptr},
    {15, "Queueing CertificateVerify message.", "Dequeued CertificateVerify message."},
    {16, "Queueing ClientKeyExchange message.", "Dequeued ClientKeyExchange message."},
    {20, "Queueing Finished message.", "Dequeued Finished message."},
    {21, "Queueing CertificateUrl message.", nullptr},
    {22, "Queueing CertificateStatus message.", nullptr},
};

// The table entry for the type, or nullptr, in which case queue logs nothing for it.
const QueueLines* queueLinesOf(int type) {
    for (const QueueLines& lines : kQueueLines)
        if (lines.type == type) return &lines;
    return nullptr;
}

// Alert description to its log name. Codes not listed return nullptr, and logAlert logs them as
// numbers.
const char* alertName(uint32_t description) {
    switch (description) {
    case 0: return "close notify";
    case 10: return "unexpected message";
    case 20: return "bad record mac";
    case 21: return "decryption failed";
    case 22: return "record overflow";
    case 30: return "decompression failure";
    case 40: return "handshake failure";
    case 42: return "bad certificate";
    case 43: return "unsupported certificate";
    case 44: return "certificate revoked";
    case 45: return "certificate expired";
    case 46: return "certificate unknown";
    case 47: return "illegal parameter";
    case 48: return "unknown certificate authority";
    case 49: return "access denied";
    case 50: return "decode error";
    case 51: return "decrypt error";
    case 60: return "export restriction";
    case 70: return "protocol version";
    case 71: return "insufficient security";
    case 80: return "internal error";
    case 90: return "user canceled";
    case 100: return "no renegotiation";
    case 112: return "SNI unrecognized name";
    default: return nullptr;
    }
}

// Logs one alert inside a context named by direction: "TlsAlert" when received, "TlsAlertSent"
// when sent. Level 1 logs as warning, level 2 as fatal, and any other level as a number. For
// example, the bytes 2, 40 log level "fatal" and descrip "handshake failure".
void logAlert(const char* direction, uint32_t level, uint32_t description, LogBase& log) {
    LogContextExitor context(log, direction);
    if (level == 1) log.logData("level", "warning");
    else if (level == 2) log.logData("level", "fatal");
    else log.logDataUint32("level", level);
    const char* name = alertName(description);
    if (name != nullptr) log.logData("descrip", name);
    else log.logDataUint32("descrip", description);
}

}  // namespace

// Dumps every counter under one context, to trace what a read brought in.
void TlsIncomingSummary::logCounts(LogBase& log) const {
    LogContextExitor context(log, "TlsIncomingSummary");
    log.logDataUint32("m_numHandshake", m_numHandshake);
    log.logDataUint32("m_numCcs", m_numCcs);
    log.logDataUint32("m_numApp", m_numApp);
    log.logDataUint32("m_numFatal", m_numFatal);
    log.logDataUint32("m_numWarning", m_numWarning);
    log.logDataUint32("m_numCloseNotify", m_numCloseNotify);
}

// Dispatches one record by content type: 20 is ChangeCipherSpec, 21 alert, 22 handshake and 23
// application data. The CCS and application-data counters rise even when their handler fails.
// Alerts and handshake messages are counted inside their handlers. Any other type sends unexpected
// message, and that alert closes the connection. readIncomingMessages watches these counters to
// learn whether a record produced anything.
bool TlsProtocol::processTlsRecord(TlsEndpoint& endpoint, SocketParams& params, TlsRawRecord& record,
                                   TlsIncomingSummary& summary, LogBase& log) {
    switch (record.m_contentType) {
    case 20: {
        const bool ok = processChangeCipherSpec(endpoint, record, log);
        ++summary.m_numCcs;
        return ok;
    }
    case 21: return processAlert(endpoint, record, summary, log);
    case 22: return processHandshakeRecord(endpoint, params, record, summary, log);
    case 23: {
        const bool ok = processApplicationData(endpoint, record, log);
        ++summary.m_numApp;
        return ok;
    }
    default:
        log.logError("Invalid TLS record type.");
        sendFatalAlert(kUnexpectedMessage, endpoint, log);
        return false;
    }
}

bool TlsProtocol::processChangeCipherSpec(TlsEndpoint& endpoint, TlsRawRecord& record, LogBase& log) {
    // An encrypted CCS at version 3.2 or above is only noted, not refused.
    if (record.m_decrypted && record.m_major == 3 && record.m_minor >= 2)
        log.logInfo("Received encrypted ChangeCipherSpec TLS record.");
    // The CCS body must be exactly one byte. Its value is kept in m_ccsValue, and m_ccsReceived
    // records the arrival.
    if (record.payloadLength() != 1) {
        log.logError("Unexpected messages size when processing ChangeCipherSpec.");
        sendFatalAlert(kUnexpectedMessage, endpoint, log);
        return false;
    }
    m_ccsReceived = true;
    m_ccsValue = record.payload()[0];
    if (log.verboseTls) log.logDataUint32("ccsProtocolType", m_ccsValue);
    return true;
}

// Application data counts only once a handshake has protected the read side: anything
// earlier could have been written by anyone on the path.
bool TlsProtocol::processApplicationData(TlsEndpoint& endpoint, TlsRawRecord& record, LogBase& log) {
    if (!m_readProtected) {
        log.logError("Application data received before the handshake protected the connection.");
        sendFatalAlert(kUnexpectedMessage, endpoint, log);
        return false;
    }
    // While receiveApplicationData has set m_appDataTarget, data goes straight into the caller's
    // buffer. Otherwise, for example during a renegotiation, it piles up in m_appData for a later
    // receive.
    DataBuffer* target = m_appDataTarget != nullptr ? m_appDataTarget : &m_appData;
    const uint32_t length = record.payloadLength();
    // An empty record is accepted without appending. Otherwise the result is whether the append
    // succeeded.
    return length == 0 || target->append(record.payload(), length);
}

bool TlsProtocol::processAlert(TlsEndpoint& endpoint, TlsRawRecord& record, TlsIncomingSummary& summary,
                               LogBase& log) {
    LogContextExitor context(log, "processAlert");
    // An alert is exactly two bytes: level, then description. Any other size fails the record.
    if (record.payloadLength() != 2) {
        log.logError("Unexpected messages size when processing Alert.");
        return false;
    }
    // The last alert stays in members, so callers can inspect it after the read.
    m_lastAlertLevel = record.payload()[0];
    m_lastAlertDescrip = record.payload()[1];
    logAlert("TlsAlert", m_lastAlertLevel, m_lastAlertDescrip, log);
    // Description 0 (close notify), at any level, marks the stream as ended.
    // receiveApplicationData and readCloseNotify stop reading on this flag.
    if (m_lastAlertDescrip == 0) {
        m_closeNotifyReceived = true;
        ++summary.m_numCloseNotify;
    }
    // Level 2 ends the session: the socket is closed and both directions get newly created
    // security params. Any other level counts as a warning, and processing goes on.
    if (m_lastAlertLevel == 2) {
        if (endpoint.isConnected(log)) log.logInfo("Closing connection in response to fatal SSL/TLS alert.");
        endpoint.closeConnection(300, nullptr, log);
        installReadParams(TlsSecurityParams::createNew());
        installWriteParams(TlsSecurityParams::createNew());
        ++summary.m_numFatal;
    } else {
        ++summary.m_numWarning;
    }
    return true;
}

// Messages are gathered in place across records; a message announced above the bound
// is refused before anything is gathered for it.
bool TlsProtocol::processHandshakeRecord(TlsEndpoint& endpoint, SocketParams&, TlsRawRecord& record,
                                         TlsIncomingSummary& summary, LogBase& log) {
    // Above version 3.1, a decrypted record still begins with m_explicitIvLen bytes of explicit
    // IV. A fragment no longer than that holds no handshake bytes, so it is refused with illegal
    // parameter.
    const bool skipIv = record.m_decrypted && record.m_major == 3 && record.m_minor > 1 && record.m_explicitIvLen;
    if (skipIv && record.m_fragment.getSize() <= record.m_explicitIvLen) {
        log.logError("Received handshake record that was too small.");
        sendFatalAlert(kIllegalParameter, endpoint, log);
        return false;
    }
    // The payload joins any unfinished tail left by earlier records. One record may hold several
    // messages, and one message may span several records.
    if (!m_partialHandshake.append(record.payload(), record.payloadLength())) return false;
    uint32_t at = 0;
    bool ok = true;
    const uint32_t size = m_partialHandshake.getSize();
    // Each pass reads a 4-byte header (type, then a 24-bit length) and consumes one whole message.
    // The loop stops at an incomplete header or body and leaves it for the next record. For
    // example, 3 bytes left breaks with "(1)"; a header saying 100 with only 60 body bytes behind
    // it breaks with "(2)".
    while (at < size) {
        const uint8_t* data = m_partialHandshake.getData() + at;
        const uint32_t left = size - at;
        if (left < 4) {
            if (log.verboseTls) log.logInfo("Partial handshake message. (1)");
            break;
        }
        const uint8_t type = data[0];
        // Big-endian 24-bit length: the bytes 00 01 2C give 300.
        const uint32_t length = (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3];
        if (log.verboseTls) {
            logHandshakeMessageType("handshakeMessageType", type, log);
            log.logDataUint32("handshakeMessageLen", length);
            log.logDataUint32("nBytesLeft", left);
        }
        // The length is checked before waiting for the body, so an oversized announcement never
        // makes m_partialHandshake grow to hold it.
        if (length > TlsMessages::kMaxMessageLength) {
            log.logError("Handshake message too long.");
            log.logDataUint32("handshakeMessageLen", length);
            sendFatalAlert(kIllegalParameter, endpoint, log);
            ok = false;
            break;
        }
        // left is at least 4 here, so left - 4 cannot wrap.
        if (left - 4 < length) {
            if (log.verboseTls) log.logInfo("Partial message. (2)");
            break;
        }
        // m_handshakeData collects each whole message, header included. HelloRequest messages and
        // records from an SSLv2-format hello are left out.
        if (!record.m_fromSsl2Hello && type != kHelloRequest) m_handshakeData.append(data, length + 4);
        // The message is copied out: parsing may send an alert, which reuses buffers.
        DataBuffer body;
        body.append(data + 4, length);
        // at counts consumed bytes. After the loop they are removed from the head, so a partial
        // message stays at the front for the next record.
        at += 4 + length;
        if (!processHandshakeMessage(endpoint, type, body.getData(), length, log)) {
            ok = false;
            break;
        }
        // A message is counted only after it was processed successfully.
        ++summary.m_numHandshake;
    }
    // On any failure the whole buffer is dropped, so no half-read message carries into later
    // records.
    if (!ok) {
        m_partialHandshake.clear();
        return false;
    }
    m_partialHandshake.removeHead(at);
    return true;
}

// Takes ownership of message: the queue keeps it, or it is deleted if the append fails. A nullptr,
// as a failed parse returns, just gives false, so parse results can be passed straight in.
bool TlsProtocol::queue(TlsHandshakeMessage* message, LogBase& log) {
    if (message == nullptr) return false;
    const QueueLines* lines = queueLinesOf(message->m_msgType);
    if (log.verboseTls && lines != nullptr) log.logInfo(lines->queued);
    if (m_handshakeQueue.appendObject(message)) return true;
    delete message;
    return false;
}

void TlsProtocol::clearQueue() { m_handshakeQueue.removeAllObjects(); }

// Type of the oldest queued message, or -1 when the queue is empty.
int TlsProtocol::peekHandshakeType() const {
    const TlsHandshakeMessage* first = static_cast<const TlsHandshakeMessage*>(m_handshakeQueue.elementAt(0));
    return first != nullptr ? first->m_msgType : -1;
}

// Removes in first-in, first-out order. With type >= 0, the head is removed only if it has that
// type; otherwise nullptr is returned and the queue is untouched. A negative type takes whatever
// is first. The caller owns the returned message. The table's dequeue line is used only for typed
// requests.
TlsHandshakeMessage* TlsProtocol::dequeue(int type, LogBase& log) {
    if (m_handshakeQueue.getSize() == 0) return nullptr;
    if (type >= 0 && peekHandshakeType() != type) return nullptr;
    TlsHandshakeMessage* first = static_cast<TlsHandshakeMessage*>(m_handshakeQueue.removeAt(0));
    if (log.verboseTls && first != nullptr) {
        const QueueLines* lines = queueLinesOf(first->m_msgType);
        if (type >= 0 && lines != nullptr && lines->dequeued != nullptr) log.logInfo(lines->dequeued);
        else logHandshakeMessageType("DequeuedMessageType", first->m_msgType, log);
    }
    return first;
}

// On the server side, everything goes to processClientMessage. On the client, every message except
// ServerHelloDone and HelloRequest must have a body. Each accepted message becomes a queued object
// for the handshake code to dequeue in order.
bool TlsProtocol::processHandshakeMessage(TlsEndpoint& endpoint, uint8_t type, const uint8_t* body,
                                          uint32_t length, LogBase& log) {
    if (m_isServer) return processClientMessage(endpoint, type, body, length, log);
    if (type != kServerHelloDone && type != kHelloRequest && length == 0) {
        logHandshakeMessageType("EmptyMessageType", type, log);
        log.logError("Empty handshake message.");
        return false;
    }
    if (log.verboseTls) logHandshakeMessageType("MessageType", type, log);
    switch (type) {
    case kHelloRequest:
    case kNewSessionTicket:
    case kServerHelloDone:
    case kCertificateUrl:
        // These types carry nothing used here, so only an empty object of the type is queued to
        // mark their arrival.
        return queue(TlsHandshakeMessage::createNew(type), log);
    case kServerHello: {
        TlsServerHello* hello = TlsMessages::parseServerHello(body, length, log);
        if (hello == nullptr) {
            sendFatalAlert(kIllegalParameter, endpoint, log);
            return false;
        }
        // The chosen version and suite are kept. Later messages parse by m_helloMinor, and
        // ServerKeyExchange is checked against m_helloSuite.
        m_helloSeen = true;
        m_helloMinor = hello->m_minorVersion;
        m_helloSuite[0] = hello->m_cipherSuite[0];
        m_helloSuite[1] = hello->m_cipherSuite[1];
        return queue(hello, log);
    }
    case kCertificate: return queue(TlsMessages::parseCertificates(body, length, log), log);
    case kServerKeyExchange: {
        if (!m_helloSeen) {
            log.logError("No server hello received yet.");
            return false;
        }
        // A ServerKeyExchange is accepted only when isDheRsa accepts the suite the ServerHello
        // chose.
        if (!TlsCipherSuites::isDheRsa(m_helloSuite[0], m_helloSuite[1])) {
            log.logError("Unexpected ServerKeyExchange message.");
            return false;
        }
        return queue(TlsMessages::parseServerKeyExchange(body, length, m_helloMinor, log), log);
    }
    case kCertificateRequest: {
        TlsCertificateRequest* request = TlsMessages::parseCertificateRequest(body, length, m_helloMinor, log);
        if (request == nullptr) return false;
        // CA names are appended to m_acceptableCaDns, so names from a renegotiation add to those
        // already held.
        for (const std::string& name : request->m_caNames) m_acceptableCaDns.push_back(name);
        return queue(request, log);
    }
    case kCertificateStatus:
        // The marker is queued before the body is checked. A failed check returns false with the
        // marker already queued.
        if (!queue(TlsHandshakeMessage::createNew(type), log)) return false;
        return TlsMessages::checkCertificateStatus(body, length, log);
    case kFinished: {
        TlsFinished* finished = TlsMessages::parseFinished(body, length, m_helloMinor, log);
        if (finished == nullptr) {
            sendFatalAlert(kIllegalParameter, endpoint, log);
            return false;
        }
        return queue(finished, log);
    }
    // Any other type ends processing of the record with false.
    default:
        log.logError("Unexpected handshake message for a client.");
        logHandshakeMessageType("MessageType", type, log);
        return false;
    }
}

// Corked records are flushed first, and then the call waits for data. After that it reads records
// until one changes a summary counter. A record that changes none, such as a handshake fragment
// holding only part of a message, is followed by another read.
bool TlsProtocol::readIncomingMessages(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params,
                                       TlsIncomingSummary& summary, LogBase& log) {
    if (!flushCorkedRecords(endpoint, maxWaitMs, params, log)) return false;
    bool ready;
    {
        // Only the wait runs inside the TlsUnlock scope; reading and processing records happen
        // after it ends.
        TlsUnlock unlock(*this);
        ready = endpoint.waitForData(maxWaitMs, params, log);
    }
    if (!ready) {
        params.logSocketResults("tlsReadIncoming", log);
        return false;
    }
    // Snapshot of the total. The loop returns as soon as a record moves it.
    const uint32_t before = summary.total();
    TlsRawRecord record;
    for (;;) {
        if (!readTlsRecord(endpoint, maxWaitMs, params, log, record)) return false;
        if (!processTlsRecord(endpoint, params, record, summary, log)) return false;
        if (summary.total() != before) return true;
    }
}

// Returns true once a handshake message has been counted, or a ChangeCipherSpec when
// ccsAcceptable. Counts already in the summary on entry satisfy this without any read. A fatal
// alert, a CCS when not acceptable, or a close notify fails the handshake.
bool TlsProtocol::readHandshakeMessages(TlsIncomingSummary& summary, bool ccsAcceptable, TlsEndpoint& endpoint,
                                        SocketParams& params, uint32_t maxWaitMs, LogBase& log) {
    if (ccsAcceptable && summary.m_numCcs != 0) return true;
    for (;;) {
        if (summary.m_numHandshake != 0) return true;
        if (!readIncomingMessages(endpoint, maxWaitMs, params, summary, log)) return false;
        if (summary.m_numFatal != 0) {
            log.logError("Aborting handshake because of fatal alert.");
            return false;
        }
        if (ccsAcceptable && summary.m_numCcs != 0) return true;
        if (summary.m_numHandshake != 0) return true;
        if (summary.m_numCcs != 0) {
            log.logError("Unexpected ChangeCipherSpec.");
            sendFatalAlert(kUnexpectedMessage, endpoint, log);
            return false;
        }
        if (summary.m_numCloseNotify != 0) {
            log.logError("Received close-notify during the handshake.");
            return false;
        }
        // Application data of a renegotiated session waits in the buffer for the next receive.
        summary.m_numApp = 0;
        // Warning alerts are tolerated during the handshake, and the loop reads on.
        summary.m_numWarning = 0;
    }
}

// Buffered data is returned first. Otherwise the call reads until out grows, with application
// records appended straight into out through m_appDataTarget. A HelloRequest starts a full client
// renegotiation in the middle of the receive, and any other handshake message is fatal. The result
// is true only when out grew.
bool TlsProtocol::receiveApplicationData(TlsEndpoint& endpoint, DataBuffer& out, uint32_t maxWaitMs,
                                         SocketParams& params, LogBase& log) {
    CritSecExitor lock(this);
    // Bytes past m_appDataOffset, left by a renegotiation or by reads outside a receive, are
    // handed over in one piece and the buffer is emptied. No network read happens on this call.
    if (m_appData.getSize() > m_appDataOffset) {
        out.append(m_appData.getData() + m_appDataOffset, m_appData.getSize() - m_appDataOffset);
        m_appData.clear();
        m_appDataOffset = 0;
        return true;
    }
    // After close notify no more data can come, so the call fails instead of reading.
    if (m_closeNotifyReceived) {
        log.logError("Already received close-notify.");
        return false;
    }
    m_appDataOffset = 0;
    const uint32_t before = out.getSize();
    TlsIncomingSummary summary;
    // From here, application records append into out. Every exit path passes the reset to nullptr
    // at the end.
    m_appDataTarget = &out;
    bool ok = true;
    // Loops while nothing has arrived for the caller. Rounds that bring only warnings or partial
    // handshake data go around again.
    while (out.getSize() == before) {
        if (!readIncomingMessages(endpoint, maxWaitMs, params, summary, log)) {
            log.logError("Failed to receive more TLS applicaton data.");
            ok = false;
            break;
        }
        if (summary.m_numFatal != 0) {
            ok = false;
            break;
        }
        // m_numHandshake is reset so the next round counts afresh.
        if (summary.m_numHandshake != 0 && m_handshakeQueue.getSize() != 0) {
            summary.m_numHandshake = 0;
            // A HelloRequest is the only handshake message accepted between application data.
            // Anything else clears the queue and ends the connection with unexpected message.
            if (peekHandshakeType() != kHelloRequest) {
                log.logError("Received unexpected handshake message when expecting application data..");
                clearQueue();
                sendFatalAlert(kUnexpectedMessage, endpoint, log);
                ok = false;
                break;
            }
            // The HelloRequest carries nothing, so it is dequeued and freed at once.
            delete dequeue(kHelloRequest, log);
            if (log.verboseTls) {
                log.logInfo("Need to re-negotiate the security parameters.");
                log.logInfo("Starting the handshake process again...");
            }
            // The application data that arrives during the handshake goes to the buffer.
            m_appDataTarget = nullptr;
            // The caller's session settings are saved here and restored right after
            // clientHandshake2, whatever its outcome.
            const bool savedReuse = params.tlsSessionReuse;
            TlsSessionInfo* savedSession = params.tlsSession;
            TlsSessionInfo localSession;
            // When the current ServerHello gave a session id, the new handshake offers to resume
            // it with the current master secret. If the caller supplied no session object,
            // localSession's address is stored in params. It is restored below, before
            // localSession goes out of scope.
            if (m_serverHello != nullptr && m_serverHello->m_sessionId.getSize() != 0) {
                if (params.tlsSession == nullptr) params.tlsSession = &localSession;
                params.tlsSessionReuse = true;
                params.tlsSession->clear();
                params.tlsSession->m_masterSecret.appendBuffer(m_masterSecret);
                params.tlsSession->m_sessionId.appendBuffer(m_serverHello->m_sessionId);
                log.logInfo("Trying to re-use the session for the re-negotiation...");
                log.logDataUint32("masterSecretLen", m_masterSecret.getSize());
                log.logDataUint32("sessionIdLen", m_serverHello->m_sessionId.getSize());
            }
            const bool renegotiated = clientHandshake2(endpoint, maxWaitMs, params, log);
            params.tlsSessionReuse = savedReuse;
            params.tlsSession = savedSession;
            if (!renegotiated) {
                deleteHandshakeMessages();
                ok = false;
                break;
            }
            // Fresh counters for the renegotiated session. Data that arrived during the handshake
            // moves from m_appData into out, so out may now have grown and the loop can end.
            summary = TlsIncomingSummary();
            if (m_appData.getSize() != 0) {
                out.appendBuffer(m_appData);
                m_appData.clear();
            }
            m_appDataTarget = &out;
            continue;
        }
        if (m_closeNotifyReceived) {
            if (log.verboseTls) log.logInfo("Received close-notify.");
            ok = false;
            break;
        }
    }
    // Cleared on every exit, so records that arrive outside a receive call go to m_appData.
    m_appDataTarget = nullptr;
    // For example, with before = 0 and a 5-byte record, the result is true. A close notify with
    // nothing appended gives false.
    return ok && out.getSize() != before;
}

// Builds the two-byte alert and sends it as a content-type 21 record.
bool TlsProtocol::sendAlert(uint8_t level, uint8_t description, TlsEndpoint& endpoint, uint32_t maxWaitMs,
                            SocketParams& params, LogBase& log) {
    // A fatal alert ends the connection, so the log always says which one went out.
    if (log.verboseTls || level == 2) logAlert("TlsAlertSent", level, description, log);
    const uint8_t alert[2] = {level, description};
    // Before a server has chosen a version, alerts go out at the one the client offered.
    const uint32_t major = m_majorVersion ? m_majorVersion : m_policyMajor;
    const uint32_t minor = m_majorVersion ? m_minorVersion : static_cast<uint32_t>(m_policyMinor);
    return sendRecord(alert, 2, 21, major, minor, endpoint, maxWaitMs, params, log);
}

// Description 20 while m_awaitingClientFinished is sent as 40 instead, and the flag is cleared.
// The alert goes out with Nagle off, fresh SocketParams and a 300 wait. The connection is closed
// whether or not sending worked. The result is true only when both the send and the flush
// succeeded.
bool TlsProtocol::sendFatalAlert(uint8_t description, TlsEndpoint& endpoint, LogBase& log) {
    CritSecExitor lock(this);
    if (m_awaitingClientFinished && description == 20) {
        m_awaitingClientFinished = false;
        log.logError("Verify data in client FINISHED message is invalid.");
        description = 40;
    }
    endpoint.setTcpNoDelay(true, log);
    SocketParams fresh;
    bool sent = sendAlert(2, description, endpoint, 300, fresh, log);
    // Corking is switched off and everything pending is flushed, so the alert is not held back.
    m_corked = false;
    sent = flushCorkedRecords(endpoint, 300, fresh, log) && sent;
    if (endpoint.isConnected(log)) log.logInfo("Closing connection after sending fatal TLS alert.");
    endpoint.closeConnection(300, nullptr, log);
    return sent;
}

// Sends a warning-level close notify (level 1, description 0) with Nagle off. It neither closes
// the connection nor waits for the peer's reply; readCloseNotify does the latter.
bool TlsProtocol::sendCloseNotify(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params, LogBase& log) {
    CritSecExitor lock(this);
    endpoint.setTcpNoDelay(true, log);
    return sendAlert(1, 0, endpoint, maxWaitMs, params, log);
}

// Returns at once if a close notify already arrived. Otherwise it reads until one is counted, and
// other records, application data included, are processed on the way. A fatal alert without a
// close notify fails.
bool TlsProtocol::readCloseNotify(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor context(log, "readCloseNotify");
    TlsIncomingSummary summary;
    if (m_closeNotifyReceived) return true;
    while (summary.m_numCloseNotify == 0) {
        if (!readIncomingMessages(endpoint, maxWaitMs, params, summary, log)) {
            log.logError("Failed to read TLS close-notify");
            return false;
        }
        if (summary.m_numFatal != 0 && summary.m_numCloseNotify == 0) {
            log.logError("Failed to read TLS close-notify");
            return false;
        }
    }
    return true;
}
