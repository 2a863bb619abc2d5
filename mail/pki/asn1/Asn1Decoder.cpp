/*
 * Turns BER bytes into Asn1 trees. decodeBerItems makes a BerDecoder and decodes one level at
 * depth 1. decodeLevel reads each header through parseBerHeader and gives it to decodeItem.
 * decodeItem copies a primitive's content, decodes a constructed one through another decodeLevel
 * one level deeper, or, in a shallow decode, keeps its content undecoded for expand to finish
 * later. DecodeToAsn and decodeToAsnShallow keep only the first top-level item.
 */
#include "pki/asn1/Asn1Decoder.h"

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "pki/asn1/Asn1.h"
#include "pki/asn1/AsnHeader.h"

// One decode: the levels share the flag that abandons everything once an item is
// nested too deeply, because each level ignores its nested results and would otherwise
// go on decoding the rest of the bytes one level up.
class BerDecoder {
public:
    explicit BerDecoder(LogBase& log) : m_log(log) {}

    // Appends items to list and counts in consumed the bytes used from data, headers included;
    // itemLimit 0 means no limit.
    bool decodeLevel(const unsigned char* data, uint32_t length, ExtPtrArray& list, uint32_t itemLimit,
                     bool decodeConstructed, uint32_t& consumed, int32_t depth);
    bool abandoned() const { return m_abandoned; }

    static bool expand(Asn1& item, bool decodeConstructed, LogBase& log);

private:
    // Decodes the item whose header was just read; false ends this level.
    bool decodeItem(const AsnHeader& h, const unsigned char* content, uint32_t remaining, ExtPtrArray& list,
                    bool decodeConstructed, uint32_t& consumed, int32_t depth);
    bool decodeChildren(Asn1& item, const unsigned char* content, uint32_t length, bool decodeConstructed,
                        uint32_t& consumed, int32_t depth);

    LogBase& m_log;
    bool m_abandoned = false;
};

bool BerDecoder::decodeLevel(const unsigned char* data, uint32_t length, ExtPtrArray& list, uint32_t itemLimit,
                             bool decodeConstructed, uint32_t& consumed, int32_t depth) {
    consumed = 0;
    if (data == nullptr) {
        m_log.logError("null reference passed to BER decoder");
        return false;
    }
    if (length < 2) {
        m_log.logError("invalid length passed to BER decoder");
        return false;
    }
    // The flag set here is checked by every level above when it adds its item, so the whole decode
    // unwinds instead of carrying on at the shallower levels.
    if (depth > kMaxAsn1Depth) {
        m_log.logError("ASN.1 is nested too deeply.");
        m_log.logDataLong("maxDepth", kMaxAsn1Depth);
        m_abandoned = true;
        return false;
    }
    uint32_t count = 0;
    // A single trailing byte cannot hold a header and ends the level without an error.
    while (length - consumed >= 2) {
        AsnHeader h;
        if (!parseBerHeader(data + consumed, length - consumed, h, consumed, m_log)) return false;
        // An end-of-contents pair closes the level; this is how the nested decode of an
        // indefinite-length item stops.
        if (h.endOfContents) return true;
        const uint32_t remaining = length - consumed;
        // A header that ends exactly at the end of the input yields an item with no content, and
        // the level ends.
        if (remaining == 0) {
            Asn1* empty = Asn1::newItem(h.tag, h.cls, !h.constructed, nullptr, 0, true);
            return empty && list.appendPtr(empty);
        }
        if (!decodeItem(h, data + consumed, remaining, list, decodeConstructed, consumed, depth)) return false;
        ++count;
        // decodeFirst passes 1 here, so only the first top-level item is decoded.
        if (itemLimit != 0 && count >= itemLimit) return true;
    }
    return true;
}

bool BerDecoder::decodeItem(const AsnHeader& h, const unsigned char* content, uint32_t remaining,
                            ExtPtrArray& list, bool decodeConstructed, uint32_t& consumed, int32_t depth) {
    Asn1* item = nullptr;
    if (h.indefinite) {
        // Whatever the form bit says, the content runs to its end-of-contents pair.
        item = Asn1::newItem(h.tag, h.cls, false, nullptr, 0, true);
        if (!item) return false;
        item->m_primitive = !h.constructed;
        uint32_t taken = 0;
        // The nested result is ignored except for abandonment, which is checked when the item is
        // added below.
        decodeLevel(content, remaining, *item->m_children, 0, decodeConstructed, taken, depth + 1);
        consumed += taken;
    } else if (h.length > remaining) {
        m_log.logError("premature end of BER encoding (F2)");
        m_log.logDataUint32("length", h.length);
        m_log.logDataUint32("numBytesLeft", remaining);
        return false;
    } else if (!h.constructed) {
        item = Asn1::newItem(h.tag, h.cls, true, content, h.length, true);
        consumed += h.length;
    } else if (decodeConstructed || h.length == 0) {
        item = Asn1::newItem(h.tag, h.cls, false, nullptr, 0, true);
        if (!item) return false;
        uint32_t taken = 0;
        // consumed advances by the declared length, not by what the nested level used, so a
        // failing child still leaves the outer position right.
        if (h.length) decodeLevel(content, h.length, *item->m_children, 0, true, taken, depth + 1);
        consumed += h.length;
    } else {
        // The empty children list is swapped for a secure copy of the content, which encodeBer
        // writes back unchanged and expand decodes later.
        item = Asn1::newItem(h.tag, h.cls, false, nullptr, 0, true);
        if (!item) return false;
        delete item->m_children;
        item->m_children = nullptr;
        item->m_rawContent = DataBuffer::createNewObject();
        if (item->m_rawContent) item->m_rawContent->setSecure(true);
        if (!item->m_rawContent || !item->m_rawContent->append(content, h.length)) {
            delete item;
            return false;
        }
        consumed += h.length;
    }
    if (!item || m_abandoned || !list.appendPtr(item)) {
        delete item;
        return false;
    }
    return true;
}

// A fresh decoder starts again at depth 1. The raw content is freed even when decoding fails;
// children decoded before the failure stay.
bool BerDecoder::expand(Asn1& item, bool decodeConstructed, LogBase& log) {
    if (!item.m_rawContent) return true;
    if (!item.makeChildrenList()) return false;
    uint32_t consumed = 0;
    const bool ok = decodeBerItems(item.m_rawContent->getData(), item.m_rawContent->getSize(), *item.m_children, 0,
                                   decodeConstructed, consumed, log);
    delete item.m_rawContent;
    item.m_rawContent = nullptr;
    return ok;
}

bool Asn1::expandRawContent(bool decodeConstructed, LogBase& log) {
    return BerDecoder::expand(*this, decodeConstructed, log);
}

bool decodeBerItems(const void* data, uint32_t length, ExtPtrArray& list, uint32_t itemLimit,
                    bool decodeConstructed, uint32_t& consumed, LogBase& log) {
    BerDecoder decoder(log);
    return decoder.decodeLevel(static_cast<const unsigned char*>(data), length, list, itemLimit, decodeConstructed,
                               consumed, 1);
}

namespace {

// With an item limit of 1 the list holds at most the first item, which the caller then owns;
// anything after it in data is not read.
Asn1* decodeFirst(const void* data, uint32_t length, bool decodeConstructed, uint32_t& consumed, LogBase& log) {
    ExtPtrArray list;
    list.ownsItems = true;
    consumed = 0;
    const bool ok = decodeBerItems(data, length, list, 1, decodeConstructed, consumed, log);
    if (!ok || list.getSize() == 0) return nullptr;
    return static_cast<Asn1*>(list.removeAt(0));
}

}  // namespace

// consumed reports the bytes of the first item, header included.
Asn1* DecodeToAsn(const void* data, uint32_t length, uint32_t& consumed, LogBase& log) {
    LogContextExitor ctx(log, "DecodeToAsn");
    return decodeFirst(data, length, true, consumed, log);
}

// The top item keeps its constructed content raw until expandRawContent is called.
Asn1* decodeToAsnShallow(const void* data, uint32_t length, LogBase& log) {
    uint32_t consumed = 0;
    return decodeFirst(data, length, false, consumed, log);
}
