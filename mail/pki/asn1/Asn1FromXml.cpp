// The XML form of DER read back into an editable tree.
#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/asn1/Asn1.h"
#include "pki/asn1/Asn1Decoder.h"
#include "pki/asn1/AsnConvert.h"
#include "text/xml/ClsXml.h"

namespace {

// Declared ahead because withChildren and contextFrom recurse into it; depth is the level of node,
// 1 for the root that fromXml passes.
Asn1* convertNode(ClsXml& node, int32_t depth, LogBase& log);

// Appends the converted child elements; those that convert to nothing are left out.
Asn1* withChildren(Asn1* parent, ClsXml& node, int32_t depth, LogBase& log) {
    // A null parent, as when its constructor returned nothing, gives null without visiting the
    // children.
    if (!parent) return nullptr;
    const int32_t count = node.numChildren();
    for (int32_t i = 0; i < count; ++i) {
        ClsXml* childNode = node.GetChild(i);
        if (!childNode) continue;
        Asn1* child = convertNode(*childNode, depth + 1, log);
        // The child node returned by GetChild is owned here, so it is deleted as soon as it has
        // been converted.
        delete childNode;
        // A child the parent refuses is deleted, and the parent is still returned with the
        // children it did take.
        if (child && !parent->appendChild(child)) delete child;
    }
    return parent;
}

// Texts are handed to the constructors as zero-terminated strings, as the form holds them.
Asn1* fromText(Asn1* (*make)(const char*), ClsXml& node) {
    StringBuffer text;
    node.getContentSb(text);
    return make(text.getString());
}

void decodeContent(ClsXml& node, const char* encoding, DataBuffer& out) {
    StringBuffer text;
    node.getContentSb(text);
    out.appendEncoded(text.getString(), encoding);
}

// A BMPString comes back as a UTF8String of the same characters.
Asn1* bmpAsUtf8(ClsXml& node) {
    DataBuffer bytes;
    decodeContent(node, "base64", bytes);
    DataBuffer units;
    // Octets are read in pairs, high octet first, so 00 41 gives the unit 0x0041; an odd last
    // octet is dropped.
    for (uint32_t i = 0; i + 1 < bytes.getSize(); i += 2) {
        const uint16_t unit = uint16_t(bytes.byteAt(i) << 8 | bytes.byteAt(i + 1));
        if (!units.append(&unit, sizeof unit)) return nullptr;
    }
    StringBuffer utf8;
    // The units buffer holds host-order uint16_t values, so its size halved is the unit count.
    if (!utf16UnitsToUtf8(reinterpret_cast<const uint16_t*>(units.getData()), units.getSize() / 2, utf8)) return nullptr;
    return Asn1::newUtf8String(utf8.getString());
}

Asn1* bitsFrom(ClsXml& node, LogBase& log) {
    XString count;
    // Only the presence of n and the absence of a minus sign are checked; the bit string is built
    // from the hex content alone.
    if (!node.TarnvikXmlPath("(n)", count, log) || std::strchr(count.getUtf8(), '-')) {
        log.logError("XML is missing the 'n' attribute that specifies the number of bits in an ASN.1 bitstring.");
        return nullptr;
    }
    DataBuffer bits;
    decodeContent(node, "hex", bits);
    return Asn1::newBitString(bits.getData(), bits.getSize());
}

Asn1* contextFrom(ClsXml& node, int32_t depth, LogBase& log) {
    const int32_t tag = node.getAttrValueInt("tag");
    // Only the value 1 of constructed selects the constructed form; its children are converted one
    // level deeper by withChildren.
    if (node.hasAttrWithValue("constructed", "1")) return withChildren(Asn1::newContextConstructed(tag), node, depth, log);
    DataBuffer* content = DataBuffer::createNewObject();
    if (content) decodeContent(node, "base64", *content);
    return Asn1::newContextPrimitive(tag, content);
}

Asn1* convertNode(ClsXml& node, int32_t depth, LogBase& log) {
    // The form mirrors a decoded tree, which never nests deeper than the decoder allows.
    if (depth > kMaxAsn1Depth) {
        log.logError("ASN.1 is nested too deeply.");
        return nullptr;
    }
    if (node.tagEquals("sequence")) return withChildren(Asn1::newSequence(), node, depth, log);
    if (node.tagEquals("set")) return withChildren(Asn1::newSet(), node, depth, log);
    if (node.tagEquals("null")) return Asn1::newNull();
    // Any non-zero integer content counts as true.
    if (node.tagEquals("bool")) return Asn1::newBoolean(node.getContentInt() != 0);
    if (node.tagEquals("int")) {
        DataBuffer octets;
        octets.setSecure(true);
        decodeContent(node, "hex", octets);
        return Asn1::newUnsignedInteger(octets.getData(), octets.getSize());
    }
    if (node.tagEquals("bits")) return bitsFrom(node, log);
    if (node.tagEquals("octets")) {
        DataBuffer octets;
        octets.setSecure(true);
        decodeContent(node, "base64", octets);
        return Asn1::newOctetString(octets.getData(), octets.getSize());
    }
    if (node.tagEquals("oid")) return fromText(Asn1::newOid, node);
    if (node.tagEquals("ia5")) return fromText(Asn1::newIa5String, node);
    if (node.tagEquals("t61")) return fromText(Asn1::newT61String, node);
    if (node.tagEquals("printable")) return fromText(Asn1::newPrintableString, node);
    if (node.tagEquals("utf8")) return fromText(Asn1::newUtf8String, node);
    if (node.tagEquals("utctime")) return fromText(Asn1::newUtcTime, node);
    if (node.tagEquals("contextSpecific")) return contextFrom(node, depth, log);
    // Only universal tag 30 is handled; any other element name or tag gives null, which
    // withChildren leaves out of its parent.
    if (node.tagEquals("universal") && node.getAttrValueInt("tag") == 30) return bmpAsUtf8(node);
    return nullptr;
}

}  // namespace

Asn1* Asn1::fromXml(ClsXml& node, LogBase& log) { return convertNode(node, 1, log); }
