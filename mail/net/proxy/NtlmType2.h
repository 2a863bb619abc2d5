#pragma once
// The server's NTLM challenge (TYPE2) read from its Base64 text. The message is
// hostile input: every field is checked against the decoded bytes, and fields past a
// short message read as zero (48 zero bytes stand behind the message), so a bare
// signature and type are accepted with empty names and a zero challenge.
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/XString.h"

class LogBase;

struct NtlmType2 {
    uint32_t flags = 0;
    uint8_t serverChallenge[8] = {};
    XString targetName;      // ANSI code page
    DataBuffer targetInfo;   // the raw AV pairs
    // From the target information, UTF-16LE; for the log only.
    XString nbComputer, nbDomain, dnsComputer, dnsDomain;
};

// False with the reason logged for a message that is not a well-formed TYPE2.
bool decodeNtlmType2(const char* base64, NtlmType2& out, LogBase& log);
