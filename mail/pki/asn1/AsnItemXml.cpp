// The XML form of one item and its subtree.
#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/asn1/AsnConvert.h"
#include "pki/asn1/AsnItem.h"

namespace {

// OCTET STRINGs longer than this go to the external list when one is given; up to 256 octets stay
// inline as Base64.
constexpr uint32_t kLargestInlineOctets = 256;

// Text content goes in with &, < and > escaped: the reader decodes entities, and a raw
// "<" in a name would open an element that the certificate paths then read.
void appendEscaped(StringBuffer& out, const char* text, uint32_t n) {
    // start marks the first octet not yet copied, so runs between special characters are copied
    // whole; for example, "a<b" gives "a", then "&lt;", then "b".
    uint32_t start = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const char* entity = text[i] == '&' ? "&amp;" : text[i] == '<' ? "&lt;" : text[i] == '>' ? "&gt;" : nullptr;
        if (!entity) continue;
        out.appendN(text + start, i - start);
        out.append(entity);
        start = i + 1;
    }
    out.appendN(text + start, n - start);
}

// Base64 output is wrapped at 80 columns.
void appendBase64(StringBuffer& out, const void* bytes, uint32_t n) {
    ContentCoding coding;
    coding.setLineLength(80);
    coding.encodeBase64(bytes, n, out);
}

void appendElement(StringBuffer& out, const char* name, const StringBuffer& content) {
    out.append3("<", name, ">");
    out.appendSb(content);
    out.append3("</", name, ">");
}

// Universal tags that get a named element; a null result sends the item to the generic form.
const char* typedElementName(int32_t tag) {
    switch (tag) {
    case 1: return "bool";
    case 2: return "int";
    case 3: return "bits";
    case 4: return "octets";
    case 5: return "null";
    case 6: return "oid";
    case 12: return "utf8";
    case 13: return "relativeOid";
    case 16: return "sequence";
    case 17: return "set";
    case 19: return "printable";
    case 20: return "t61";
    case 22: return "ia5";
    case 23: return "utctime";
    default: return nullptr;
    }
}

// Indexed by the two-bit class, m_class & 3.
const char* const kClassNames[4] = {"universal", "application", "contextSpecific", "private"};

}  // namespace

void AsnItem::appendXml(StringBuffer& out, ExtPtrArray* external) const {
    // The typed form is used only for class 0 with a tag that typedElementName names.
    if (m_class == 0 && typedElementName(m_tag)) appendTypedXml(out, external);
    else appendGenericXml(out, external);
}

void AsnItem::appendTypedXml(StringBuffer& out, ExtPtrArray* external) const {
    // A constructed item of a typed tag other than SEQUENCE and SET has no block here,
    // so it comes out as its element with empty content.
    const char* name = typedElementName(m_tag);
    const unsigned char* octets = static_cast<const unsigned char*>(getData());
    // n is 0 when the item has no block, so each case below works on an empty content.
    const uint32_t n = getData() ? m_length : 0;
    StringBuffer content;
    switch (m_tag) {
    case 1: content.appendChar(m_boolean ? '1' : '0'); break;
    case 2:
        // An INTEGER is shown as the hex of its content octets, and an empty one as "00".
        if (n) DataBuffer::bytesToHex(octets, n, content);
        else content.append("00");
        break;
    case 3: {
        // The n attribute carries the item's length, and the content is the hex of packBits
        // applied to the stored block.
        if (n == 0) {
            out.append("<bits n=\"0\" />");
            return;
        }
        DataBuffer packed;
        packBits(octets, n, packed);
        out.append("<bits n=\"");
        out.appendUint32(n);
        out.append("\">");
        packed.toHexString(out);
        out.append("</bits>");
        return;
    }
    case 4:
        // The octets are copied into a new buffer appended to external, and the element holds only
        // its index there; for example, the first such string gives <octets src="ext">0</octets>.
        // If the copy or the append fails, the copy is freed and the octets go inline.
        if (external && n > kLargestInlineOctets) {
            DataBuffer* copy = DataBuffer::createNewObject();
            if (copy && copy->append(octets, n)) {
                // The index is read before the append, so it is the new buffer's position.
                const int32_t position = external->getSize();
                if (external->appendPtr(copy)) {
                    out.append("<octets src=\"ext\">");
                    out.appendInt(position);
                    out.append("</octets>");
                    return;
                }
            }
            delete copy;
        }
        appendBase64(content, octets, n);
        break;
    case 5: out.append("<null />"); return;
    case 6:
    case 13:
        // OID text is written only when the item has arcs.
        if (n) getOidString(content);
        break;
    case 12: {
        StringBuffer text;
        // UTF8String values are stored as UTF-16 units and are turned back into UTF-8 before
        // escaping.
        utf16UnitsToUtf8(static_cast<const uint16_t*>(getData()), n, text);
        appendEscaped(content, text.getString(), text.getSize());
        break;
    }
    case 16:
    case 17:
        out.append3("<", name, ">");
        // Children are rendered in order, and the same external list is passed down, so indexes
        // stay unique across the whole tree.
        for (int32_t i = 0; i < numSubItems(); ++i) getSubItem(i)->appendXml(out, external);
        out.append3("</", name, ">");
        return;
    case 20: {
        XString text;
        // T61 octets are read as ANSI text and written out as escaped UTF-8.
        text.appendAnsiN(reinterpret_cast<const char*>(octets), n);
        const char* utf8 = text.getUtf8();
        appendEscaped(content, utf8, uint32_t(text.getSizeUtf8()));
        break;
    }
    // Printable, IA5 and UTCTime octets are escaped as they are.
    default: appendEscaped(content, reinterpret_cast<const char*>(octets), n); break;
    }
    appendElement(out, name, content);
}

void AsnItem::appendGenericXml(StringBuffer& out, ExtPtrArray* external) const {
    out.append3("<", kClassNames[m_class & 3], " tag=\"");
    out.appendInt(m_tag);
    out.append(m_constructed ? "\" constructed=\"1\"" : "\" constructed=\"0\"");
    // A constructed item with no child list, or a primitive one with no content, becomes a
    // self-closing element.
    const bool empty = m_constructed ? m_children == nullptr : (m_block == nullptr || m_length == 0);
    if (empty) {
        out.append(" />");
        return;
    }
    out.appendChar('>');
    if (m_constructed) {
        for (int32_t i = 0; i < numSubItems(); ++i) getSubItem(i)->appendXml(out, external);
    } else {
        // Primitive content is written as Base64 whatever its tag.
        appendBase64(out, m_block, m_length);
    }
    out.append3("</", kClassNames[m_class & 3], ">");
}
