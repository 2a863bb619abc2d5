#pragma once
// UTF-7 (RFC 2152) to and from UTF-16 in the machine's byte order. Set D, space, TAB,
// CR and LF are written directly; everything else, Set O included, is shifted into
// Base64 runs, and every run ends with "-".
class DataBuffer;

// Always true. An odd last byte is ignored; a leading U+FEFF is skipped.
bool utf16ToUtf7(const DataBuffer& in, DataBuffer& out);
// False when the input broke a rule (a run that produced nothing, non-zero leftover
// bits, a byte of 0x80 or above outside a run); everything decodable is still written.
bool utf7ToUtf16(const DataBuffer& in, DataBuffer& out);
