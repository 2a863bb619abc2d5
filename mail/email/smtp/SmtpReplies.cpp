// Commands to the server with their transcript, and the readers of its replies.
#include "email/smtp/SmtpConnImpl.h"

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/SocketParams.h"

namespace {

// The decimal number in the first three bytes; -1 when they are not three digits.
int replyCode(const StringBuffer& line) {
    // Builds the code digit by digit: "250-SIZE" gives 2, then 25, then 250. Any non-digit among
    // the first three bytes gives -1.
    int code = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        const unsigned char ch = line.charAt(i);
        if (ch < '0' || ch > '9') return -1;
        code = code * 10 + (ch - '0');
    }
    return code;
}

// Any 2xx reply satisfies any 2xx expectation: expecting 250 and getting 221 matches. Other codes
// must be exact, so expecting 354 and getting 250 fails.
bool codeMatches(int code, int expected) {
    return code == expected || (code >= 200 && code < 300 && expected >= 200 && expected < 300);
}

// A hyphen in the fourth byte marks a line that is not the last of its reply. "250-PIPELINING"
// continues; "250 OK" ends the reply.
bool isContinuation(const StringBuffer& line) { return line.getSize() >= 4 && line.charAt(3) == '-'; }

}  // namespace

// The transcript and the log show the command unmasked.
bool SmtpConnImpl::sendCmdToSmtp(const StringBuffer& command, SocketParams& sp, LogBase& log) {
    LogContextExitor context(log, "sendCmdToSmtp");
    StringBuffer display;
    display.setSb(command);
    return sendCommand(command, display, sp, log);
}

// Outside verbose logging, the transcript, log and progress event see only a placeholder. An AUTH
// PLAIN keeps its verb so the step stays recognisable. The display copy is wiped afterwards
// because in verbose mode it holds the secret.
bool SmtpConnImpl::sendSecretCmdToSmtp(const StringBuffer& command, SocketParams& sp, LogBase& log) {
    StringBuffer display;
    if (log.verboseLogging)
        display.setSb(command);
    else
        display.setString(command.beginsWith("AUTH PLAIN") ? "AUTH PLAIN <password>\r\n" : "<password>\r\n");
    const bool ok = sendCommand(command, display, sp, log);
    display.secureClear();
    return ok;
}

bool SmtpConnImpl::sendCommand(const StringBuffer& command, StringBuffer& display, SocketParams& sp, LogBase& log) {
    // CR LF is shown as <CRLF>, so the transcript keeps each command readable. The command is
    // appended before the send, so it is there even when the send fails.
    display.replaceAll("\r\n", "<CRLF>");
    m_sessionLog.appendSb(display);
    const bool ok =
        m_connection.sendBytes2(command.getString(), command.getSize(), m_maxSendChunk, m_idleTimeoutMs, sp, log);
    // The progress event and the log get the display text, never the raw command.
    if (sp.progressMonitor != nullptr) sp.progressMonitor->progressInfo("SmtpCmdSent", display.getString());
    log.logDataSbTrimmed(ok ? "SmtpCmdSent" : "SmtpCmdSendFailed", display);
    if (!ok) sp.logSocketResults("sendCmdToSmtp", log);
    return ok;
}

// The transcript gets the line exactly as received. Only the progress event and the log get the
// whitespace-trimmed copy.
bool SmtpConnImpl::readReplyLine(StringBuffer& line, SocketParams& sp, LogBase& log) {
    if (!m_connection.receiveUntilMatch("\r\n", line, m_idleTimeoutMs, sp, log)) return false;
    m_sessionLog.appendSb(line);
    StringBuffer trimmed;
    trimmed.setSb(line);
    trimmed.trimWhitespace();
    if (sp.progressMonitor != nullptr) sp.progressMonitor->progressInfo("SmtpCmdResp", trimmed.getString());
    log.logDataSb("SmtpCmdResp", trimmed);
    return true;
}

// Reads one line only and does not follow continuation lines. After a failed read or an unparsable
// code, code stays -1 and m_lastStatus stays 0.
bool SmtpConnImpl::expectCommandResponseString(int expected, StringBuffer& line, SocketParams& sp, LogBase& log,
                                               int& code) {
    LogContextExitor context(log, "expectCommandResponseString");
    if (log.verboseLogging) log.logDataLong("expectedNumber", expected);
    code = -1;
    m_lastStatus = 0;
    if (!readReplyLine(line, sp, log)) return false;
    const int parsed = replyCode(line);
    if (parsed < 0) return false;
    code = m_lastStatus = parsed;
    return codeMatches(parsed, expected);
}

// Reads lines until one lacks the continuation hyphen and takes the code from that last line. Code
// -1 means the read failed, while -2 means the last line had no three-digit code. The abort check
// and the size cap run only between continuation lines, so the final line never trips them.
bool SmtpConnImpl::smtpGetResponse(int expected, SocketParams& sp, LogBase& log, int& lineCount, int& code,
                                   StringBuffer& lastLine) {
    code = -1;
    lineCount = 0;
    m_lastStatus = 0;
    uint32_t replyBytes = 0;
    for (;;) {
        if (!readReplyLine(lastLine, sp, log)) {
            sp.logSocketResults("smtpGetResponse", log);
            log.logError("Failed to get SMTP command response...");
            return false;
        }
        ++lineCount;
        replyBytes += lastLine.getSize();
        // Too short to hold a code plus its separator byte, so isContinuation could not judge it.
        if (lastLine.getSize() < 4) {
            log.logError("Unrecognized response from SMTP server");
            log.logError(lastLine.getString());
            return false;
        }
        if (!isContinuation(lastLine)) break;
        if (sp.progressMonitor != nullptr && sp.progressMonitor->abortCheck()) {
            sp.aborted = true;
            log.logError("Aborted by application callback.");
            return false;
        }
        if (replyBytes > kMaxReplyBytes) {
            log.logError("SMTP reply too long.");
            return false;
        }
    }
    const int parsed = replyCode(lastLine);
    if (parsed < 0) {
        log.logError("Failed to parse response status code from SMTP response.");
        log.logDataQP("responseQP", lastLine.getString());
        code = -2;
        return false;
    }
    code = m_lastStatus = parsed;
    // lastLine is trimmed only after parsing, so callers receive it without its line ending.
    lastLine.trimWhitespace();
    if (codeMatches(parsed, expected)) return true;
    log.logError(lastLine.getString());
    return false;
}

// Appends every line, with its line ending, to whatever reply already holds. The cap counts that
// earlier content too and is checked before each append, so reply never grows past kMaxReplyBytes.
bool SmtpConnImpl::readFullReply(int expected, StringBuffer& reply, SocketParams& sp, LogBase& log) {
    m_lastStatus = 0;
    StringBuffer line;
    do {
        if (!readReplyLine(line, sp, log)) {
            sp.logSocketResults("readFullReply", log);
            log.logError("Failed to get SMTP command response...");
            return false;
        }
        if (reply.getSize() + line.getSize() > kMaxReplyBytes) {
            log.logError("SMTP reply too long.");
            return false;
        }
        reply.appendSb(line);
    } while (isContinuation(line));
    const int parsed = replyCode(line);
    if (parsed < 0) {
        log.logError("Failed to parse response status code from SMTP response.");
        log.logDataQP("responseQP", line.getString());
        return false;
    }
    m_lastStatus = parsed;
    if (codeMatches(parsed, expected)) return true;
    StringBuffer trimmed;
    trimmed.setSb(reply);
    trimmed.trimWhitespace();
    log.logError(trimmed.getString());
    return false;
}

// Any line whose text after the code and separator starts with "DSN", in any case, sets
// m_dsnSupported. Nothing here clears it, so an earlier true value stays.
bool SmtpConnImpl::readReplyNotingDsn(int expected, StringBuffer& lastLine, SocketParams& sp, LogBase& log) {
    m_lastStatus = 0;
    uint32_t replyBytes = 0;
    for (;;) {
        if (!readReplyLine(lastLine, sp, log)) return false;
        replyBytes += lastLine.getSize();
        if (lastLine.getSize() <= 3) {
            log.logError(lastLine.getString());
            return false;
        }
        // Offset 4 skips the code and its separator, as in "250-" or "250 ".
        if (lastLine.getSize() > 4 && StringBuffer(lastLine.getString() + 4).beginsWithNoCase("DSN"))
            m_dsnSupported = true;
        if (!isContinuation(lastLine)) break;
        if (replyBytes > kMaxReplyBytes) {
            log.logError("SMTP reply too long.");
            return false;
        }
    }
    const int parsed = replyCode(lastLine);
    // An unparsable last line leaves m_lastStatus at 0 rather than a negative value.
    m_lastStatus = parsed < 0 ? 0 : parsed;
    if (parsed >= 0 && codeMatches(parsed, expected)) return true;
    log.logError(lastLine.getString());
    return false;
}

// Consumes the continuation lines that follow a line the caller already read. The codes are not
// checked: the result only reports a failed read or an exceeded cap, and the byte count starts
// with the first line's size.
bool SmtpConnImpl::readRestOfReply(const StringBuffer& firstLine, SocketParams& sp, LogBase& log) {
    StringBuffer line;
    line.setSb(firstLine);
    uint32_t replyBytes = line.getSize();
    while (isContinuation(line)) {
        if (!readReplyLine(line, sp, log) || replyBytes > kMaxReplyBytes) return false;
        replyBytes += line.getSize();
    }
    return true;
}

// The outputs are reset first, so a failed send leaves code -1, lineCount 0 and lastLine empty.
// sent tells the caller whether a failure came from the send or from the reply.
bool SmtpConnImpl::smtpSendGet(const StringBuffer& command, int expected, SocketParams& sp, LogBase& log, bool& sent,
                               int& lineCount, int& code, StringBuffer& lastLine) {
    LogContextExitor context(log, "smtpSendGet");
    sent = false;
    lineCount = 0;
    code = -1;
    lastLine.clear();
    if (!sendCmdToSmtp(command, sp, log)) {
        log.logError("Failed to send command to SMTP server.");
        return false;
    }
    sent = true;
    return smtpGetResponse(expected, sp, log, lineCount, code, lastLine);
}
