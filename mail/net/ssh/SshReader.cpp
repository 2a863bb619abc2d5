// The one reader of everything the server sends: it returns what its caller waits
// for, queues what belongs to another wait, answers requests, runs the key exchanges
// the server starts, and records the end of a channel or of the connection.
#include <strings.h>

#include <cstdio>

#include "foundation/LogBase.h"
#include "foundation/Psdk.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/SocketParams.h"
#include "net/ssh/SshChannel.h"
#include "net/ssh/SshKexRun.h"
#include "net/ssh/SshMessage.h"
#include "net/ssh/SshTransport.h"

namespace {

// Reads packets in genRead until one meets the caller's condition, handling every other message
// along the way. Messages meant for another wait or channel are copied into msgQueue, requests
// that want a reply get a failure answer (exit-status and exit-signal aside), and EOF, close and
// disconnect are recorded on the channel and in the out flags. Key exchange messages go to
// kexStart, kexGroup and kexReply; NEWKEYS installs the new keys, resends held messages and
// restores timeouts. While m_kexRun.waitingForRekey is set, a message that would end the read is
// kept and returned only at NEWKEYS.
constexpr const char* kKeepAliveRequest = "keepalive@openssh.com";

// At most 4,000 bytes of the data are shown.
void logExtendedData(const DataBuffer& msg, LogBase& log) {
    log.logInfo("Returning extended data...(1)");
    // Index 5 skips the type byte and the 4-byte recipient channel to reach the data type code.
    uint32_t index = 5, dataType = 0;
    DataBuffer data;
    SshMessage::parseUint32(msg, index, dataType);
    SshMessage::parseBinaryString(msg, index, data, log);
    log.logDataUint32("data_type_code", dataType);
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(data.getData()), data.getSize() < 4000 ? data.getSize() : 4000);
    if (data.getSize() > 4000) text.append("...");
    log.logDataSb("extendedData", text);
}

// False for a null channel; otherwise the message's recipient must equal the channel's client-side
// number, compared as 64-bit values.
bool forChannel(const DataBuffer& msg, const SshChannel* channel) {
    return channel != nullptr && SshMessage::recipientChannel(msg) == int64_t(channel->clientChannelNum);
}

}  // namespace

// Stores a heap copy of the payload in msgQueue, which then owns it; on any failure the copy is
// deleted and nothing is queued. calledFrom only tags the log.
bool SshTransport::queueMessage(const DataBuffer& payload, LogBase& log, int calledFrom) {
    if (log.verboseSsh) {
        log.logInfo("Queuing payload...");
        log.logData("queuedMsgType", msgTypeName(SshMessage::msgType(payload)).c_str());
        log.logDataLong("calledFrom", calledFrom);
        logTranscript("TRAN* ", "queuing payload...", "\r\n");
    }
    DataBuffer* copy = DataBuffer::createNewObject();
    if (copy == nullptr || !copy->appendBuffer(payload) || !msgQueue.appendObject(copy)) {
        delete copy;
        log.logError("Failed to queue SSH message.");
        return false;
    }
    return true;
}

// Type 100, addressed to the server's number for the channel.
bool SshTransport::sendChannelFailure(SshChannel& channel, SocketParams& params, LogBase& log) {
    DataBuffer msg;
    msg.appendChar(100);
    SshMessage::packUint32(channel.serverChannelNum, msg);
    if (sendMessageInOnePacket("CHANNEL_FAILURE", msg, params, log)) return true;
    log.logError("Error sending CHANNEL_FAILURE message");
    return false;
}

// Checks for type 1, then reads the reason code and the description in turn; the outputs may be
// partly filled when a later field fails.
bool SshTransport::parseDisconnect(const DataBuffer& msg, uint32_t& reasonCode, StringBuffer& description,
                                   LogBase& log) {
    uint32_t index = 0;
    unsigned char type = 0;
    if (!SshMessage::parseByte(msg, index, type) || type != 1) {
        log.logError("Error parsing disconnect (1)");
        return false;
    }
    if (!SshMessage::parseUint32(msg, index, reasonCode)) {
        log.logError("Error parsing disconnect (2)");
        return false;
    }
    if (!SshMessage::parseString(msg, index, description)) {
        log.logError("Error parsing disconnect (3)");
        return false;
    }
    return true;
}

// Checks for type 53, then reads the text as an XString and the language tag.
bool SshTransport::parseBanner(const DataBuffer& msg, XString& text, StringBuffer& language, LogBase& log) {
    uint32_t index = 0;
    unsigned char type = 0;
    if (!SshMessage::parseByte(msg, index, type) || type != 53) {
        log.logError("Error parsing banner message (1)");
        return false;
    }
    if (!SshMessage::parseStringX(msg, index, text)) {
        log.logError("Error parsing banner message (2)");
        return false;
    }
    if (!SshMessage::parseString(msg, index, language)) {
        log.logError("Error parsing banner message (3)");
        return false;
    }
    return true;
}

// Checks for type 80, then reads the request name and the want-reply flag; any request data after
// them is left unread.
bool SshTransport::parseGlobalRequest(const DataBuffer& msg, StringBuffer& name, bool& wantReply, LogBase& log) {
    uint32_t index = 0;
    unsigned char type = 0;
    if (!SshMessage::parseByte(msg, index, type) || type != 80) {
        log.logError("Error parsing global request (1)");
        return false;
    }
    if (!SshMessage::parseString(msg, index, name)) {
        log.logError("Error parsing global request (2)");
        return false;
    }
    if (!SshMessage::parseBool(msg, index, wantReply)) {
        log.logError("Error parsing global request (3)");
        return false;
    }
    return true;
}

// All-or-nothing parse of a type 98 message's recipient, request type and want-reply flag.
bool SshTransport::parseChannelRequest(const DataBuffer& msg, uint32_t& recipient, StringBuffer& type,
                                       bool& wantReply) {
    uint32_t index = 0;
    unsigned char number = 0;
    return SshMessage::parseByte(msg, index, number) && number == 98 &&
           SshMessage::parseUint32(msg, index, recipient) && SshMessage::parseString(msg, index, type) &&
           SshMessage::parseBool(msg, index, wantReply);
}

// Parses again from the start to reach the exit status that follows the want-reply flag.
bool SshTransport::parseExitStatus(const DataBuffer& msg, uint32_t& recipient, StringBuffer& type,
                                   uint32_t& status) {
    uint32_t index = 0;
    unsigned char number = 0;
    bool wantReply = false;
    return SshMessage::parseByte(msg, index, number) && number == 98 &&
           SshMessage::parseUint32(msg, index, recipient) && SshMessage::parseString(msg, index, type) &&
           SshMessage::parseBool(msg, index, wantReply) && SshMessage::parseUint32(msg, index, status);
}

// False ends the read with false; endRead ends it with true and no message.
bool SshTransport::handleChannelRequest(const DataBuffer& payload, SshChannel* channel, SocketParams& params,
                                        LogBase& log, bool& endRead) {
    endRead = false;
    log.logInfo("Received CHANNEL REQUEST message");
    uint32_t recipient = 0;
    StringBuffer type;
    bool wantReply = false;
    // A request that does not parse is skipped and the read goes on.
    if (!parseChannelRequest(payload, recipient, type, wantReply)) {
        log.logError("Failed to parse CHANNEL_REQUEST");
        return true;
    }
    log.logDataSb("requestType", type);
    log.logDataLong("wantReply", wantReply ? 1 : 0);
    logTranscript("TRAN* Request Type: ", type.getString(), "\r\n");
    logTranscriptInt("TRAN* Channel: ", recipient, "\r\n");
    // An exit status for this channel is stored on it; one for any other channel is queued for
    // that channel's reader.
    if (type.equals("exit-status")) {
        if (channel != nullptr && recipient == channel->clientChannelNum) {
            uint32_t status = 0;
            StringBuffer ignored;
            if (parseExitStatus(payload, recipient, ignored, status)) {
                channel->exitStatusReceived = true;
                channel->exitStatus = status;
                log.logDataUint32("exitStatusCode", status);
            }
        } else {
            queueMessage(payload, log, 11);
        }
        return true;
    }
    // A keepalive is answered with an IGNORE and, when a reply is wanted, a CHANNEL_FAILURE, which
    // the transcript marks as normal. A send error ends the read with no message.
    if (type.containsSubstringNoCase(kKeepAliveRequest)) {
        DataBuffer empty;
        if (!sendIgnore(empty, params, log)) {
            endRead = true;
            return true;
        }
        if (wantReply && channel != nullptr) {
            if (!sendChannelFailure(*channel, params, log)) {
                endRead = true;
                return true;
            }
            logTranscript("TRAN* ", "(this is not actually a failure, it is normal)", "\r\n");
        }
        return true;
    }
    // exit-signal is neither answered nor stored.
    if (type.equals("exit-signal")) return true;
    // Any other request gets a CHANNEL_FAILURE when it wants a reply and a channel is known.
    if (wantReply && channel != nullptr && !sendChannelFailure(*channel, params, log)) endRead = true;
    return true;
}

// No keys both sides agree on will come: the connection ends, and with it what was held
// for them, so that a later send fails instead of waiting for them.
bool SshTransport::failKeyExchange(SocketParams& params, LogBase& log) {
    // The run state goes back to its defaults and held messages are discarded before the stream
    // closes; the result is always false.
    m_kexRun = SshKexRun{};
    m_heldDuringKex.clear();
    failStream(params, log);
    return false;
}

// Returns true with satisfied and msgTypeOut set when a message meets the condition, false on
// timeout, abort, disconnect or error, and in a few handled cases true with no message.
// overallTimeoutMs of 0 means no overall limit; eof, closed and disconnected report what arrived
// on the way.
bool SshTransport::genRead(int condition, uint32_t idleTimeoutMs_1, uint32_t overallTimeoutMs, SshChannel* channel,
                           bool& eof, bool& closed, DataBuffer& payload, uint32_t& msgTypeOut, bool& disconnected,
                           SocketParams& params, LogBase& log, bool& satisfied) {
    eof = closed = disconnected = satisfied = false;
    msgTypeOut = 0;
    payload.clear();
    const uint32_t start = Psdk::getTickCount();
    SshKexRun& run = m_kexRun;
    // Reset on each call: whether a result was already taken during a re-key, and the first-block
    // timeout, which NEWKEYS may change below.
    run.satisfiedDuringRekey = false;
    run.idleTimeoutMs_1 = idleTimeoutMs_1;
    DataBuffer msg;

    static const char* const kHeldInfo[] = {
        "Received SSH2_MSG_CHANNEL_DATA, but waiting for rekey to complete.",
        "Received SSH2_MSG_CHANNEL_EXTENDED_DATA, but waiting for rekey to complete.",
        "Received SSH2_MSG_CHANNEL_EOF, but waiting for rekey to complete.",
        "Received SSH2_MSG_CHANNEL_CLOSE, but waiting for rekey to complete.",
        "Received SSH_RC_CHANNEL_OPEN_RESPONSE, but waiting for rekey to complete.",
        "Received SSH2_MSG_CHANNEL_OPEN_FAILURE, but waiting for rekey to complete.",
        "Received SSH2_MSG_UNIMPLEMENTED, but waiting for rekey to complete.",
        "Received SSH_RC_WINDOW_ADJUST, but waiting for rekey to complete."};
    // Answers true when the read ends now. While a re-key runs the first message is held
    // as the result and any later one is queued, so none is lost or run together.
    auto deliver = [&](uint32_t type, int heldInfo, bool withPayload) -> bool {
        // Example: channel data arrives during a re-key, so it becomes the result and the loop
        // goes on; a second data packet is queued; the read returns true only when NEWKEYS
        // arrives.
        if (run.waitingForRekey) {
            log.logInfo(kHeldInfo[heldInfo]);
            if (satisfied) {
                if (withPayload) queueMessage(msg, log, 16);
                return false;
            }
            run.satisfiedDuringRekey = true;
        }
        if (withPayload) payload.appendBuffer(msg);
        msgTypeOut = type;
        satisfied = true;
        return !run.waitingForRekey;
    };

    for (;;) {
        // The overall limit is checked only between packets, not while one is being read.
        if (overallTimeoutMs && Psdk::getTickCount() - start > overallTimeoutMs) {
            log.logError("ReadTimeoutMs exceeded.");
            log.logDataUint32("ReadTimeoutMs", overallTimeoutMs);
            params.timedOut = true;
            return false;
        }
        if (!readSshPacket(msg, run.idleTimeoutMs_1, params, log)) {
            params.logSocketResults("sshGenRead", log);
            return false;
        }
        if (params.spAbortCheck()) return false;
        // An empty payload comes from a packet whose padding left no payload bytes.
        if (msg.getSize() == 0) {
            log.logError("Payload is empty!");
            return false;
        }
        const uint32_t type = msg.getData()[0];
        logTranscript("TRAN< ", msgTypeName(type).c_str(), "\r\n");
        if (log.verboseSsh) log.logDataUint32("mType", type);
        const bool mine = forChannel(msg, channel);
        const bool raw = condition == kRaw;

        switch (type) {
            case 94:
                // Channel data is returned only for this channel in a data or raw wait; otherwise
                // it is queued, tagged 1 when there is no channel or the wait is of another kind
                // and 2 when it belongs to another channel.
                if ((condition == kChannelData || raw) && mine) {
                    if (log.verboseSsh) {
                        char text[48];
                        snprintf(text, sizeof text, "msgType=%u; len=%u", type, msg.getSize());
                        log.logData("payload", text);
                        logTranscriptInt("TRAN* payload size: ", msg.getSize(), "\r\n");
                    }
                    if (deliver(type, 0, true)) return true;
                    continue;
                }
                queueMessage(msg, log, channel == nullptr || !(condition == kChannelData || raw) ? 1 : 2);
                break;
            case 95:
                // Extended data also ends a wait for extended data only.
                if ((condition == kChannelData || condition == kExtendedOnly || raw) && mine) {
                    if (log.verboseSsh) logExtendedData(msg, log);
                    if (deliver(type, 1, true)) return true;
                    continue;
                }
                {
                    const bool wrongWait =
                        channel == nullptr || !(condition == kChannelData || condition == kExtendedOnly || raw);
                    if (log.verboseSsh) log.logInfo(wrongWait ? "Queueing extended data...(1)" : "Queueing extended data...(2)");
                    queueMessage(msg, log, wrongWait ? 3 : 4);
                }
                break;
            case 96:
                // EOF for this channel is always recorded on it and in eof, but ends the read only
                // in a data, extended or raw wait.
                if (mine) {
                    channel->eofReceived = true;
                    eof = true;
                    if (condition == kChannelData || condition == kExtendedOnly || raw) {
                        if (deliver(type, 2, true)) return true;
                        continue;
                    }
                } else {
                    queueMessage(msg, log, channel ? 9 : 10);
                }
                break;
            case 97:
                if (channel != nullptr && log.verboseSsh) {
                    log.logInfo("Received CHANNEL CLOSE from server.");
                    log.logDataUint32("serverChannelNum", channel->serverChannelNum);
                    log.logDataUint32("clientChannelNum", channel->clientChannelNum);
                    log.logDataLong("targetChannelNum", static_cast<int32_t>(SshMessage::recipientChannel(msg)));
                }
                // On the server's close, a close is sent back unless one was already sent, then
                // the message is handled like EOF.
                if (mine) {
                    channel->closeReceived = true;
                    closed = true;
                    if (!channel->closeSent && (!sendChannelClose(*channel, params, log) || params.spAbortCheck()))
                        return false;
                    if (condition == kChannelData || condition == kExtendedOnly || raw) {
                        if (deliver(type, 3, true)) return true;
                        continue;
                    }
                } else {
                    queueMessage(msg, log, channel ? 7 : 8);
                }
                break;
            case 91:
            case 92:
                // Open confirmation or failure ends only a channel-open wait for this channel; for
                // another channel it is queued.
                if (mine && condition == kChannelOpen) {
                    if (deliver(type, type == 91 ? 4 : 5, true)) return true;
                    continue;
                }
                if (!mine) queueMessage(msg, log, type == 91 ? 5 : 6);
                break;
            case 93: {
                // Index 1 skips the type byte. The window grows by the adjustment, capped at
                // 0xFFFFFFFF: with 0xFFFFFF00 open, adding 0x200 gives 0xFFFFFFFF.
                uint32_t index = 1, recipient = 0, bytes = 0;
                if (SshMessage::parseUint32(msg, index, recipient) && SshMessage::parseUint32(msg, index, bytes)) {
                    if (mine) channel->sendWindow = bytes > 0xFFFFFFFFu - channel->sendWindow
                                                        ? 0xFFFFFFFFu
                                                        : channel->sendWindow + bytes;
                    else queueMessage(msg, log, 14);
                }
                // A window-adjust wait ends on any window adjust message, whichever channel it
                // names, and returns no payload.
                if (condition == kWindowAdjust) {
                    if (deliver(type, 7, false)) return true;
                    continue;
                }
                break;
            }
            case 98: {
                bool endRead = false;
                // handleChannelRequest answers true on every path, so the read ends here only
                // through endRead, with true and no message.
                if (!handleChannelRequest(msg, channel, params, log, endRead)) return false;
                if (endRead) return true;
                break;
            }
            case 99:
            case 100:
                // Success and failure replies for this channel are consumed here; others are
                // queued.
                if (!mine) {
                    if (type == 99 && channel != nullptr) {
                        log.logDataLong("requestedChannelNum", static_cast<int32_t>(SshMessage::recipientChannel(msg)));
                        log.logDataUint32("clientChannelNum", channel->clientChannelNum);
                        log.logDataUint32("payloadLen", msg.getSize());
                        log.logDataHexDump("payloadBytes", msg.getData(), msg.getSize() < 256 ? msg.getSize() : 256);
                    }
                    queueMessage(msg, log, type == 99 ? 12 : 13);
                }
                break;
            case 1:
                // A DISCONNECT closes the stream and ends the read with false; its reason code and
                // text stay in disconnectReasonCode and disconnectReason.
                disconnected = true;
                log.logInfo("Received DISCONNECT message");
                disconnectReason.clear();
                parseDisconnect(msg, disconnectReasonCode, disconnectReason, log);
                log.logDataSb("DisconnectReason", disconnectReason);
                logTranscript("TRAN* Reason: ", disconnectReason.getString(), "\r\n");
                failStream(params, log);
                return false;
            case 2:
                break;
            case 3:
                log.logInfo("[SSH] Received UNIMPLEMENTED message");
                // During a channel-open wait, UNIMPLEMENTED comes back as a satisfied result but
                // with false; during a re-key it is only logged.
                if (condition == kChannelOpen) {
                    if (run.waitingForRekey) {
                        log.logInfo(kHeldInfo[6]);
                        break;
                    }
                    payload.appendBuffer(msg);
                    msgTypeOut = type;
                    satisfied = true;
                    return false;
                }
                break;
            case 4:
                log.logInfo("[SSH] Received DEBUG message");
                break;
            case 6:
                log.logInfo("Received unexpected SERVICE_ACCEPT message.");
                break;
            case 20:
                // A KEXINIT from the server starts a re-key; any failure in the exchange ends the
                // connection through failKeyExchange.
                if (!kexStart(run, msg, params, log)) return failKeyExchange(params, log);
                continue;
            case 31:
                // Type 31 is the group-exchange group when expectingGexGroup is set and the
                // exchange reply otherwise.
                if (expectingGexGroup) {
                    if (!kexGroup(run, msg, params, log)) return failKeyExchange(params, log);
                    continue;
                }
                if (!kexReply(run, msg, params, log)) return failKeyExchange(params, log);
                continue;
            case 33:
                if (!kexReply(run, msg, params, log)) return failKeyExchange(params, log);
                continue;
            case 21:
                log.logInfo("--rekey-- Received SSH2_MSG_NEWKEYS");
                log.logInfo("[SSH] Received newkeys message");
                logTranscript("TRAN* ", "SSH Key Exchange Success.", "\r\n");
                log.logInfo("SSH Key Exchange Success.");
                // The new keys are installed before the held messages are resent, so those go out
                // under them.
                activateNewKeys(log);
                run.waitingForRekey = false;
                if (!sendHeldMessages(params, log)) return false;
                // A result taken during the re-key is returned now.
                if (run.satisfiedDuringRekey) {
                    log.logInfo("Return condition previously satisfied, got the REKEY we were waiting for...");
                    return true;
                }
                if (!raw) {
                    log.logInfo("Return condition still not satisfied...");
                    log.logDataLong("returnCondition", condition);
                }
                // A timeout that is 4000 ms goes back to its saved value when that lies between 1
                // and 3999 ms.
                if (idleTimeoutMs == 4000 && rekeySavedIdleTimeoutMs >= 1 && rekeySavedIdleTimeoutMs <= 3999) {
                    log.logInfo("Restoring idleTimeoutMs...");
                    log.logDataUint32("rekeySavedIdleTimeoutMs", rekeySavedIdleTimeoutMs);
                    idleTimeoutMs = rekeySavedIdleTimeoutMs;
                }
                if (run.idleTimeoutMs_1 == 4000 && rekeySavedIdleTimeoutMs_1 >= 1 && rekeySavedIdleTimeoutMs_1 <= 3999) {
                    log.logInfo("Restoring idleTimeoutMs_1...");
                    log.logDataUint32("rekeySavedIdleTimeoutMs_1", rekeySavedIdleTimeoutMs_1);
                    run.idleTimeoutMs_1 = rekeySavedIdleTimeoutMs_1;
                }
                break;
            case 51:
            case 52:
                // Types 51 and 52 are always left in msgQueue for the wait that asks for them.
                queueMessage(msg, log, 15);
                break;
            case 53: {
                log.logInfo("[SSH] Received USERAUTH_BANNER");
                XString text;
                StringBuffer language;
                if (parseBanner(msg, text, language, log)) {
                    // Only a banner that parses replaces authBanner; a non-empty one is also
                    // passed to the progress monitor.
                    authBanner.clear();
                    authBanner.appendUtf8(text.getUtf8());
                    if (params.progressMonitor != nullptr && authBanner.getUtf8Sb().getSize())
                        params.progressMonitor->progressInfo("authBanner", authBanner.getUtf8());
                }
                break;
            }
            case 60:
                log.logError("Received unexpected SSH2_MSG_USERAUTH_PK_OK message");
                break;
            case 80: {
                log.logInfo("[SSH] Received GLOBAL_REQUEST");
                StringBuffer name;
                bool wantReply = false;
                if (parseGlobalRequest(msg, name, wantReply, log)) {
                    log.logDataSb("GlobalRequestName", name);
                    log.logDataLong("WantReply", wantReply ? 1 : 0);
                    // Every global request that wants a reply is refused with type 82; a failed
                    // send ends the read with false.
                    if (wantReply) {
                        DataBuffer reply;
                        reply.appendChar(82);
                        if (!sendMessageInOnePacket("SSH2_MSG_REQUEST_FAILURE", reply, params, log)) {
                            log.logError("Error sending SSH2_MSG_REQUEST_FAILURE message to server");
                            return false;
                        }
                    }
                }
                break;
            }
            default:
                // In raw mode outside a re-key, unknown types fall through to be returned below;
                // otherwise the read ends at once with true.
                if (raw && !run.waitingForRekey) break;
                log.logInfo("Received unexpected SSH message");
                log.logData("msgType", msgTypeName(type).c_str());
                return true;
        }
        if (params.spAbortCheck()) return false;
        // In raw mode outside a re-key, any message that reaches here is also returned as the
        // result after its case has run.
        if (raw && !run.waitingForRekey) {
            payload.appendBuffer(msg);
            msgTypeOut = type;
            satisfied = true;
            return true;
        }
    }
}
