// Hostile bytes through the editable tree's BER decoder: whole and shallow decoding,
// expansion of every raw content, and DER encoding of whatever was decoded. The first
// byte chooses the item limit and whether constructed contents are decoded.
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "pki/asn1/Asn1.h"
#include "pki/asn1/Asn1Decoder.h"

namespace {

void expandAll(Asn1& item, LogNull& log) {
    item.expandRawContent(false, log);
    for (int32_t i = 0; i < item.numChildren(); ++i) {
        if (Asn1* child = item.getChild(i)) expandAll(*child, log);
    }
}

void readAll(const Asn1& item, LogNull& log) {
    DataBuffer bytes;
    StringBuffer text;
    item.getIntegerBytes(bytes);
    item.getBitStringBytes(bytes);
    item.getOidText(text);
    mp_int n;
    if (mp_init(&n) == MP_OKAY) {
        item.getMpInt(n);
        item.getBitStringInteger(n, log);
        mp_clear(&n);
    }
    for (int32_t i = 0; i < item.numChildren(); ++i) readAll(*item.getChild(i), log);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1000000) return 0;
    const uint32_t limit = data[0] & 3;
    const bool decodeConstructed = data[0] & 4;
    const uint8_t* der = data + 1;
    const uint32_t n = uint32_t(size - 1);
    LogNull log;

    uint32_t consumed = 0;
    if (Asn1* item = DecodeToAsn(der, n, consumed, log)) {
        readAll(*item, log);
        DataBuffer out;
        item->encodeBer(out, log);
        delete item;
    }
    if (Asn1* item = decodeToAsnShallow(der, n, log)) {
        DataBuffer raw;
        item->encodeBer(raw, log);
        expandAll(*item, log);
        DataBuffer out;
        item->encodeBer(out, log);
        delete item;
    }
    ExtPtrArray list;
    list.ownsItems = true;
    decodeBerItems(der, n, list, limit, decodeConstructed, consumed, log);
    for (int32_t i = 0; i < list.getSize(); ++i) {
        DataBuffer out;
        static_cast<Asn1*>(list.elementAt(i))->encodeBer(out, log);
    }
    return 0;
}
