/*
 * Loads an X.509 certificate by rendering its DER as ASN.1 XML, then answers each query by walking
 * that XML with path strings through runPath, which logs nothing on a miss. A PKCS#7 bundle is
 * recognized by an oid as the root's first child, and its first certificate then replaces both
 * stored forms. Public methods hold the object's critical section and return the XML cursor to the
 * root, since paths ending in $ leave it on the node they found. TarnvikX509Holder keeps one
 * counted reference per certificate.
 */
#include "pki/x509/TarnvikX509.h"

#include <cstdio>
#include <new>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "foundation/SystemTimeRec.h"
#include "foundation/XString.h"
#include "pki/asn1/Asn1.h"
#include "pki/asn1/DerToXml.h"

namespace {

// sequence[n] counts only SEQUENCE children from zero, so inside TBSCertificate 1 is the issuer
// Name and 3 the subject (2 is validity, 4 the public key info); $ stops with the cursor on that
// node.
constexpr const char* kIssuerPath = "sequence|sequence[1]|$";
constexpr const char* kSubjectPath = "sequence|sequence[3]|$";
// From the ContentInfo root: the [0] content, SignedData, its [0] certificates field, then the
// first certificate in it.
constexpr const char* kPkcs7FirstCertPath = "contextSpecific|sequence|contextSpecific|sequence|$";

// Appends UTF-16 big-endian bytes as UTF-8; an odd last byte is dropped, a leading
// byte-order mark skipped.
void appendUtf16Be(const DataBuffer& bytes, XString& out) {
    // An odd trailing byte is lost by the integer division: 5 bytes give 2 units.
    const uint32_t units = bytes.getSize() / 2;
    const unsigned char* p = bytes.getData();
    uint32_t first = 0;
    // units is at least 1 here, so p[1] is in range.
    if (units && p[0] == 0xFE && p[1] == 0xFF) first = 1;
    if (first >= units) return;
    char16_t* host = new (std::nothrow) char16_t[units - first];
    if (!host) return;
    for (uint32_t i = first; i < units; ++i) host[i - first] = char16_t((p[2 * i] << 8) | p[2 * i + 1]);
    out.appendUtf16N(host, units - first);
    delete[] host;
}

// Appends; callers pass fresh buffers, so the result is the decoded bytes alone.
void decodeBase64(const char* text, DataBuffer& out) { out.appendEncoded(text, "base64"); }

}  // namespace

TarnvikX509* TarnvikX509::createNew() { return new (std::nothrow) TarnvikX509(); }

// Paths that find nothing are ordinary answers, not errors worth a log entry.
bool TarnvikX509::runPath(const char* path, XString& out) {
    LogNull quiet;
    return m_xml.TarnvikXmlPath(path, out, quiet);
}

bool TarnvikX509::loadX509Der(const DataBuffer& der, LogBase& log) {
    LogContextExitor context(log, "loadX509Der");
    return loadX509DerAlt(der.getData(), der.getSize(), log);
}

bool TarnvikX509::loadX509DerAlt(const unsigned char* bytes, uint32_t length, LogBase& log) {
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    LogContextExitor context(log, "loadX509DerAlt");
    // Both forms are emptied before the size check, so even a refused input discards the previous
    // certificate.
    m_der.clear();
    m_xml.Clear();
    if (length > kMaxCertificateDer) {
        log.logError("Certificate DER is too large.");
        log.logDataUint32("numBytes", length);
        return false;
    }
    if (!m_der.append(bytes, length)) return false;
    StringBuffer text;
    if (!der_to_xml(m_der, false, true, text, nullptr, log)) {
        log.logError("Failed to convert DER to XML.");
        return false;
    }
    if (!m_xml.loadXml(text, true, log)) {
        log.logError("Failed to load X509 XML.");
        return false;
    }
    // FirstChild2 moves the cursor to the root's first child: a certificate begins with its
    // TBSCertificate sequence, a PKCS#7 ContentInfo with its content-type oid.
    if (!m_xml.FirstChild2()) {
        log.logError("Cert XML is empty.");
        return false;
    }
    const bool isPkcs7 = m_xml.tagEquals("oid");
    m_xml.GetRoot2();
    if (!isPkcs7) {
        if (log.verboseLogging) log.logData("loadX509DerAlt", "success");
        return true;
    }
    XString unused;
    // On success the cursor rests on the first certificate's sequence, which the next steps read.
    if (!runPath(kPkcs7FirstCertPath, unused)) {
        log.logError("X509 cert XML does not have the expected format.");
        return false;
    }
    log.logInfo("Loading PKCS7 (p7b) certificate...");
    // The certificate's own DER, not the PKCS#7 around it: signing and enveloping embed
    // what getDer gives, and the signature covers only the certificate.
    StringBuffer certXml;
    m_xml.getXml(certXml);
    Asn1* cert = Asn1::fromXml(m_xml, log);
    DataBuffer certDer;
    const bool encoded = cert && cert->encodeBer(certDer, log);
    delete cert;
    // The old document is dropped only after the certificate's XML and DER are taken from it; a
    // failure after this leaves no XML loaded.
    m_xml.Clear();
    m_der.clear();
    if (!encoded || !m_der.appendBuffer(certDer) || !m_xml.loadXml(certXml, true, log)) {
        log.logError("Failed to load XML.");
        return false;
    }
    m_xml.GetRoot2();
    if (log.verboseLogging) log.logData("loadX509DerAlt", "success");
    return true;
}

// Appends without clearing out; after a PKCS#7 load this is the inner certificate's DER.
void TarnvikX509::getDer(DataBuffer& out) {
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    out.appendBuffer(m_der);
}

bool TarnvikX509::getExtensionDer(const char* oid, DataBuffer& out, LogBase&) {
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    out.clear();
    if (!oid) return false;
    XString content;
    bool found = false;
    // Finds the [3] extensions field of TBSCertificate and stops on its Extensions sequence;
    // without it there is nothing to search and false is returned.
    if (runPath("sequence|/A/contextSpecific,tag,3|sequence|$", content)) {
        StringBuffer path;
        path.append3("/C/oid,", oid, "|..|octets|*");
        found = runPath(path.getString(), content);
    }
    m_xml.GetRoot2();
    if (!found) return false;
    decodeBase64(content.getUtf8(), out);
    return out.getSize() != 0;
}

bool TarnvikX509::getExtensionXml(const char* oid, StringBuffer& out, LogBase& log) {
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    out.clear();
    DataBuffer der;
    if (!getExtensionDer(oid, der, log)) return false;
    return der_to_xml(der, false, true, out, nullptr, log);
}

bool TarnvikX509::getSerialNumber(XString& out, LogBase&) {
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    XString hex;
    // The first INTEGER directly under TBSCertificate is the serial number; the version sits in
    // [0] and is not an int.
    const bool found = runPath("sequence|int|*", hex);
    m_xml.GetRoot2();
    if (!found) return false;
    // Pads to whole bytes: hex ABC becomes 0ABC. out is not cleared, so the digits are appended to
    // whatever it holds.
    if (hex.getSizeUtf8() % 2) out.appendUtf8("0");
    return out.appendX(hex);
}

bool TarnvikX509::dn_getDN(bool subject, bool withNames, XString& out, LogBase& log) {
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    LogContextExitor context(log, "dn_getDN");
    out.clear();
    XString unused;
    if (!runPath(subject ? kSubjectPath : kIssuerPath, unused)) {
        m_xml.GetRoot2();
        return false;
    }
    // Each child of the Name is one RDN set; formatRdn appends its first attribute, and an RDN it
    // rejects is left out while the rest still print.
    const int32_t count = m_xml.numChildren();
    for (int32_t i = 0; i < count; ++i) {
        ClsXml* rdn = m_xml.GetChild(i);
        if (!rdn) break;
        formatRdn(*rdn, withNames, out, log);
        delete rdn;
    }
    m_xml.GetRoot2();
    return true;
}

Asn1* TarnvikX509::getDnAsn(bool subject, LogBase& log) {
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    XString unused;
    Asn1* name = nullptr;
    if (runPath(subject ? kSubjectPath : kIssuerPath, unused)) name = Asn1::fromXml(m_xml, log);
    m_xml.GetRoot2();
    return name;
}

bool TarnvikX509::getIssuerPart(const char* oid, XString& out, LogBase& log) {
    return namePart(false, oid, out, log);
}

bool TarnvikX509::getSubjectPart(const char* oid, XString& out, LogBase& log) {
    return namePart(true, oid, out, log);
}

bool TarnvikX509::namePart(bool subject, const char* oid, XString& out, LogBase& log) {
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    out.clear();
    XString unused;
    if (!oid || !runPath(subject ? kSubjectPath : kIssuerPath, unused)) {
        m_xml.GetRoot2();
        log.logError(subject ? "Navigation to the certificate subject failed."
                             : "Cannot get certificate issuer value (1)");
        return false;
    }
    // Text string types are tried in this order and the first hit wins.
    static const char* const kTextTypes[] = {"printable", "utf8", "ia5", "t61"};
    bool found = false;
    for (const char* type : kTextTypes) {
        StringBuffer path;
        path.append3("/C/oid,", oid, "|..|");
        path.append2(type, "|*");
        if (runPath(path.getString(), out)) {
            found = true;
            break;
        }
    }
    // Other string types render as universal with Base64 content; the bytes are read as UTF-16
    // big-endian, with a leading byte-order mark dropped.
    if (!found) {
        StringBuffer path;
        path.append3("/C/oid,", oid, "|..|universal|*");
        XString base64;
        if (runPath(path.getString(), base64)) {
            DataBuffer bytes;
            decodeBase64(base64.getUtf8(), bytes);
            appendUtf16Be(bytes, out);
            if (subject) log.logDataX("bmpStr", out);
            found = true;
        }
    }
    m_xml.GetRoot2();
    return found;
}

bool TarnvikX509::formatRdn(ClsXml& xml, bool withNames, XString& out, LogBase& log) {
    // The cursor must be on the RDN set; on success the two GetParent2 calls at the end bring it
    // back to that set.
    if (!xml.tagEquals("set")) {
        log.logError("DistinguishedName: Expected set.");
        return false;
    }
    if (xml.numChildren() == 0) {
        log.logError("DistinguishedName is empty.");
        return false;
    }
    // Only the first AttributeTypeAndValue is read, so a multi-valued RDN prints one attribute.
    xml.FirstChild2();
    if (!xml.tagEquals("sequence")) {
        xml.GetParent2();
        log.logError("DistinguishedName: Expected sequence.");
        return false;
    }
    if (!xml.FirstChild2() || !xml.tagEquals("oid")) {
        if (xml.tagEquals("sequence") || xml.GetParent2()) xml.GetParent2();
        log.logError("DistinguishedName: Expected oid.");
        return false;
    }
    StringBuffer oid;
    xml.getContentSb(oid);
    // An attribute with no value sibling adds nothing, not even the separator, yet still returns
    // true.
    if (xml.NextSibling2()) {
        // No separator before the first RDN: CN then O gives CN=a, O=b.
        if (out.getSizeUtf8()) out.appendUtf8(", ");
        if (withNames) {
            static const struct { const char* oid; const char* label; } kLabels[] = {
                {"1.2.840.113549.1.9.1", "E"}, {"2.5.4.3", "CN"}, {"2.5.4.11", "OU"}, {"2.5.4.10", "O"},
                {"2.5.4.7", "L"}, {"2.5.4.8", "ST"}, {"2.5.4.9", "STREET"}, {"2.5.4.6", "C"},
                {"2.5.4.17", "PostalCode"}, {"2.5.4.4", "Surname"}, {"2.5.4.5", "SN"}, {"2.5.4.12", "Title"},
                {"2.5.4.13", "Description"}, {"2.5.4.14", "SearchGuide"}, {"2.5.4.15", "BusinessCategory"},
                {"2.5.4.16", "PostalAddress"}, {"2.5.4.18", "PostOfficeBox"},
                {"2.5.4.19", "PhysicalDeliveryOfficeName"}, {"2.5.4.20", "TelephoneNumber"},
                {"2.5.4.23", "FaxNumber"}, {"0.9.2342.19200300.100.1.25", "DC"},
            };
            const char* label = nullptr;
            for (const auto& entry : kLabels)
                if (oid.equals(entry.oid)) label = entry.label;
            if (label) {
                out.appendUtf8(label);
            } else {
                out.appendUtf8("OID.");
                out.appendSbUtf8(oid);
            }
            out.appendUtf8("=");
        }
        XString value;
        // A universal value holds Base64 of UTF-16 big-endian text; other tags hold the text
        // itself.
        if (xml.tagEquals("universal")) {
            DataBuffer bytes;
            decodeBase64(xml.getContentPtr(), bytes);
            appendUtf16Be(bytes, value);
        } else {
            value.appendUtf8(xml.getContentPtr());
        }
        // Values containing a comma are wrapped in double quotes: Acme, Inc prints as "Acme, Inc".
        if (value.containsSubstringUtf8(",")) {
            out.appendUtf8("\"");
            out.appendX(value);
            out.appendUtf8("\"");
        } else {
            out.appendX(value);
        }
    }
    // Value up to its sequence, then up to the set the cursor started on.
    xml.GetParent2();
    xml.GetParent2();
    return true;
}

bool TarnvikX509::getSubjectEmail(XString& out, LogBase& log) {
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    out.clear();
    // getSubjectE clears out first; an empty result, found or not, falls back to the
    // subjectAltName.
    getSubjectE(out, log);
    if (!out.isEmpty()) return true;
    return getRfc822Name(out, log);
}

bool TarnvikX509::getRfc822Name(XString& out, LogBase& log) {
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    LogContextExitor context(log, "getRfc822Name");
    out.clear();
    StringBuffer sanXml;
    LogNull quiet;
    if (!getExtensionXml("2.5.29.17", sanXml, quiet)) return false;
    ClsXml names;
    if (!names.loadXml(sanXml, true, quiet)) return false;
    // GeneralNames render as contextSpecific children whose tag attribute is the choice number: 1
    // for rfc822Name, 2 for dNSName.
    auto isName = [&names](int32_t index, const char* tag) {
        ClsXml* child = names.GetChild(index);
        const bool match = child && child->tagEquals("contextSpecific") && child->hasAttrWithValue("tag", tag);
        delete child;
        return match;
    };
    auto decoded = [&names](int32_t index, DataBuffer& bytes) {
        ClsXml* child = names.GetChild(index);
        if (child) decodeBase64(child->getContentPtr(), bytes);
        delete child;
    };
    // Only the first two entries are checked for an rfc822Name; the first one found is returned
    // alone.
    for (int32_t index = 0; index < 2; ++index) {
        if (isName(index, "1")) {
            DataBuffer address;
            decoded(index, address);
            out.appendAnsiN(reinterpret_cast<const char*>(address.getData()), address.getSize());
            return true;
        }
    }
    const int32_t count = names.numChildren();
    // Otherwise all dNSNames are joined, empty ones skipped: a.com and b.com give a.com,b.com.
    for (int32_t index = 0; index < count; ++index) {
        if (!isName(index, "2")) continue;
        DataBuffer host;
        decoded(index, host);
        if (host.getSize() == 0) continue;
        if (!out.isEmpty()) out.appendUtf8(",");
        out.appendAnsiN(reinterpret_cast<const char*>(host.getData()), host.getSize());
    }
    if (!out.isEmpty()) return true;
    log.logError("Unexpected SubjectAltName");
    log.logDataSb("SubjectAltNameXml", sanXml);
    return false;
}

bool TarnvikX509::getSubjectKeyIdentifier(StringBuffer& out, LogBase& log) {
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    LogContextExitor context(log, "getSubjectKeyIdentifier");
    out.clear();
    if (!getExtensionXml("2.5.29.14", out, log)) return false;
    out.replaceFirst("<octets>", "");
    out.replaceFirst("</octets>", "");
    out.trimWhitespace();
    return out.getSize() != 0;
}

bool TarnvikX509::getAuthorityKeyIdentifier(StringBuffer& out, LogBase& log) {
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    out.clear();
    StringBuffer xml;
    if (!getExtensionXml("2.5.29.35", xml, log)) return false;
    ClsXml aki;
    LogNull quiet;
    // Only a [0] first child counts; an identifier holding [1] and [2] alone fails here.
    if (!aki.loadXml(xml, true, quiet) || !aki.FirstChild2() || !aki.tagEquals("contextSpecific") ||
        !aki.hasAttrWithValue("tag", "0"))
        return false;
    aki.getContentSb(out);
    out.trimWhitespace();
    return out.getSize() != 0;
}

bool TarnvikX509::x509_getPublicKey(DataBuffer& out, LogBase& log) {
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    LogContextExitor context(log, "x509_getPublicKey");
    out.clear();
    XString algorithm;
    // The algorithm OID of SubjectPublicKeyInfo; if this finds nothing the text stays empty and
    // the non-DSA branch runs.
    runPath("sequence|sequence[4]|sequence|oid|*", algorithm);
    m_xml.GetRoot2();
    bool ok = false;
    // 1.2.840.10040.4.1 is the DSA OID, as the log line below states.
    if (algorithm.equalsUtf8("1.2.840.10040.4.1")) {
        if (log.verboseLogging) log.logInfo("Returning DSA public key from X.509 cert...");
        XString unused;
        if (runPath("sequence|sequence[4]|$", unused)) {
            Asn1* spki = Asn1::fromXml(m_xml, log);
            ok = spki && spki->encodeBer(out, log);
            delete spki;
        }
    } else {
        XString hex;
        // Any other algorithm: the subjectPublicKey BIT STRING contents, rendered as hex, decoded
        // back to bytes.
        ok = runPath("sequence|sequence[4]|bits|*", hex);
        if (ok) out.appendEncoded(hex.getUtf8(), "hex");
    }
    m_xml.GetRoot2();
    return ok;
}

namespace {

// Six two- or four-digit fields as scanf reads them; anything after them is ignored.
// Fields out of their calendar ranges make the text unreadable too.
bool parseAsnTime(const char* text, bool generalized, SystemTimeRec& out, LogBase& log) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The widths split the digits; a trailing Z or fraction is left unread.
    const int fields = std::sscanf(text, generalized ? "%04d%02d%02d%02d%02d%02d" : "%02d%02d%02d%02d%02d%02d",
                                   &year, &month, &day, &hour, &minute, &second);
    const bool inRange = year >= 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 &&
                         hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 60;
    if (fields < 6 || !inRange) {
        log.logError("Invalid UTC date/time");
        log.logData("utctime", text);
        return false;
    }
    // UTCTime years pivot at 50: 49 becomes 2049 and 50 becomes 1950.
    if (!generalized) year += year < 50 ? 2000 : 1900;
    out.clear();
    out.m_year = uint16_t(year);
    out.m_month = uint16_t(month);
    out.m_day = uint16_t(day);
    out.m_hour = uint16_t(hour);
    out.m_minute = uint16_t(minute);
    out.m_second = uint16_t(second);
    out.m_isLocal = false;
    return true;
}

}  // namespace

bool TarnvikX509::readTime(bool from, SystemTimeRec& out, LogBase& log) {
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    // The Validity child by position, read by its own type: a UTCTime notAfter after a
    // GeneralizedTime notBefore is not taken for the start.
    const char* path = from ? "sequence|sequence[2]|[0]|$" : "sequence|sequence[2]|[1]|$";
    XString unused;
    const bool found = runPath(path, unused);
    bool ok = false;
    if (found && m_xml.tagEquals("utctime")) {
        ok = parseAsnTime(m_xml.getContentPtr(), false, out, log);
    } else {
        if (log.verboseLogging) {
            log.logData("xmlPath", path);
            log.logInfo("Did not find UTC date/time...");
        }
        log.logInfo("Checking for generalized date/time format...");
        // GeneralizedTime appears as universal tag 24 with Base64 content; the decoded text gets a
        // terminating zero for sscanf.
        if (found && m_xml.tagEquals("universal") && m_xml.hasAttrWithValue("tag", "24")) {
            DataBuffer text;
            decodeBase64(m_xml.getContentPtr(), text);
            text.appendChar(0);
            ok = parseAsnTime(reinterpret_cast<const char*>(text.getData()), true, out, log);
            if (ok) log.logInfo("Found generalized date/time.");
        } else {
            log.logError("Failed to get generalized date/time.");
        }
    }
    m_xml.GetRoot2();
    if (!ok)
        log.logError(from ? "Failed to get X509 certificate Valid-From date/timme"
                          : "Failed to get X509 certificate Valid-To date/timme");
    return ok;
}

bool TarnvikX509::getValidFrom(SystemTimeRec& out, LogBase& log) { return readTime(true, out, log); }
bool TarnvikX509::getValidTo(SystemTimeRec& out, LogBase& log) { return readTime(false, out, log); }

bool TarnvikX509::isExpired(LogBase& log) {
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    SystemTimeRec from, to, now;
    // Either date unreadable means expired. The ends are inclusive: at the exact notAfter second
    // the certificate is not yet expired.
    if (!getValidFrom(from, log) || !getValidTo(to, log)) return true;
    now.setCurrentUtc();
    const int64_t nowSeconds = now.toUnixTime64();
    return nowSeconds > to.toUnixTime64() || nowSeconds < from.toUnixTime64();
}

bool TarnvikX509::isSelfSigned(LogBase& log) {
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    XString issuer, subject;
    // Values-only texts: attribute names are dropped, so only values and their order are compared.
    // Failure to read either name gives false.
    if (!dn_getDN(false, false, issuer, log) || !dn_getDN(true, false, subject, log)) return false;
    const StringBuffer& a = issuer.getUtf8Sb();
    const StringBuffer& b = subject.getUtf8Sb();
    return a.getSize() == b.getSize() && a.equals(b.getString());
}

// setX509 ignores null, so if createNew fails the holder holds nothing; createFromDer checks for
// that.
TarnvikX509Holder::TarnvikX509Holder() { setX509(TarnvikX509::createNew()); }

TarnvikX509Holder::~TarnvikX509Holder() {
    if (m_x509) m_x509->decRefCount();
    m_x509 = nullptr;
}

void TarnvikX509Holder::setX509(TarnvikX509* x509) {
    if (!x509 || x509 == m_x509) return;
    // The new reference is taken before the old one is released.
    x509->incRefCount();
    if (m_x509) m_x509->decRefCount();
    m_x509 = x509;
}

TarnvikX509Holder* TarnvikX509Holder::createFromX509(TarnvikX509* x509) {
    if (!x509) return nullptr;
    // The holder's own fresh certificate is released by setX509 when x509 replaces it.
    TarnvikX509Holder* holder = new (std::nothrow) TarnvikX509Holder();
    if (holder) holder->setX509(x509);
    return holder;
}

TarnvikX509Holder* TarnvikX509Holder::createFromDer(const unsigned char* bytes, uint32_t length, LogBase& log) {
    TarnvikX509Holder* holder = new (std::nothrow) TarnvikX509Holder();
    if (!holder) return nullptr;
    if (!holder->m_x509 || !holder->m_x509->loadX509DerAlt(bytes, length, log)) {
        // Deleting the holder releases its reference to the certificate that failed to load.
        delete holder;
        return nullptr;
    }
    return holder;
}

TarnvikX509* TarnvikX509Holder::getNthX509(const ExtPtrArray& holders, int32_t index) {
    auto* holder = dynamic_cast<TarnvikX509Holder*>(holders.elementAt(index));
    return holder ? holder->getX509() : nullptr;
}

bool TarnvikX509Holder::appendNewX509Holder(TarnvikX509* x509, ExtPtrArray& holders) {
    TarnvikX509Holder* holder = createFromX509(x509);
    if (!holder) return false;
    if (holders.appendObject(holder)) return true;
    // Deleting the holder gives back the reference it took, leaving x509's count as it was.
    delete holder;
    return false;
}
