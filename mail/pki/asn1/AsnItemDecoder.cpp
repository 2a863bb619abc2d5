/*
 * Walks BER/DER bytes header by header, turning each item into an AsnItem in an owning list and
 * recursing one depth level into each constructed content. decodeAsnItems drives the loop.
 * convertUniversal maps universal primitive contents to typed setters. mergeOctetString flattens a
 * universal constructed OCTET STRING into one primitive OCTET STRING. The abort flag is a
 * reference shared by every recursion level, so a nested level that stops on a bad length makes
 * each level above it keep what it has and stop. decodeAsn runs one top-level decode and detaches
 * the first item; the trace helpers write only when the log's verboseAsn1 is set.
 */
#include "pki/asn1/AsnItemDecoder.h"

#include "foundation/ArrayAlloc.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/StringBuffer.h"
#include "pki/asn1/Asn1Decoder.h"
#include "pki/asn1/AsnConvert.h"
#include "pki/asn1/AsnHeader.h"
#include "pki/asn1/AsnItem.h"

namespace {

uint32_t min32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Logs at most shown content octets in quoted-printable form, after the kind label when one is
// given; OCTET STRING and UTF-8 pass 80 so long values are cut, while the narrow string types pass
// n and show every octet.
void traceText(const char* kind, const unsigned char* content, uint32_t n, uint32_t shown, LogBase& log) {
    if (!log.verboseAsn1) return;
    if (kind) log.logInfo(kind);
    log.logDataQpBytes("qp_string", content, min32(n, shown));
}

// Logs the dotted OID text read back from the item, followed by " (name)" only when oidDisplayName
// yields a non-empty name for it.
void traceOid(const char* tag, const AsnItem& item, LogBase& log) {
    if (!log.verboseAsn1) return;
    StringBuffer text;
    item.getOidString(text);
    StringBuffer name;
    oidDisplayName(text.getString(), name);
    if (name.getSize()) text.append3(" (", name.getString(), ")");
    log.logDataSb(tag, text);
}

// Converts one universal primitive content by its tag number; false after logging a
// content that the type cannot hold.
bool convertUniversal(int32_t tag, const unsigned char* content, uint32_t n, AsnItem& item, LogBase& log) {
    // Cases are universal tag numbers: 1 BOOLEAN, 2 INTEGER, 3 BIT STRING, 4 OCTET STRING, 5 NULL,
    // 6 OBJECT IDENTIFIER, 12 UTF8String, 13 RELATIVE-OID, 19 PrintableString, 20 T61String, 22
    // IA5String, 23 UTCTime.
    switch (tag) {
    case 1:
        if (log.verboseAsn1) log.logInfo("Boolean");
        // BOOLEAN content must be exactly one octet; an empty or longer content fails the item
        // instead of being read or cut.
        if (n != 1) {
            log.logError("Invalid ASN.1 - cannot decode boolean.");
            return false;
        }
        // Only the octet 0xFF reads as true; 0x00 and every other value become false.
        item.setBoolean(content[0] == 0xFF);
        return true;
    case 2:
        if (log.verboseAsn1) {
            log.logInfo("Integer");
            log.logDataHexDump("intBytes", content, n);
        }
        // An INTEGER needs at least one content octet; after that, setInteger's own result decides
        // success.
        if (n == 0) {
            log.logError("Invalid ASN.1 - cannot decode integer.");
            return false;
        }
        return item.setInteger(content, n);
    case 3: {
        if (log.verboseAsn1) log.logInfo("Bit String");
        uint32_t bits = 0;
        // unpackBitString returns a new block and sets bits through its out parameter; a null
        // block fails the item.
        unsigned char* block = unpackBitString(content, n, bits);
        if (!block) {
            log.logError("Invalid ASN.1 - cannot decode bit string.");
            return false;
        }
        item.setBitString(block, bits);
        return true;
    }
    case 4:
        if (log.verboseAsn1) log.logDataUint32("OctetString", n);
        traceText(nullptr, content, n, 80, log);
        return item.setOctetStringCopy(content, n);
    case 5:
        if (log.verboseAsn1) log.logInfo("Null");
        item.setNull();
        return true;
    case 6:
    case 13: {
        uint32_t count = 0;
        // OBJECT IDENTIFIER and RELATIVE-OID share one path, and only the arc parser, the error
        // text and the setter depend on the tag.
        uint32_t* arcs = tag == 6 ? parseOidArcs(content, n, count) : parseRelativeOidArcs(content, n, count);
        if (!arcs) {
            log.logError(tag == 6 ? "Invalid ASN.1 - cannot decode OID." : "Invalid ASN.1 - cannot decode Relative OID.");
            return false;
        }
        if (tag == 6) item.setOid(arcs, count);
        else item.setRelativeOid(arcs, count);
        // Traced after the setter, because traceOid reads the arcs back from the item.
        traceOid(tag == 6 ? "Oid" : "RelativeOid", item, log);
        return true;
    }
    case 12: {
        traceText("UTF-8 String", content, n, 80, log);
        uint32_t count = 0;
        bool ok = false;
        // The UTF-8 content is stored as UTF-16 units; the ok flag, not the returned pointer,
        // decides failure.
        uint16_t* units = utf8ToUtf16Units(content, n, count, ok, log);
        if (!ok) {
            log.logError("Invalid ASN.1 - cannot decode UTF-8 string.");
            return false;
        }
        item.setUtf8String(units, count);
        return true;
    }
    // These four narrow string types keep their octets as given, and every octet is traced.
    case 19: traceText("Printable String", content, n, n, log); return item.setPrintableStringCopy(content, n);
    case 22: traceText("IA5 String", content, n, n, log); return item.setIa5StringCopy(content, n);
    case 20: traceText("T61 String", content, n, n, log); return item.setT61StringCopy(content, n);
    case 23: traceText("UTC String", content, n, n, log); return item.setUtcTimeCopy(content, n);
    default:
        if (log.verboseAsn1) {
            log.logInfo("Primitive Universal");
            log.logDataHex("tag", uint32_t(tag));
            log.logDataUint32("numBytes", n);
            log.logDataQpBytes("qp_string", content, n);
        }
        // An unlisted universal tag keeps its raw content under class 0.
        return item.setPrimitive(tag, 0, content, n);
    }
}

void traceConstructed(const AsnHeader& h, LogBase& log) {
    if (!log.verboseAsn1) return;
    log.logInfo(h.tag == 16 ? "SEQUENCE" : h.tag == 17 ? "SET" : h.tag == 4 ? "Constructed Octet String"
                                                                            : "Tag=Constructed");
    if (h.indefinite) log.logInfo("Indefinite length...");
}

// BER's constructed OCTET STRING: the pieces (already merged below) joined in order.
bool mergeOctetString(ExtPtrArray* children, AsnItem& item) {
    // The buffer is marked secure, so the joined copy is wiped when it is freed.
    DataBuffer octets;
    octets.setSecure(true);
    // children is null when the constructed content had zero length, and the result is then an
    // empty OCTET STRING; pieces with no data are skipped, and nested constructed pieces were
    // already merged by the recursive call.
    for (int32_t i = 0; children && i < children->getSize(); ++i) {
        const AsnItem* piece = static_cast<const AsnItem*>(children->elementAt(i));
        if (piece && piece->getData() && !octets.append(piece->getData(), piece->getLength())) {
            // The children list is freed on every path, so the caller must not use it after this
            // call.
            delete children;
            return false;
        }
    }
    delete children;
    return item.setOctetStringCopy(octets.getData(), octets.getSize());
}

}  // namespace

ExtPtrArray* decodeAsnItems(const void* data, uint32_t length, bool discardOnHeaderError, int32_t depth,
                            bool firstOnly, bool& abort, uint32_t& consumed, LogBase& log) {
    // Each level counts from zero; a parent adds its child's total to its own.
    consumed = 0;
    // Null data or a zero length returns null; parents recurse only with a nonzero length, so this
    // null never reaches them as a failure.
    if (!data || length == 0) return nullptr;
    ExtPtrArray* list = ExtPtrArray::createNewObject();
    if (!list) return nullptr;
    // The list owns its items, so deleting it frees every item decoded at this level.
    list->ownsItems = true;
    // Past kMaxAsn1Depth the level returns an empty list with abort set; the parent still builds
    // its item from that empty list, then stops.
    if (depth > kMaxAsn1Depth) {
        log.logError("ASN.1 is nested too deeply.");
        log.logDataLong("maxDepth", kMaxAsn1Depth);
        abort = true;
        return list;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    uint32_t pos = 0;
    while (pos < length) {
        uint32_t remaining = length - pos;
        AsnHeader h;
        uint32_t headerOctets = 0;
        if (!parseAsnHeader(bytes + pos, remaining, h, headerOctets, log)) {
            log.logError("Failed to parse ASN.1 header.");
            // With discardOnHeaderError the level's items are dropped and null is returned, so
            // each enclosing level fails in turn. Otherwise the items so far are kept with abort
            // unset, and the parent goes on after this constructed item.
            if (discardOnHeaderError) {
                delete list;
                return nullptr;
            }
            return list;
        }
        // An end-of-contents pair closes an indefinite-length level; its two octets count as
        // consumed, so the parent resumes after the marker.
        if (h.endOfContents) {
            consumed += 2;
            return list;
        }
        // pos, consumed and remaining all move past the header, so remaining now counts this
        // content plus whatever follows.
        pos += h.headerLength;
        consumed += h.headerLength;
        remaining -= h.headerLength;
        const unsigned char* content = bytes + pos;
        // A primitive SEQUENCE or SET cannot hold children, so its content is kept as tag 4; the
        // rewrite ignores the class.
        if (!h.constructed && (h.tag == 16 || h.tag == 17)) {
            log.logInfo("Found primitive SEQUENCE or SETOF in ASN.1!");
            h.tag = 4;
        }

        if (h.constructed) {
            traceConstructed(h, log);
            // A definite length must fit in what is left; for example, a 3-octet remainder under a
            // header announcing 5 sets abort and returns the items so far.
            if (!h.indefinite && h.length > remaining) {
                log.logError("ASN data length exceeds remaining number of bytes available.");
                log.logDataLong("tag", h.tag);
                log.logDataLong("idClass", h.cls);
                log.logDataLong("bConstructed", 1);
                log.logDataUint32("headerLen", h.headerLength);
                log.logDataUint32("dataLen", h.length);
                log.logDataUint32("inlen", length);
                abort = true;
                return list;
            }
            // An indefinite length hands the child the whole remainder; the child stops at its
            // end-of-contents pair and reports through taken how far it got, marker included.
            const uint32_t contentLength = h.indefinite ? remaining : h.length;
            ExtPtrArray* children = nullptr;
            uint32_t taken = 0;
            // A zero content length skips the recursion and leaves children null.
            if (contentLength) {
                const bool detail = log.verboseAsn1;
                {
                    LogContextExitor ctx(log, "decodeAsnConstructed", detail);
                    children = decodeAsnItems(content, contentLength, discardOnHeaderError, depth + 1, false, abort,
                                              taken, log);
                }
                // verboseAsn1 is put back to the value it had before the nested decode.
                log.verboseAsn1 = detail;
                // A null child list means a nested header error under discardOnHeaderError, so
                // this level discards its items as well.
                if (!children) {
                    log.logError("Failed to decode ASN.1 contructed.");
                    delete list;
                    return nullptr;
                }
                if (abort) {
                    log.logInfo("Abort ASN.1 processing...");
                    log.logDataLong("recursiveDepth", depth);
                }
            }
            AsnItem* item = AsnItem::createNew();
            // Only a universal constructed OCTET STRING is merged into one primitive item; every
            // other constructed item keeps its children as a subtree.
            const bool made = item && (h.tag == 4 && h.cls == 0 ? mergeOctetString(children, *item)
                                                                : item->setConstructed(h.tag, h.cls, children));
            // Without an item nothing else takes the children list, so it is freed here.
            if (!item) delete children;
            if (made) list->appendPtr(item);
            else delete item;
            // Advancing by taken rather than h.length is what lets indefinite-length content end
            // where its marker was found.
            pos += taken;
            consumed += taken;
            // firstOnly stops only after a constructed item, so primitive items before it stay in
            // the list.
            if (firstOnly || abort) return list;
            continue;
        }

        if (h.length > remaining) {
            log.logError("Data length exceeds remaining amount of ASN.1 data.");
            abort = true;
            return list;
        }
        AsnItem* item = AsnItem::createNew();
        if (item) {
            // Class 0 contents are converted by tag; any other class keeps the raw content with
            // its tag and class.
            const bool converted = h.cls == 0 ? convertUniversal(h.tag, content, h.length, *item, log)
                                              : item->setPrimitive(h.tag, h.cls, content, h.length);
            // A content its type rejects ends this level with the earlier items kept and abort
            // unset.
            if (!converted) {
                delete item;
                return list;
            }
            // If the list cannot take the item, the item is freed here.
            if (!list->appendPtr(item)) delete item;
        }
        pos += h.length;
        consumed += h.length;
    }
    return list;
}

AsnItem* decodeAsn(const void* data, uint32_t length, uint32_t& consumed, LogBase& log) {
    LogContextExitor ctx(log, "decodeAsn", log.verboseAsn1);
    bool abort = false;
    // The abort flag is not examined, so a decode that stopped early still yields whatever first
    // item it built.
    ExtPtrArray* list = decodeAsnItems(data, length, false, 1, true, abort, consumed, log);
    if (!list) return nullptr;
    // removeAt detaches the first item so that deleting the owning list frees only the remaining
    // items.
    AsnItem* first = list->getSize() ? static_cast<AsnItem*>(list->removeAt(0)) : nullptr;
    delete list;
    return first;
}
