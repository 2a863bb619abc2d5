// Hostile bytes through the typed tree's decoder and the XML form: der_to_xml with the
// discard and first-only flags the first byte chooses (and an external list), the XML
// read back by ClsXml, turned into an editable tree and encoded. Also the single-item
// decoder with its detail trace.
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "pki/asn1/Asn1.h"
#include "pki/asn1/AsnItem.h"
#include "pki/asn1/AsnItemDecoder.h"
#include "pki/asn1/DerToXml.h"
#include "text/xml/ClsXml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1000000) return 0;
    const bool discard = data[0] & 1;
    const bool firstOnly = data[0] & 2;
    const bool external = data[0] & 4;
    LogNull log;
    log.verboseAsn1 = data[0] & 8;

    uint32_t consumed = 0;
    if (AsnItem* item = decodeAsn(data + 1, uint32_t(size - 1), consumed, log)) {
        mp_int n;
        if (mp_init(&n) == MP_OKAY) {
            for (int32_t i = 0; i < item->numSubItems(); ++i) item->getSubItem(i)->getMpInt(n, log);
            mp_clear(&n);
        }
        delete item;
    }

    DataBuffer der;
    der.append(data + 1, uint32_t(size - 1));
    ExtPtrArray list;
    list.ownsItems = true;
    StringBuffer xml;
    if (!der_to_xml(der, discard, firstOnly, xml, external ? &list : nullptr, log)) return 0;
    ClsXml doc;
    if (!doc.loadXml(xml, true, log)) return 0;
    if (Asn1* tree = Asn1::fromXml(doc, log)) {
        DataBuffer out;
        tree->encodeBer(out, log);
        delete tree;
    }
    return 0;
}
