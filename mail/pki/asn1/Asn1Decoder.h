#pragma once
// The lenient BER decoder behind Asn1: definite and indefinite lengths, tag numbers of
// up to four extra octets, every problem an error line in the log. An error inside a
// nested item keeps the children decoded before it and goes on with the next sibling;
// an item nested deeper than kMaxAsn1Depth levels abandons the whole decode.
#include <cstdint>

class Asn1;
class ExtPtrArray;
class LogBase;

constexpr int32_t kMaxAsn1Depth = 64;

// The first item of the bytes, decoded at every depth; consumed is what it took. Null
// when it could not be decoded.
Asn1* DecodeToAsn(const void* data, uint32_t length, uint32_t& consumed, LogBase& log);
// The first item with a definite-length constructed content kept as raw content.
Asn1* decodeToAsnShallow(const void* data, uint32_t length, LogBase& log);
// Appends up to itemLimit items (0: no limit) to list, which owns them from then on.
// Without decodeConstructed, definite-length constructed contents stay raw. False for
// an error at this level; an end-of-contents pair ends the level.
bool decodeBerItems(const void* data, uint32_t length, ExtPtrArray& list, uint32_t itemLimit,
                    bool decodeConstructed, uint32_t& consumed, LogBase& log);
