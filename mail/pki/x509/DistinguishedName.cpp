/*
 * Turns distinguished-name text such as CN=Test, O=Example into an ASN.1 sequence of one-attribute
 * sets, and turns DER names back into text through an XML form. Text is split at unquoted commas,
 * each piece is cut at its first '=', trimmed and unquoted, and its name is looked up in a fixed
 * table to get the OID. The value's string type is chosen from its bytes and name. loadDer fills
 * the XML that dn_toString walks, one relative name per child.
 */
#include "pki/x509/DistinguishedName.h"

#include <cstring>
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/asn1/Asn1.h"
#include "pki/asn1/DerToXml.h"
#include "pki/x509/TarnvikX509.h"

namespace {

struct DnAttribute {
    const char* name;
    const char* oid;
};
// Exact-case name to OID table; "S" and "ST" share one OID.
constexpr DnAttribute kDnAttributes[] = {
    {"CN", "2.5.4.3"}, {"L", "2.5.4.7"},     {"ST", "2.5.4.8"},     {"S", "2.5.4.8"},
    {"O", "2.5.4.10"}, {"OU", "2.5.4.11"},   {"C", "2.5.4.6"},      {"STREET", "2.5.4.9"},
    {"SN", "2.5.4.5"}, {"E", "1.2.840.113549.1.9.1"}, {"DC", "0.9.2342.19200300.100.1.25"},
};

// Linear search; null for any name not in the table, including lower-case forms.
const char* oidOfAttribute(const StringBuffer& name) {
    for (const auto& attribute : kDnAttributes)
        if (name.equals(attribute.name)) return attribute.oid;
    return nullptr;
}

// Pieces split at commas outside double quotes; a backslash keeps the next character
// (and both stay in the piece).
void splitDnText(const char* text, ExtPtrArray& pieces) {
    StringBuffer* piece = nullptr;
    bool quoted = false;
    for (const char* p = text; *p; ++p) {
        if (!piece && !(piece = new (std::nothrow) StringBuffer())) return;
        // The p[1] test makes a backslash at the very end an ordinary character.
        if (*p == '\\' && p[1]) {
            piece->appendChar2(p[0], p[1]);
            ++p;
            continue;
        }
        if (*p == '"') quoted = !quoted;
        if (*p == ',' && !quoted) {
            if (!pieces.appendObject(piece)) delete piece;
            piece = nullptr;
            continue;
        }
        piece->appendChar(*p);
    }
    if (piece && !pieces.appendObject(piece)) delete piece;
}

void trimDnWhitespace(StringBuffer& sb) {
    const char* text = sb.getString();
    uint32_t begin = 0, end = sb.getSize();
    // Only space, tab, CR and LF are trimmed, from both ends.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    StringBuffer trimmed;
    trimmed.appendN(text + begin, end - begin);
    sb.clear();
    sb.appendSb(trimmed);
}

// Any byte 0x80 or above gives UTF8String. Otherwise DC, or a value with '@' or '&', gives
// IA5String, C gives PrintableString, and everything else UTF8String: C=US is printable and E=a@b
// is IA5.
Asn1* valueItem(const StringBuffer& name, const StringBuffer& value) {
    const char* text = value.getString();
    bool high = false;
    for (const char* p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) high = true;
    if (high) return Asn1::newUtf8String(text);
    if (name.equals("DC") || value.containsChar('@') || value.containsChar('&')) return Asn1::newIa5String(text);
    if (name.equals("C")) return Asn1::newPrintableString(text);
    return Asn1::newUtf8String(text);
}

}  // namespace

// A piece without '=' becomes a name with an empty value. One leading and one trailing quote are
// removed, but backslash escapes stay in the value. Unknown names are logged and skipped, so the
// sequence may stay empty; an allocation failure stops the loop and the part built so far is
// returned.
Asn1* DistinguishedName::parseDnString(const char* text, LogBase& log) {
    Asn1* dn = Asn1::newSequence();
    if (!dn) return nullptr;
    ExtPtrArray pieces;
    splitDnText(text ? text : "", pieces);
    for (int32_t i = 0; i < pieces.getSize(); ++i) {
        const StringBuffer& piece = *pieces.sbAt(i);
        StringBuffer name, value;
        const char* all = piece.getString();
        const char* eq = strchr(all, '=');
        if (eq) {
            name.appendN(all, uint32_t(eq - all));
            value.append(eq + 1);
        } else {
            name.append(all);
        }
        trimDnWhitespace(name);
        trimDnWhitespace(value);
        if (value.beginsWith("\"")) value.removeChunk(0, 1);
        if (value.getSize() && value.lastChar() == '"') value.shorten(1);
        const char* oid = oidOfAttribute(name);
        if (!oid) {
            log.logError("Unrecognized distinguished name attribute.");
            log.logDataSb("dnAttr", name);
            log.logDataSb("dnValue", value);
            continue;
        }
        Asn1* set = Asn1::newSet();
        Asn1* sequence = Asn1::newSequence();
        Asn1* oidItem = Asn1::newOid(oid);
        Asn1* valueAsn = valueItem(name, value);
        if (!set || !sequence || !oidItem || !valueAsn) {
            // The comma operator deletes all four, whichever of them were made.
            delete set, delete sequence, delete oidItem, delete valueAsn;
            break;
        }
        sequence->appendChild(oidItem);
        sequence->appendChild(valueAsn);
        set->appendChild(sequence);
        dn->appendChild(set);
    }
    // The array does not free its StringBuffers itself; this does.
    pieces.removeAllSbs();
    return dn;
}

// True whenever the sequence could be made, even when every attribute was skipped and the DER
// holds an empty sequence.
bool DistinguishedName_StringToDER(const char* text, DataBuffer& der, LogBase& log) {
    der.clear();
    Asn1* dn = DistinguishedName::parseDnString(text, log);
    if (!dn) return false;
    dn->encodeBer(der, log);
    delete dn;
    return true;
}

// A failed conversion clears the XML and gives false; XML that fails to load is also cleared, yet
// true is returned.
bool DistinguishedName::loadDer(const DataBuffer& der, LogBase& log) {
    StringBuffer text;
    if (!der_to_xml(der, false, true, text, nullptr, log)) {
        m_xml.Clear();
        return false;
    }
    if (!m_xml.loadXml(text, true, log)) m_xml.Clear();
    return true;
}

// Appends each child of the root as one formatted relative name; out is not cleared. The cursor is
// set to the root before the walk and reset after, and each child object is deleted after use.
void DistinguishedName::dn_toString(XString& out, LogBase& log) {
    LogContextExitor context(log, "dn_toString");
    m_xml.GetRoot2();
    const int32_t count = m_xml.numChildren();
    if (count == 0) {
        log.logError("Nothing in DistinguishedName");
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        ClsXml* rdn = m_xml.GetChild(i);
        if (!rdn) break;
        TarnvikX509::formatRdn(*rdn, true, out, log);
        delete rdn;
    }
    m_xml.GetRoot2();
}
