#pragma once
// The NTLM version 1 responses to a server challenge: the plain DES responses of the
// NT and LM hashes or, when the server's flags ask for it (0x80000), the NTLM2 session
// response. The LM hash takes the upper-cased password in the OEM code page, cut or
// zero-padded to 14 bytes; the NT hash is MD4 of the whole password in UTF-16LE.
#include <cstdint>

class DataBuffer;
class LogBase;
class XString;

void computeNtlmV1Response(uint32_t type2Flags, XString& password, int oemCodePage, const uint8_t serverChallenge[8],
                           const uint8_t clientChallenge[8], DataBuffer& ntResponse, DataBuffer& lmResponse,
                           LogBase& log);
