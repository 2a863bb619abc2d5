#pragma once
// Percent-encoding in three safe sets and percent-decoding. Encoders copy ASCII letters,
// digits and their safe characters and write every other byte as "%" and two upper-case
// hexadecimal digits (a space is %20, never "+").
#include <cstdint>

class DataBuffer;
class StringBuffer;

void urlEncodeRfc3986(const uint8_t* bytes, uint32_t count, StringBuffer& out);   // - . _ ~ ,
void urlEncodeRfc1738(const uint8_t* bytes, uint32_t count, StringBuffer& out);   // $ - _ . + ! * ' ( ) ,
void urlEncodeRfc2396(const uint8_t* bytes, uint32_t count, StringBuffer& out);   // - _ . ! ~ * ' ( )
void urlEncodeBuffer(const DataBuffer& in, StringBuffer& out);                    // RFC 3986 set

// "+" becomes a space and "%" with the next two characters a byte (characters that are
// not hexadecimal digits are not rejected); an escape cut off by the end is dropped.
void urlDecode(const StringBuffer& in, DataBuffer& out);
void urlDecodeInPlace(StringBuffer& text);
