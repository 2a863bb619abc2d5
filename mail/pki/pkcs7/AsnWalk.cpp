/*
 * Reads decoded ASN.1 items by class, tag and child index. Each reader tests its item for null
 * first, so calls can chain through missing children. oidIs builds on oidText, and both integer
 * readers accept only a primitive universal INTEGER.
 */
#include "pki/pkcs7/AsnWalk.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "pki/asn1/Asn1.h"

namespace asn_walk {

Asn1* child(const Asn1* item, int32_t n) { return item ? item->getChild(n) : nullptr; }

bool isUniversal(const Asn1* item, int32_t tag) {
    return item && item->getClass() == kUniversal && item->getTag() == tag;
}

bool isContext(const Asn1* item, int32_t tag, bool constructed) {
    // The test is isPrimitive() != constructed: asking for constructed matches only a
    // non-primitive item, and asking for primitive matches only a primitive one.
    return item && item->getClass() == kContext && item->getTag() == tag && item->isPrimitive() != constructed;
}

Asn1* firstOfTag(const Asn1* item, int32_t tag, int32_t from) {
    for (int32_t i = from; item && i < item->numChildren(); ++i)
        if (isUniversal(item->getChild(i), tag)) return item->getChild(i);
    return nullptr;
}

bool oidText(const Asn1* item, StringBuffer& out) {
    out.clear();
    return isUniversal(item, kOid) && item->getOidText(out);
}

bool oidIs(const Asn1* item, const char* dotted) {
    StringBuffer text;
    return oidText(item, text) && text.equals(dotted);
}

bool appendLeafContents(const Asn1* item, DataBuffer& out) {
    if (!item) return false;
    // A primitive item of length zero counts as read even when getContentBytes reports nothing.
    if (item->isPrimitive()) return item->getContentBytes(out) || item->getLength() == 0;
    for (int32_t i = 0; i < item->numChildren(); ++i)
        if (!appendLeafContents(item->getChild(i), out)) return false;
    return true;
}

bool smallInteger(const Asn1* item, uint32_t& value) {
    value = 0;
    if (!isUniversal(item, kInteger) || !item->isPrimitive()) return false;
    DataBuffer bytes;
    item->getContentBytes(bytes);
    // Up to five octets pass, but a fifth only as a leading zero, e.g. 00 FF FF FF FF gives
    // 4294967295; a larger value would not fit in 32 bits.
    if (bytes.getSize() == 0 || bytes.getSize() > 5 || (bytes.getSize() == 5 && bytes.firstByte() != 0)) return false;
    for (uint32_t i = 0; i < bytes.getSize(); ++i) value = (value << 8) | bytes.byteAt(i);
    return true;
}

bool integerHex(const Asn1* item, StringBuffer& out) {
    out.clear();
    if (!isUniversal(item, kInteger) || !item->isPrimitive()) return false;
    DataBuffer bytes;
    item->getContentBytes(bytes);
    return bytes.getSize() > 0 && DataBuffer::bytesToHex(bytes.getData(), bytes.getSize(), out);
}

bool derOf(const Asn1* item, DataBuffer& out) {
    out.clear();
    // LogNull discards the encoder's messages, so the caller's log gets nothing from derOf.
    LogNull quiet;
    return item && item->encodeBer(out, quiet);
}

}  // namespace asn_walk
