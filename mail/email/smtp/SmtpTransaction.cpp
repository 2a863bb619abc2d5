// The mail transaction over an open session: MAIL, one RCPT per recipient (refusals
// collected, not fatal), DATA, the stuffed data and its terminator. The message
// counts as sent only once the server answered 2xx to the terminator.
#include <cstdio>
#include <cstring>

#include "email/mime/Rfc822Address.h"
#include "email/smtp/DotStuffing.h"
#include "email/smtp/SmtpConnImpl.h"
#include "foundation/ClsStringArray.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/FileAccess.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/SocketParams.h"

namespace {

// Reply codes: 250 is what each envelope command and the data terminator must get, and 354 is what
// DATA must get before any message byte may follow.
constexpr int kOk = 250;
constexpr int kStartData = 354;
// Only the first 2500 stuffed bytes of the message are copied into the session transcript. A
// longer message then gets a single "\n...\n" marker after them.
constexpr uint32_t kTranscriptDataBytes = 2500;
// Messages over 10000 bytes are sent with TCP no-delay switched off for the whole data phase.
constexpr uint32_t kNoDelayLimit = 10000;
constexpr uint32_t kPieceBytes = 256 * 1024;   // stuffed and sent at a time

// An envelope address with one of these would end the command line early and let the
// rest of the address be read as a command of its own.
bool holdsLineBreakOrNul(const StringBuffer& text) {
    // memchr scans all getSize() bytes, so it also finds a zero byte inside the counted data that
    // a check stopping at the first zero would miss.
    return std::memchr(text.getString(), '\r', text.getSize()) != nullptr ||
           std::memchr(text.getString(), '\n', text.getSize()) != nullptr ||
           std::memchr(text.getString(), '\0', text.getSize()) != nullptr;
}

// "MAIL FROM:<" or "RCPT TO:<", the address and ">": a command's start or an error text.
void appendPath(StringBuffer& out, const char* start, const StringBuffer& address) {
    out.appendScrambled(start);
    out.appendSb(address);
    out.appendChar('>');
}

}  // namespace

bool SmtpConnImpl::smtpSendMime(const StringBuffer& sender, const ExtPtrArray& recipients, const StringBuffer& mime,
                                SocketParams& sp, LogBase& log, const char* sentLogPath, ClsStringArray& bad,
                                ClsStringArray& good, int& acceptedCount, int& triedCount, bool& reconnect) {
    m_failReason = kInProgress;
    DataBuffer data;
    // The MIME text's bytes are handed over as a DataBuffer, so both entry points run the same
    // transaction code.
    data.borrowData(mime.getString(), mime.getSize());
    return smtpTransaction(sender, recipients, data, sp, log, sentLogPath, bad, good, acceptedCount, triedCount,
                           reconnect);
}

bool SmtpConnImpl::smtpTransaction(const StringBuffer& sender, const ExtPtrArray& recipients, const DataBuffer& mime,
                                   SocketParams& sp, LogBase& log, const char* sentLogPath, ClsStringArray& bad,
                                   ClsStringArray& good, int& acceptedCount, int& triedCount, bool& reconnect) {
    // Every out-parameter and status is reset here, so values left by an earlier transaction on
    // the same connection never show in this one's result.
    m_failReason = kInProgress;
    m_lastStatus = 0;
    sp.initFlags();
    acceptedCount = 0;
    triedCount = 0;
    reconnect = false;
    // Accepted recipients wait here and are copied into good only after the server accepts the
    // terminator, so good never lists anyone for an unsent message. Refused recipients go to bad
    // as soon as they are refused.
    ClsStringArray accepted;
    if (!mailFrom(sender, mime.getSize(), sp, log, reconnect) ||
        !rcptTo(recipients, sp, log, bad, accepted, acceptedCount, triedCount)) {
        // When no data will be sent, skipDataProgress still charges the message's size to the
        // progress monitor as though it had gone out.
        skipDataProgress(mime.getSize(), sp, log);
        return false;
    }
    // rcptTo returns true even when every recipient was refused or skipped, and that case is
    // caught here. For example, two recipients both answered 550 leave acceptedCount at 0.
    // kNoRecipients is set after skipDataProgress, so it replaces an abort recorded there.
    if (acceptedCount == 0) {
        skipDataProgress(mime.getSize(), sp, log);
        log.logError("No valid recipients");
        m_failReason = kNoRecipients;
        return false;
    }
    if (!sendMessageData(mime, sp, log, sentLogPath)) return false;
    XString address;
    for (int32_t i = 0; i < accepted.get_Count(); ++i)
        if (accepted.getStringAt(i, address)) good.appendUtf8(address.getUtf8());
    return true;
}

bool SmtpConnImpl::sendEnvelopeCommand(const StringBuffer& command, SocketParams& sp, LogBase& log, bool& sent,
                                       int& lines, int& code, StringBuffer& reply) {
    SuspendedCounting suspended(sp.progressMonitor);
    // Each envelope command must be answered with 250. The sent, lines, code and reply values let
    // the caller tell apart an unsent command, a missing reply and a refusal.
    return smtpSendGet(command, kOk, sp, log, sent, lines, code, reply);
}

bool SmtpConnImpl::monitorShowsAbort(SocketParams& sp) {
    // With a null monitor, only the sp.aborted flag decides.
    return sp.aborted || (sp.progressMonitor != nullptr && sp.progressMonitor->abortCheck());
}

bool SmtpConnImpl::mailFrom(const StringBuffer& sender, uint32_t messageSize, SocketParams& sp, LogBase& log,
                            bool& reconnect) {
    LogContextExitor context(log, "mailFrom");
    log.logDataSb("mailFrom", sender);
    // An empty sender fails before any parsing or sending.
    if (sender.getSize() == 0) {
        m_failReason = kBadSender;
        log.logError("No From Address");
        return false;
    }
    // Rfc822Address extracts the bare address from the sender text. The raw text and the extracted
    // address must both be free of CR, LF and NUL, and only the extracted address goes into the
    // command.
    Rfc822Address address(sender, log);
    if (!address.isValid() || holdsLineBreakOrNul(sender) || holdsLineBreakOrNul(address.getAddressSb())) {
        m_failReason = kBadSender;
        log.logError("Invalid FROM address.");
        return false;
    }
    StringBuffer command;
    appendPath(command, "MAIL FROM:<", address.getAddressSb());
    // Declared size (RFC 1870): a server with a limit refuses here, before the bytes travel.
    if (m_sizeSupported) {
        command.append(" SIZE=");
        command.appendUint32(messageSize);
    }
    if (m_dsnSupported) {
        if (m_dsnRet.getSize() != 0) command.append2(" RET=", m_dsnRet.getString());
        if (m_dsnEnvid.getSize() != 0) command.append2(" ENVID=", m_dsnEnvid.getString());
    }
    command.append("\r\n");
    StringBuffer reply;
    bool sent;
    int lines, code;
    if (sendEnvelopeCommand(command, sp, log, sent, lines, code, reply)) {
        // The accepted command is charged 80 progress units. If consumeProgress answers true, the
        // application asked to abort, so the transaction stops even though MAIL FROM succeeded.
        if (sp.progressMonitor != nullptr && sp.progressMonitor->consumeProgress(80, log)) {
            sp.aborted = true;
            log.logError("Aborted by application callback after receiving MAIL FROM response.");
            m_failReason = kAborted;
            return false;
        }
        return true;
    }
    if (monitorShowsAbort(sp)) {
        sp.aborted = true;
        log.logError("Aborted by application callback when sending MAIL FROM");
        // code <= 0 means no reply was read, so the connection is closed. If a reply did arrive,
        // the connection stays open.
        if (code <= 0) closeSmtpConnection();
        m_failReason = kAborted;
        return false;
    }
    StringBuffer refused;
    appendPath(refused, "MAIL FROM failed: <", address.getAddressSb());
    log.logError(refused.getString());
    // A missing reply closes the connection here as well, while a plain refusal with a code keeps
    // it open.
    if (code <= 0) closeSmtpConnection();
    if (code == 421 && reply.containsSubstringNoCase("maximum allowed messages")) {
        // The server takes no more messages on this connection; the caller connects again.
        closeSmtpConnection();
        reconnect = true;
    }
    // For example, a command that was sent but got no code gives kMailNoReply, and a command
    // answered with 550 gives kMailRefused.
    m_failReason = !sent ? kMailNotSent : code <= 0 ? kMailNoReply : kMailRefused;
    return false;
}

bool SmtpConnImpl::rcptTo(const ExtPtrArray& recipients, SocketParams& sp, LogBase& log, ClsStringArray& bad,
                          ClsStringArray& accepted, int& acceptedCount, int& triedCount) {
    LogContextExitor context(log, "rcptTo");
    // An empty list fails before any command is sent.
    if (recipients.getSize() == 0) {
        m_failReason = kNoRecipients;
        log.logError("No SMTP recipients.");
        return false;
    }
    for (int32_t i = 0; i < recipients.getSize(); ++i) {
        const StringBuffer* entry = recipients.sbAt(i);
        // Null entries and entries that are blank after trimming are skipped and not counted in
        // triedCount. Every other entry counts, including one rejected locally below.
        if (entry == nullptr) continue;
        StringBuffer recipient;
        recipient.setSb(*entry);
        recipient.trimWhitespace();
        if (recipient.getSize() == 0) continue;
        ++triedCount;
        // An address holding CR, LF or NUL is never sent. It goes to bad without a reply code and
        // without a progress charge, and the loop moves on.
        if (holdsLineBreakOrNul(recipient)) {
            log.logError("Recipient address holds a line break or a zero byte.");
            log.logDataQP("bad_address", recipient.getString());
            bad.appendUtf8N(recipient.getString(), recipient.getSize());
            continue;
        }
        StringBuffer command;
        appendPath(command, "RCPT TO:<", recipient);
        if (m_dsnSupported && m_dsnNotify.getSize() != 0) command.append2(" NOTIFY=", m_dsnNotify.getString());
        command.append("\r\n");
        StringBuffer reply;
        bool sent;
        int lines, code;
        // For example, with a@x accepted and b@y refused with 550, the loop ends with
        // acceptedCount 1, triedCount 2, bad holding b@y and m_lastStatus 550, and it returns
        // true.
        if (sendEnvelopeCommand(command, sp, log, sent, lines, code, reply)) {
            ++acceptedCount;
            log.logDataSb("recipient", recipient);
            accepted.appendUtf8(recipient.getString());
        } else {
            if (monitorShowsAbort(sp)) {
                sp.aborted = true;
                log.logError("Aborted by application callback during RCPT TO.");
                if (code <= 0) closeSmtpConnection();
                m_failReason = kAborted;
                return false;
            }
            StringBuffer refused;
            appendPath(refused, "RCPT TO failed: <", recipient);
            log.logError(refused.getString());
            if (lines > 0) log.logDataSb("lastResponseLine", reply);
            // Only an unsent command or a missing reply ends the whole transaction and closes the
            // connection. A reply with a code counts as a refusal of this one recipient.
            if (!sent) {
                closeSmtpConnection();
                m_failReason = kRcptNotSent;
                log.logError("Failed to send RCPT TO command.");
                return false;
            }
            if (code <= 0) {
                closeSmtpConnection();
                m_failReason = kRcptNoReply;
                log.logError("Failed to receive RCPT TO response.");
                return false;
            }
            // m_lastStatus keeps the code of the most recently refused recipient.
            m_lastStatus = code;
            log.logDataSb("bad_address", recipient);
            bad.appendUtf8(recipient.getString());
        }
        // Each recipient whose command reached the server is charged 80 progress units, whether it
        // was accepted or refused.
        if (sp.progressMonitor != nullptr && sp.progressMonitor->consumeProgress(80, log)) {
            sp.aborted = true;
            log.logError("Aborted by application callback during RCPT TO commands.");
            m_failReason = kAborted;
            return false;
        }
    }
    return true;
}

void SmtpConnImpl::skipDataProgress(uint32_t mimeSize, SocketParams& sp, LogBase& log) {
    ProgressMonitor* monitor = sp.progressMonitor;
    // Nothing is charged once an abort is already known, or when there is no monitor to charge.
    if (sp.aborted || monitor == nullptr || monitor->wasAborted()) return;
    // If charging the size makes the monitor ask for an abort, kAborted replaces the failure
    // reason set so far.
    if (monitor->consumeProgress(mimeSize, log)) {
        sp.aborted = true;
        log.logError("Aborted by application callback.");
        m_failReason = kAborted;
    }
}

bool SmtpConnImpl::sendMessageData(const DataBuffer& mime, SocketParams& sp, LogBase& log, const char* sentLogPath) {
    StringBuffer dataCommand("DATA\r\n"), reply;
    bool sent;
    int lines, code;
    if (!smtpSendGet(dataCommand, kStartData, sp, log, sent, lines, code, reply)) {
        if (monitorShowsAbort(sp)) {
            log.logError("Aborted by application callback at DATA command.");
            m_failReason = kAborted;
            closeSmtpConnection();
        } else if (!sent) {
            log.logError("SMTP failed when sending DATA command.");
            m_failReason = kDataNotSent;
            closeSmtpConnection();
        } else if (code > 0) {
            log.logError("Non-success DATA response.");
            m_failReason = kDataRefused;
        } else {
            log.logError("SMTP failed when receiving DATA response.");
            m_failReason = kDataNoReply;
            closeSmtpConnection();
        }
        skipDataProgress(mime.getSize(), sp, log);
        return false;
    }
    log.logDataUint32("mimeDataSize", mime.getSize());
    bool outOfMemory = false;
    // outOfMemory is tested first, so a stuffing failure is reported as kNoMemory even if an abort
    // was also requested. Every failure in this phase closes the connection, since part of the
    // message may already have been sent.
    if (!smtpSendData(mime, sp, log, outOfMemory)) {
        if (outOfMemory) {
            m_failReason = kNoMemory;
        } else if (monitorShowsAbort(sp)) {
            log.logError("Aborted by application callback while sending MIME data.");
            m_failReason = kAborted;
        } else {
            m_failReason = kMessageNotSent;
            log.logError("Failed when sending MIME body");
        }
        closeSmtpConnection();
        return false;
    }
    // The server is responsible for the message only once it answers 2xx here
    // (RFC 5321 4.1.1.4): no answer, or an abort after the terminator, is no delivery.
    StringBuffer terminator("\r\n.\r\n");
    // The leading CRLF ends the message's last line before the lone dot, and the server must
    // answer this with 250.
    if (!smtpSendGet(terminator, kOk, sp, log, sent, lines, code, reply)) {
        if (monitorShowsAbort(sp)) {
            log.logError("Aborted by application callback at DATA terminator.");
            m_failReason = kAborted;
        } else if (!sent) {
            log.logError("SMTP failed when sending DATA terminator.");
            m_failReason = kTerminatorNotSent;
        } else if (code <= 0) {
            log.logError("SMTP failed when receiving the DATA terminator response.");
            m_failReason = kTerminatorNoReply;
        } else {
            log.logError("Non-success DATA terminator response.");
            m_failReason = kMessageRefused;
            // A refusal ends the transaction, not the session: the server gets its QUIT,
            // unless it said it is closing the channel itself (421).
            if (code != 421) {
                LogNull quiet;
                // QUIT is sent with a LogNull, so its exchange adds nothing to the caller's log.
                sendQuit(quiet, nullptr);
            }
        }
        // Every terminator failure, a refusal included, closes the connection, after the QUIT
        // where one was sent.
        closeSmtpConnection();
        return false;
    }
    // The copy is written only after the 2xx answer and only for a non-empty path. Its result does
    // not change the return value.
    if (sentLogPath != nullptr && sentLogPath[0] != '\0') logSentMime(sentLogPath, mime, log);
    return true;
}

// The message goes out stuffed piece by piece, so a large one is never copied whole.
bool SmtpConnImpl::smtpSendData(const DataBuffer& mime, SocketParams& sp, LogBase& log, bool& outOfMemory) {
    LogContextExitor context(log, "smtpSendData");
    outOfMemory = false;
    const bool large = mime.getSize() > kNoDelayLimit;
    if (large) m_connection.setTcpNoDelay(false, log);
    DotStuffer stuffer;
    DataBuffer piece;
    uint64_t stuffedSize = 0;
    bool ok = true;
    // For example, a 600000-byte message is cut into input pieces of 262144, 262144 and 75712
    // bytes. Each is stuffed into piece and sent, and a failed send ends the loop through ok.
    for (uint32_t offset = 0; ok && offset < mime.getSize();) {
        const uint32_t n = mime.getSize() - offset < kPieceBytes ? mime.getSize() - offset : kPieceBytes;
        piece.clear();
        // Stuffing is the only step here reported as running out of memory. Its failure stops the
        // loop with outOfMemory set.
        if (!stuffer.stuffPiece(mime.getData() + offset, n, piece)) {
            outOfMemory = true;
            ok = false;
            break;
        }
        // For example, a first stuffed piece of 262150 bytes copies only its first 2500 bytes to
        // the transcript. Because the running total passes 2500 with this piece, the marker is
        // added exactly once, and later pieces copy nothing.
        if (stuffedSize < kTranscriptDataBytes) {
            const uint32_t room = kTranscriptDataBytes - uint32_t(stuffedSize);
            m_sessionLog.appendN(reinterpret_cast<const char*>(piece.getData()),
                                 piece.getSize() < room ? piece.getSize() : room);
        }
        stuffedSize += piece.getSize();
        if (stuffedSize > kTranscriptDataBytes && stuffedSize - piece.getSize() <= kTranscriptDataBytes)
            m_sessionLog.append("\n...\n");
        ok = m_connection.sendBytes2(piece.getData(), piece.getSize(), m_maxSendChunk, m_idleTimeoutMs, sp, log);
        offset += n;
    }
    // No-delay is switched back on after the loop, whether it ended in success or failure.
    if (large) m_connection.setTcpNoDelay(true, log);
    if (sp.progressMonitor != nullptr) sp.progressMonitor->progressInfo(ok ? "SmtpDataSent" : "SmtpDataSendFailed", "...");
    // Socket results are logged for a send failure, but not when memory ran out.
    if (!ok && !outOfMemory) sp.logSocketResults("sendDataToSmtp", log);
    return ok;
}

bool SmtpConnImpl::logSentMime(const char* path, const DataBuffer& mime, LogBase& log) {
    // The file is opened for appending, so each logged message follows the earlier ones, each
    // between its own begin and end marker lines.
    FILE* file = fopenWithLog(path, "ab", log);
    if (file == nullptr) return false;
    static const char kBegin[] = "--BEGIN SENT TARNVIK EMAIL--\n";
    static const char kEnd[] = "\n--END SENT TARNVIK EMAIL--\n";
    // sizeof counts the terminating zero, hence the -1 on every marker write.
    bool ok = std::fwrite(kBegin, 1, sizeof kBegin - 1, file) == sizeof kBegin - 1;
    DotStuffer stuffer;
    DataBuffer piece;
    for (uint32_t offset = 0; ok && offset < mime.getSize();) {
        const uint32_t n = mime.getSize() - offset < kPieceBytes ? mime.getSize() - offset : kPieceBytes;
        piece.clear();
        // The copy is stuffed piece by piece, just as on the wire. A stuffing failure or a short
        // write stops the loop, and the end marker is then not written.
        ok = stuffer.stuffPiece(mime.getData() + offset, n, piece) &&
             std::fwrite(piece.getData(), 1, piece.getSize(), file) == piece.getSize();
        offset += n;
    }
    ok = ok && std::fwrite(kEnd, 1, sizeof kEnd - 1, file) == sizeof kEnd - 1;
    // The file is closed whether or not every write succeeded.
    fcloseSafe(file);
    return ok;
}
