/*
 * Decodes DER at depth 1 with decodeAsnItems and writes each top item's XML into out. Several top
 * items are wrapped in one <sequence> element.
 */
#include "pki/asn1/DerToXml.h"

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/StringBuffer.h"
#include "pki/asn1/AsnItem.h"
#include "pki/asn1/AsnItemDecoder.h"

bool der_to_xml(const DataBuffer& der, bool discardOnHeaderError, bool firstOnly, StringBuffer& out,
                ExtPtrArray* external, LogBase& log) {
    LogContextExitor ctx(log, "der_to_xml");
    out.clear();
    const uint32_t size = der.getSize();
    // Reserves twice the input size, or the size itself when doubling could overflow 32 bits.
    out.ensureCapacity(size < 0x40000000u ? 2 * size : size);
    if (size == 0) {
        log.logError("Failed to decode DER -- number of bytes in DER is zero.");
        return false;
    }
    bool abort = false;
    uint32_t consumed = 0;
    ExtPtrArray* items = decodeAsnItems(der.getData(), size, discardOnHeaderError, 1, firstOnly, abort, consumed, log);
    // A null list fails with out left cleared. An abort does not fail the call, and the partial
    // items are still rendered.
    if (!items) return false;
    const int32_t count = items->getSize();
    if (count == 0) {
        log.logError("DER contains no ASN.1 nodes.");
        delete items;
        return false;
    }
    if (count > 1) out.append("<sequence>");
    for (int32_t i = 0; i < count; ++i) static_cast<AsnItem*>(items->elementAt(i))->appendXml(out, external);
    if (count > 1) out.append("</sequence>");
    delete items;
    return true;
}
