#pragma once
// Content converters of the item tree. Blocks come from newUcharArray (freeByteArray
// releases them); null means no elements or no memory.
#include <cstdint>

class DataBuffer;
class LogBase;
class StringBuffer;

// A BIT STRING's content (unused-bits octet first) as one byte 0 or 1 per bit.
unsigned char* unpackBitString(const unsigned char* octets, uint32_t n, uint32_t& bitCount);
// Bits packed most significant first, the last octet padded with zero bits; appends.
bool packBits(const unsigned char* bits, uint32_t bitCount, DataBuffer& out);
// Arcs of an OBJECT IDENTIFIER (the first subidentifier gives two) or a RELATIVE-OID;
// an unfinished last subidentifier is dropped. Null also for a subidentifier of 2^32
// or more.
uint32_t* parseOidArcs(const unsigned char* octets, uint32_t n, uint32_t& arcCount);
uint32_t* parseRelativeOidArcs(const unsigned char* octets, uint32_t n, uint32_t& arcCount);
// Lenient UTF-8 to UTF-16 units in host order; characters beyond U+FFFF become
// surrogate pairs. ok is false, with the reason logged, for a broken sequence.
uint16_t* utf8ToUtf16Units(const unsigned char* octets, uint32_t n, uint32_t& unitCount, bool& ok,
                           LogBase& log);
// UTF-16 units back to UTF-8 (a lone surrogate becomes U+FFFD); appends.
bool utf16UnitsToUtf8(const uint16_t* units, uint32_t unitCount, StringBuffer& out);
// Appends a display name of a few PKCS object identifiers, for the detail log.
void oidDisplayName(const char* dotted, StringBuffer& out);
