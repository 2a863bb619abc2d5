/*
 * Lifecycle, identification check, transcript and outgoing-notice helpers for the SSH transport.
 * The constructor marks the six IV and key buffers secure, and the destructor wipes them, frees
 * dhF and empties msgQueue. A process-wide atomic override chooses which server-version substring
 * marks the compatibility server. Transcript lines go to either or both transcripts, with runs of
 * CHANNEL_DATA folded into one line. IGNORE and DISCONNECT payloads are built here and sent
 * through sendMessageInOnePacket.
 */
#include "net/ssh/SshTransport.h"

#include <atomic>
#include <strings.h>

#include <cstdio>

#include "crypto/TarnvikRand.h"
#include "foundation/LogBase.h"
#include "foundation/SocketParams.h"
#include "net/ssh/SshMessage.h"
#include "pki/asn1/WordBigNum.h"

namespace {
// Shared by every transport in the process; null means fall back to kCompatibilityServerId. The
// atomic lets a test store while another thread loads.
std::atomic<const char*> g_compatibilityServerId{nullptr};
}

const char* const SshTransport::kCompatibilityServerId = "";

SshTransport::SshTransport() {
    // Flagged before any key is derived into these buffers; the destructor wipes the same six with
    // secureClear.
    ivClientToServer.setSecure(true);
    ivServerToClient.setSecure(true);
    encKeyClientToServer.setSecure(true);
    encKeyServerToClient.setSecure(true);
    macKeyClientToServer.setSecure(true);
    macKeyServerToClient.setSecure(true);
}

SshTransport::~SshTransport() {
    // dhF is owned here and is released before the key material is cleared.
    bnFree(dhF);
    dhF = nullptr;
    msgQueue.removeAllObjects();
    ivClientToServer.secureClear();
    ivServerToClient.secureClear();
    encKeyClientToServer.secureClear();
    encKeyServerToClient.secureClear();
    macKeyClientToServer.secureClear();
    macKeyServerToClient.secureClear();
}

void SshTransport::setCompatibilityServerIdForTesting(const char* id) { g_compatibilityServerId.store(id); }

bool SshTransport::isCompatibilityServer() const {
    const char* id = g_compatibilityServerId.load();
    if (id == nullptr) id = kCompatibilityServerId;
    // The first-character check stops an empty id from matching, since every version string
    // contains the empty substring.
    return id[0] != '\0' && serverVersion.containsSubstring(id);
}

// A run of data messages shows as one "CHANNEL_DATA..." line.
static void appendTranscriptLine(StringBuffer& t, const char* prefix, const char* text, const char* suffix) {
    // The first 12 characters are compared without regard to case. The message's direction, prefix
    // and suffix are not checked, so sent and received data fold into one line.
    if (strncasecmp(text, "CHANNEL_DATA", 12) == 0) {
        if (t.endsWith("CHANNEL_DATA...\r\n")) return;
        // For example, a transcript ending "CHANNEL_DATA\r\n" drops its last 2 bytes and gains
        // "...\r\n". Every later data line then returns at the check above, so the run costs one
        // line.
        if (t.endsWith("CHANNEL_DATA\r\n")) {
            t.shorten(2);
            t.append("...\r\n");
            return;
        }
    }
    t.append(prefix);
    t.append(text);
    t.append(suffix);
}

void SshTransport::logTranscript(const char* prefix, const char* text, const char* suffix) {
    if (keepTranscript) appendTranscriptLine(transcript, prefix, text, suffix);
    if (keepTranscript2) appendTranscriptLine(transcript2, prefix, text, suffix);
}

void SshTransport::logTranscriptInt(const char* prefix, int64_t number, const char* suffix) {
    char digits[24];
    // 24 bytes hold the longest int64, which is 19 digits plus a sign and the terminator.
    snprintf(digits, sizeof digits, "%lld", static_cast<long long>(number));
    logTranscript(prefix, digits, suffix);
}

std::string SshTransport::msgTypeName(uint32_t number) {
    switch (number) {
        case 1: return "DISCONNECT";
        case 2: return "IGNORE";
        case 3: return "UNIMPLEMENTED";
        case 4: return "DEBUG";
        case 5: return "SERVICE_REQUEST";
        case 6: return "SERVICE_ACCEPT";
        case 20: return "KEXINIT";
        case 21: return "NEWKEYS";
        case 30: return "KEXDH_INIT";
        // Number 31 is shared by two key exchange methods, so the number alone cannot tell which
        // message it is.
        case 31: return "KEX_DH_GEX_GROUP/KEXDH_REPLY";
        case 32: return "KEX_DH_GEX_INIT";
        case 33: return "KEX_DH_GEX_REPLY";
        case 50: return "USERAUTH_REQUEST";
        case 51: return "USERAUTH_FAILURE";
        case 52: return "USERAUTH_SUCCESS";
        case 53: return "USERAUTH_BANNER";
        case 60: return "USERAUTH_PK_OK";
        case 61: return "USERAUTH_INFO_RESPONSE";
        case 80: return "GLOBAL_REQUEST";
        case 81: return "REQUEST_SUCCESS";
        case 82: return "REQUEST_FAILURE";
        case 90: return "CHANNEL_OPEN";
        case 91: return "CHANNEL_OPEN_CONFIRMATION";
        case 92: return "CHANNEL_OPEN_FAILURE";
        case 93: return "CHANNEL_WINDOW_ADJUST";
        case 94: return "CHANNEL_DATA";
        case 95: return "CHANNEL_EXTENDED_DATA";
        case 96: return "CHANNEL_EOF";
        case 97: return "CHANNEL_CLOSE";
        case 98: return "CHANNEL_REQUEST";
        case 99: return "CHANNEL_SUCCESS";
        case 100: return "CHANNEL_FAILURE";
        default: {
            char text[32];
            // Numbers not listed here render as text, so 7 becomes "Unknown(7)".
            snprintf(text, sizeof text, "Unknown(%u)", number);
            return text;
        }
    }
}

bool SshTransport::sendIgnore(const DataBuffer& data, SocketParams& params, LogBase& log) {
    if (log.verboseLogging) log.logInfo("Sending IGNORE message.");
    DataBuffer payload;
    // Byte 2 is the IGNORE message number, followed by the data as a length-prefixed SSH string.
    payload.appendChar(2);
    SshMessage::packBinaryString(data, payload);
    if (sendMessageInOnePacket("IGNORE", payload, params, log)) return true;
    log.logError("Error sending IGNORE message");
    return false;
}

bool SshTransport::sendDisconnect(SocketParams& params, LogBase& log) {
    // Reason 11 is the SSH code for a disconnect by the application.
    return sendDisconnectWith(11, "disconnect by application", params, log);
}

bool SshTransport::sendDisconnectWith(uint32_t reasonCode, const char* description, SocketParams& params,
                                      LogBase& log) {
    DataBuffer payload;
    // DISCONNECT layout: message number 1, the uint32 reason, the description, then the language
    // tag.
    payload.appendChar(1);
    SshMessage::packUint32(reasonCode, payload);
    SshMessage::packString(description, payload);
    SshMessage::packString("en", payload);
    if (sendMessageInOnePacket("DISCONNECT", payload, params, log)) {
        log.logInfo("Sent disconnect");
        return true;
    }
    log.logError("Error sending disconnect");
    return false;
}
