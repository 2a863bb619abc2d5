// Direct-tcpip channels: opening, sending within the server's window and packet size,
// receiving with the client's window, EOF and CLOSE.
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/SocketParams.h"
#include "net/ssh/SshChannel.h"
#include "net/ssh/SshMessage.h"
#include "net/ssh/SshTransport.h"

// Sends a channel open for channel and waits for the server's answer. It returns true only for a
// confirmation whose five fields all parse; that confirmation fills in the server's channel
// number, windows and packet size. On a failure reply it returns false, with reasonCode and
// description holding whatever could be parsed. replyMsgType tells the caller which answer came.
bool SshTransport::openChannel(SshChannel& channel, uint32_t& replyMsgType, uint32_t& reasonCode,
                               StringBuffer& description, SocketParams& params, LogBase& log, bool& disconnected) {
    replyMsgType = 0;
    reasonCode = 0;
    description.clear();
    disconnected = false;
    StringBuffer originator;
    uint32_t originatorPort = 0;
    // The socket's own local address and port are sent as the originator fields of a direct-tcpip
    // request.
    socket.getSockName(originator, originatorPort, log);

    DataBuffer msg;
    // 90 is the SSH channel-open message. It carries the channel type, the client number, the
    // initial window and the maximum packet size. For direct-tcpip it also carries the target host
    // and port and the originator.
    msg.appendChar(90);
    SshMessage::packStringSb(channel.channelType, msg);
    SshMessage::packUint32(channel.clientChannelNum, msg);
    SshMessage::packUint32(static_cast<uint32_t>(channel.clientInitialWindowSize), msg);
    SshMessage::packUint32(channel.clientMaxPacketSize, msg);
    if (channel.channelType.equals("direct-tcpip")) {
        SshMessage::packStringSb(channel.directTcpHost, msg);
        SshMessage::packUint32(channel.directTcpPort, msg);
        SshMessage::packStringSb(originator, msg);
        SshMessage::packUint32(originatorPort, msg);
    }
    log.logDataSb("channelType", channel.channelType);
    log.logDataUint32("clientChannel", channel.clientChannelNum);
    log.logDataLong("clientInitialWindowSize", channel.clientInitialWindowSize);
    log.logDataUint32("clientMaxPacketSize", channel.clientMaxPacketSize);
    log.logDataSb("directTcpHost", channel.directTcpHost);
    log.logDataUint32("directTcpPort", channel.directTcpPort);
    log.logDataSb("originatorIP", originator);
    log.logDataUint32("originatorPort", originatorPort);
    if (sendMessageInOnePacket("CHANNEL_OPEN", msg, params, log)) log.logInfo("Sent open channel request");
    else log.logError("Error sending open channel request");

    DataBuffer reply;
    bool eof = false, closed = false, satisfied = false;
    bool read;
    {
        LogContextExitor context(log, "genRead_14");
        // genRead with kChannelOpen reads, under the transport's idle timeout, until a message
        // answering the open arrives. The reply's type lands in replyMsgType.
        read = genRead(kChannelOpen, idleTimeoutMs, 0, &channel, eof, closed, reply, replyMsgType, disconnected,
                       params, log, satisfied);
    }
    if (!read || !satisfied) return false;
    uint32_t index = 0;
    unsigned char type = 0;
    // 91 is the open confirmation. It holds the type byte, our channel number, the server's
    // channel number, its initial window and its maximum packet size.
    if (replyMsgType == 91) {
        // Every field must be there: a confirmation cut short would leave the server's
        // channel number 0 and send the data to someone else's channel.
        uint32_t recipient = 0, serverChannel = 0, window = 0, maxPacket = 0;
        const char* error = nullptr;
        if (!SshMessage::parseByte(reply, index, type)) error = "Error parsing channel open response (1)";
        else if (!SshMessage::parseUint32(reply, index, recipient)) error = "Error parsing channel open response (2)";
        else if (!SshMessage::parseUint32(reply, index, serverChannel))
            error = "Error parsing channel open response (3)";
        else if (!SshMessage::parseUint32(reply, index, window)) error = "Error parsing channel open response (4)";
        else if (!SshMessage::parseUint32(reply, index, maxPacket)) error = "Error parsing channel open response (5)";
        if (error != nullptr) {
            log.logError(error);
            return false;
        }
        channel.serverChannelNum = serverChannel;
        channel.serverInitialWindowSize = window;
        // The send window starts at the server's initial window; sendChannelData draws it down
        // from here.
        channel.sendWindow = window;
        channel.serverMaxPacketSize = maxPacket;
        log.logDataUint32("ClientChannelNum", recipient);
        log.logDataUint32("ServerChannelNum", serverChannel);
        log.logDataUint32("ServerInitialWindowSize", window);
        log.logDataUint32("ServerMaxPacketSize", maxPacket);
        return true;
    }
    // 92 is the open failure. It holds the type byte, our channel number, a reason code and a
    // description string. Parsing stops at the first field that fails, so later fields keep their
    // cleared values.
    if (replyMsgType == 92) {
        uint32_t recipient = 0;
        if (!SshMessage::parseByte(reply, index, type)) log.logError("Error parsing channel open failure (1)");
        else if (!SshMessage::parseUint32(reply, index, recipient)) log.logError("Error parsing channel open failure (2)");
        else if (!SshMessage::parseUint32(reply, index, reasonCode)) log.logError("Error parsing channel open failure (3)");
        else if (!SshMessage::parseString(reply, index, description))
            log.logError("Error parsing channel open failure (4)");
        log.logDataUint32("reasonCode", reasonCode);
        log.logDataSb("errorDescrip", description);
        return false;
    }
    log.logError("Unexpected message type received in response to open channel request.");
    log.logDataUint32("messageType", replyMsgType);
    return false;
}

// Sends length bytes as CHANNEL_DATA messages. Each chunk fits the send window and is at most the
// smaller of the server's maximum packet and maxChunk, less 64 bytes of room for headers. When the
// window is spent, it blocks in readWindowAdjust until the server grants more. Example: server max
// 32768, maxChunk 16384, ample window and 40000 bytes give chunks of 16320, 16320 and 7360.
bool SshTransport::sendChannelData(SshChannel& channel, const void* bytes, uint32_t length, uint32_t maxChunk,
                                   SocketParams& params, LogBase& log) {
    // A maxChunk below 1024 is raised to 1024, so a zero or tiny value from the caller still lets
    // data through.
    if (maxChunk < 1024) maxChunk = 1024;
    const unsigned char* next = static_cast<const unsigned char*>(bytes);
    uint32_t remaining = length;
    while (remaining > 0) {
        const uint32_t limit = channel.serverMaxPacketSize < maxChunk ? channel.serverMaxPacketSize : maxChunk;
        uint32_t n = limit > 64 ? limit - 64 : 0;
        if (n > remaining) n = remaining;
        // With sendWindow at 10000 and a 16320-byte limit, 10000 bytes go out and the next pass
        // finds the window at 0.
        if (n > channel.sendWindow) n = channel.sendWindow;
        // n is 0 here when the send window is exhausted. Reading a WINDOW_ADJUST refills
        // sendWindow, and the loop retries with the same remaining bytes.
        if (n == 0) {
            bool eof = false, closed = false, disconnected = false;
            if (!readWindowAdjust(channel, false, eof, closed, params, log, disconnected)) {
                params.logSocketResults("sshWindowAdjust", log);
                log.logError("Failed to read WINDOW_ADJUST..");
                log.logDataLong("disconnected", disconnected ? 1 : 0);
                return false;
            }
            continue;
        }
        DataBuffer msg;
        if (!msg.ensureBuffer(n + 16)) return false;
        // 94 is channel data: the server's channel number, then the bytes as an SSH string.
        msg.appendChar(94);
        SshMessage::packUint32(channel.serverChannelNum, msg);
        SshMessage::packBytes(next, n, msg);
        uint32_t packetSize = 0;
        if (!sendMessageInOnePacket("CHANNEL_DATA", msg, packetSize, params, log)) {
            log.logError("Error sending data");
            return false;
        }
        logTranscriptInt("TRAN* NumBytes: ", length, "\r\n");
        // The reported packet size is only compared and logged, since the data has already gone
        // out.
        if (packetSize > channel.serverMaxPacketSize) {
            log.logError("Sent packet larger than what server can accept.");
            log.logDataUint32("sizeOfPacketSent", packetSize);
            log.logDataUint32("serverMaxPacketSize", channel.serverMaxPacketSize);
        }
        channel.sendWindow -= n;
        next += n;
        remaining -= n;
    }
    return true;
}

// Waits for the server to enlarge the send window. With checkQueue set, it first takes this
// channel's queued WINDOW_ADJUST, EOF and CLOSE messages. It returns at once only if a window
// adjust was among them; otherwise it reads from the socket for up to 30 seconds.
bool SshTransport::readWindowAdjust(SshChannel& channel, bool checkQueue, bool& eof, bool& closed,
                                    SocketParams& params, LogBase& log, bool& disconnected) {
    LogContextExitor context(log, "readWindowAdjust");
    eof = closed = disconnected = false;
    if (checkQueue) {
        bool took = false;
        // i advances only when the message at i stays, because removing an element shifts the next
        // one into slot i.
        for (int32_t i = 0; i < msgQueue.getSize();) {
            DataBuffer* queued = static_cast<DataBuffer*>(msgQueue.elementAt(i));
            const uint32_t type = SshMessage::msgType(*queued);
            if (SshMessage::recipientChannel(*queued) != int64_t(channel.clientChannelNum) ||
                (type != 93 && type != 96 && type != 97)) {
                ++i;
                continue;
            }
            if (type == 93) {
                // Index 5 skips the type byte and the 4-byte recipient channel to reach the byte
                // count.
                uint32_t index = 5, bytes = 0;
                if (SshMessage::parseUint32(*queued, index, bytes))
                    channel.sendWindow = bytes > 0xFFFFFFFFu - channel.sendWindow ? 0xFFFFFFFFu
                                                                                  : channel.sendWindow + bytes;
                took = true;
            } else if (type == 96) {
                channel.eofReceived = eof = true;
            } else {
                channel.closeReceived = closed = true;
                // A queued CLOSE is answered with our own CLOSE unless one was already sent; the
                // outcome of that send is not checked here.
                if (!channel.closeSent) sendChannelClose(channel, params, log);
            }
            delete msgQueue.removeAt(i);
        }
        // EOF and CLOSE alone do not count as a window adjust, so control falls through to a
        // socket read.
        if (took) return true;
    }
    DataBuffer msg;
    uint32_t type = 0;
    bool satisfied = false;
    LogContextExitor readContext(log, "genRead_12");
    const bool read = genRead(kWindowAdjust, 30000, 0, &channel, eof, closed, msg, type, disconnected, params, log,
                              satisfied);
    return read && satisfied;
}

// True when the queue holds a data or extended-data message (94 or 95) addressed to this channel.
// The queue is left untouched.
bool SshTransport::hasQueuedData(const SshChannel& channel) {
    for (int32_t i = 0; i < msgQueue.getSize(); ++i) {
        const DataBuffer* queued = static_cast<const DataBuffer*>(msgQueue.elementAt(i));
        const uint32_t type = SshMessage::msgType(*queued);
        if ((type == 94 || type == 95) && SshMessage::recipientChannel(*queued) == int64_t(channel.clientChannelNum))
            return true;
    }
    return false;
}

// Charges consumed received bytes against receiveWindow, flooring at 0. Once what is left is no
// more than one maximum packet, it grants the server more window. Example: window 327680, max
// packet 32768 and 300000 consumed leave 27680, so a WINDOW_ADJUST for 300000 is sent.
bool SshTransport::accountWindow(SshChannel& channel, uint32_t consumed, SocketParams& params, LogBase& log) {
    channel.receiveWindow = consumed > channel.receiveWindow ? 0 : channel.receiveWindow - consumed;
    if (channel.receiveWindow > channel.clientMaxPacketSize) return true;
    return sendWindowAdjust(channel, params, log);
}

// Data and extended data carry the recipient, then (extended only) the type, then the string.
static bool parseDataPayload(const DataBuffer& msg, DataBuffer& out, uint32_t* dataType, LogBase& log) {
    // Index 5 is just past the type byte and the 4-byte recipient channel.
    uint32_t index = 5;
    if (dataType != nullptr && !SshMessage::parseUint32(msg, index, *dataType)) return false;
    return SshMessage::parseBinaryString(msg, index, out, log);
}

// Takes this channel's queued messages in order. EOF and CLOSE are removed and flagged as they are
// met. The scan stops after the first data or extended message the filters admit, so at most one
// payload is delivered per call. Messages for other channels, or of other types, stay queued. took
// is true if anything was removed.
bool SshTransport::takeQueued(SshChannel& channel, bool extendedOnly, bool skipExtended, DataBuffer& data,
                              DataBuffer& extended, bool& eof, bool& closed, bool& took, SocketParams& params,
                              LogBase& log) {
    took = false;
    for (int32_t i = 0; i < msgQueue.getSize();) {
        DataBuffer* queued = static_cast<DataBuffer*>(msgQueue.elementAt(i));
        const uint32_t type = SshMessage::msgType(*queued);
        if (SshMessage::recipientChannel(*queued) != int64_t(channel.clientChannelNum)) {
            ++i;
            continue;
        }
        if (type == 96 || type == 97) {
            if (type == 96) {
                channel.eofReceived = eof = true;
            } else {
                channel.closeReceived = closed = true;
                // If the reply CLOSE cannot be sent, the queued CLOSE is still removed before
                // returning false, so a later call will not meet it again.
                if (!channel.closeSent && !sendChannelClose(channel, params, log)) {
                    log.logError(params.aborted ? "App aborted when sending CHANNEL_CLOSE in response."
                                                : "Failed to send CHANNEL_CLOSE in response.");
                    delete msgQueue.removeAt(i);
                    return false;
                }
            }
            delete msgQueue.removeAt(i);
            took = true;
            continue;
        }
        // extendedOnly leaves plain data queued. skipExtended leaves extended data queued, unlike
        // the socket path below, which drops it.
        const bool isData = type == 94 && !extendedOnly;
        const bool isExtended = type == 95 && !skipExtended;
        if (!isData && !isExtended) {
            ++i;
            continue;
        }
        uint32_t dataType = 0;
        const bool parsed = parseDataPayload(*queued, isData ? data : extended, isData ? nullptr : &dataType, log);
        // The message is removed even when its payload fails to parse, so a bad message cannot
        // stall the queue.
        delete msgQueue.removeAt(i);
        took = true;
        if (!parsed) {
            log.logError(isData ? "Failed to parse data payload" : "Failed to parse extended data payload");
            return false;
        }
        break;
    }
    return true;
}

// Reads at most one data or extended-data payload for channel into data or extended. It takes from
// the queue first when checkQueue is set, and otherwise reads from the socket through genRead.
// Each payload is charged to the receive window, which may send a WINDOW_ADJUST. data and extended
// may be the same buffer, as closeChannel passes them.
bool SshTransport::readChannelData(SshChannel& channel, uint32_t overallTimeoutMs, bool checkQueue, bool extendedOnly,
                                   bool skipExtended, uint32_t idleTimeoutMs_1, DataBuffer& data, DataBuffer& extended,
                                   bool& eof, bool& closed, SocketParams& params, LogBase& log, bool& disconnected,
                                   bool raw) {
    eof = closed = disconnected = false;
    if (log.verboseSsh) {
        StringBuffer line;
        line.append("chan=");
        line.appendUint32(channel.clientChannelNum);
        line.append("; tmOutMs=");
        line.appendUint32(overallTimeoutMs);
        line.append("; checkQ=");
        line.appendInt(checkQueue);
        line.append("; onlyExt=");
        line.appendInt(extendedOnly);
        line.append("; skipExt=");
        line.appendInt(skipExtended);
        line.append("; idleTmOutMs=");
        line.appendUint32(idleTimeoutMs_1);
        line.append("; bOneRaw=");
        line.appendInt(raw);
        log.logDataSb("readChannelData", line);
    }
    // When both arguments name one buffer, its growth must be counted once; otherwise an extended
    // payload would be charged twice against the window.
    const bool sameBuffer = &data == &extended;
    const uint32_t dataBefore = data.getSize();
    const uint32_t extendedBefore = extended.getSize();
    // consumed measures the bytes added since entry. With separate buffers, data growing 100 to
    // 150 and extended 0 to 20 gives 70; one shared buffer growing 100 to 150 gives 50.
    auto consumed = [&]() {
        const uint32_t grown = data.getSize() - dataBefore;
        return sameBuffer ? grown : grown + (extended.getSize() - extendedBefore);
    };

    if (checkQueue) {
        bool took = false;
        if (!takeQueued(channel, extendedOnly, skipExtended, data, extended, eof, closed, took, params, log))
            return false;
        // A queued EOF or CLOSE also sets took. The window is then charged with whatever was
        // added, possibly 0, and true returns with no new data.
        if (took) {
            if (!accountWindow(channel, consumed(), params, log)) return false;
            if (log.verboseSsh) log.logInfo("Returning previously queued message...");
            return true;
        }
    }

    // raw takes precedence over extendedOnly when choosing the genRead condition.
    const int condition = raw ? kRaw : extendedOnly ? kExtendedOnly : kChannelData;
    for (;;) {
        DataBuffer msg;
        uint32_t type = 0;
        bool satisfied = false;
        bool read;
        {
            LogContextExitor context(log, "genRead_1");
            read = genRead(condition, idleTimeoutMs_1, overallTimeoutMs, &channel, eof, closed, msg, type,
                           disconnected, params, log, satisfied);
        }
        if (!read || !satisfied) return false;
        // Extended data that the caller skips is dropped, not queued, and the loop reads again
        // under the same timeouts.
        if (type == 95 && skipExtended) {
            log.logInfo("Skipping extended data...");
            continue;
        }
        if (type == 95) {
            if (log.verboseSsh) log.logInfo("Parsing extended data...(1)");
            uint32_t dataType = 0;
            const uint32_t before = extended.getSize();
            const bool parsed = parseDataPayload(msg, extended, &dataType, log);
            if (log.verboseSsh) {
                log.logDataUint32("dataTypeCode", dataType);
                log.logDataUint32("extendedDataLen", extended.getSize() - before);
            }
            // The window is charged even when parsing failed, for whatever bytes reached the
            // buffer.
            if (!accountWindow(channel, consumed(), params, log)) return false;
            if (!parsed) log.logError("Failed to parse extended data payload");
            return parsed;
        }
        if (type == 94) {
            const bool parsed = parseDataPayload(msg, data, nullptr, log);
            if (!accountWindow(channel, consumed(), params, log)) return false;
            if (!parsed) log.logError("Failed to parse data payload");
            return parsed;
        }
        // Any other message type that genRead accepts returns true with no payload; eof and closed
        // carry whatever genRead set.
        return true;
    }
}

// Restores receiveWindow to the client's initial window and tells the server how much it grew.
// Example: initial 327680 with receiveWindow at 27680 gives an adjust of 300000. A receiveWindow
// at or above the initial size gives an adjust of 0.
bool SshTransport::sendWindowAdjust(SshChannel& channel, SocketParams& params, LogBase& log) {
    const uint32_t initial = static_cast<uint32_t>(channel.clientInitialWindowSize);
    const uint32_t n = initial > channel.receiveWindow ? initial - channel.receiveWindow : 0;
    // receiveWindow is reset before the send, so it holds the full size even if the send fails.
    channel.receiveWindow = initial;
    DataBuffer msg;
    msg.appendChar(93);
    SshMessage::packUint32(channel.serverChannelNum, msg);
    SshMessage::packUint32(n, msg);
    if (sendMessageInOnePacket("WINDOW_ADJUST", msg, params, log)) return true;
    log.logError("Error sending window-adjust request");
    return false;
}

// Takes the server's channel number rather than the channel, because the EOF (message 96) is
// addressed to the server's side.
bool SshTransport::sendChannelEof(uint32_t serverChannel, SocketParams& params, LogBase& log) {
    DataBuffer msg;
    msg.appendChar(96);
    SshMessage::packUint32(serverChannel, msg);
    if (!sendMessageInOnePacket("CHANNEL_EOF", msg, params, log)) {
        log.logError("Error sending EOF");
        return false;
    }
    log.logInfo("Sent SSH Channel EOF");
    logTranscriptInt("TRAN* svrChannel=", serverChannel, "\r\n");
    return true;
}

// 97 is the close message. A second CLOSE is logged as an error but still sent; closeSent is set
// only after a successful send.
bool SshTransport::sendChannelClose(SshChannel& channel, SocketParams& params, LogBase& log) {
    if (channel.closeSent) {
        log.logError("Sending CHANNEL_CLOSE again?");
        log.logDataUint32("channelNum", channel.clientChannelNum);
    }
    DataBuffer msg;
    msg.appendChar(97);
    SshMessage::packUint32(channel.serverChannelNum, msg);
    if (!sendMessageInOnePacket("CHANNEL_CLOSE", msg, params, log)) {
        log.logError("Error sending CLOSE");
        return false;
    }
    channel.closeSent = true;
    log.logInfo("Sent SSH Channel CLOSE");
    logTranscriptInt("TRAN* svrChannel=", channel.serverChannelNum, "\r\n");
    return true;
}

// Sends EOF, then CLOSE, then reads and discards this channel's traffic until the server's CLOSE
// arrives, checking the queue first on each pass. Any failed step, a disconnect or an abort
// through params ends it with false.
bool SshTransport::closeChannel(SshChannel& channel, SocketParams& params, LogBase& log, bool& disconnected) {
    disconnected = false;
    if (!sendChannelEof(channel.serverChannelNum, params, log)) return false;
    if (!sendChannelClose(channel, params, log)) return false;
    DataBuffer scratch;
    while (!channel.closeReceived) {
        bool eof = false, closed = false;
        scratch.clear();
        LogContextExitor context(log, "readChannelData_11");
        // scratch is passed as both data and extended, so every payload lands in one buffer that
        // is cleared on each pass.
        if (!readChannelData(channel, 0, true, false, false, 0, scratch, scratch, eof, closed, params, log,
                             disconnected, false))
            return false;
        if (disconnected || params.spAbortCheck()) return false;
    }
    return true;
}
