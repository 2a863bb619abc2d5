#pragma once
// Small readers for walking a decoded PKCS#7 tree by element index. Every reader
// accepts null and answers null, false or empty, so a walk over a malformed message
// stops at the first missing piece without separate checks at every step.
#include <cstdint>

class Asn1;
class DataBuffer;
class StringBuffer;

namespace asn_walk {

constexpr uint8_t kUniversal = 0, kContext = 2;
constexpr int32_t kInteger = 2, kOctets = 4, kNull = 5, kOid = 6, kUtf8 = 12, kSequence = 16, kSet = 17;
constexpr int32_t kPrintable = 19, kT61 = 20, kIa5 = 22, kUtcTime = 23, kBmp = 30;

Asn1* child(const Asn1* item, int32_t n);
bool isUniversal(const Asn1* item, int32_t tag);
bool isContext(const Asn1* item, int32_t tag, bool constructed);
// The first child that is a universal item of the tag, at or after index from.
Asn1* firstOfTag(const Asn1* item, int32_t tag, int32_t from = 0);
// Dotted text of an OID item; empty for anything else.
bool oidText(const Asn1* item, StringBuffer& out);
bool oidIs(const Asn1* item, const char* dotted);
// Appends the content of a primitive item, or of every primitive item below a
// constructed one in order (a BER constructed OCTET STRING, a [0] holding pieces).
bool appendLeafContents(const Asn1* item, DataBuffer& out);
// The unsigned value of an INTEGER of up to four content octets; false otherwise.
bool smallInteger(const Asn1* item, uint32_t& value);
// Upper-case hex of an INTEGER's content octets as they are stored.
bool integerHex(const Asn1* item, StringBuffer& out);
// Replaces out with the DER of the item.
bool derOf(const Asn1* item, DataBuffer& out);

}  // namespace asn_walk
