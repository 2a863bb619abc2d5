/*
 * Builds one header field, a name and a value, either from given strings (setNameValue) or from a
 * raw "Name: value" line (mfSetContents). Both decode RFC 2047 encoded words, remove folds and
 * mark some fields as not to be folded. Address fields whose decoded display names contain commas
 * are rebuilt through Rfc822Address, so the list still splits at the right places.
 */
#include "email/mime/MimeField.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "email/mime/Rfc822Address.h"
#include "foundation/ContentCoding.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"

namespace {

// A quick test: a '?' plus a Q or B encoding marker in either case.
bool holdsEncodedWord(const StringBuffer& v) {
    return v.containsChar('?') && (v.containsSubstring("?Q?") || v.containsSubstring("?B?") ||
                                   v.containsSubstring("?q?") || v.containsSubstring("?b?"));
}

// Removes the line break together with the blank after it, so "a\r\n b" becomes "ab"; a value
// without '\n' is left alone.
void removeFolds(StringBuffer& v) {
    if (!v.containsChar('\n')) return;
    v.replaceAll("\r\n\t", "");
    v.replaceAll("\r\n ", "");
}

// A display name as a decoded address list repair writes it: escaped quotes and
// trailing backslashes gone, the marked commas back.
void cleanRepairedName(StringBuffer& name) {
    // E.g. \"Sales_COMMA_ East\" becomes Sales, East. A leading escaped quote is dropped, then
    // trailing escaped quotes and backslashes are dropped, however many there are.
    if (name.beginsWith("\\\"")) name.removeChunk(0, 2);
    for (;;) {
        if (name.endsWith("\\\""))
            name.shorten(2);
        else if (name.endsWith("\\"))
            name.shorten(1);
        else
            break;
    }
    name.replaceAll("_COMMA_", ",");
}

}   // namespace

// Answers null, not an exception, when allocation fails.
MimeField* MimeField::createNewObject() { return new (std::nothrow) MimeField(); }

// Copies name and value only; other members keep the new object's defaults.
MimeField* MimeField::clone(const MimeField& other) {
    MimeField* copy = createNewObject();
    if (!copy) return nullptr;
    copy->m_name.setSb(other.m_name);
    copy->m_value.setSb(other.m_value);
    return copy;
}

void MimeField::setNameValue(const char* name, const char* value, LogBase& log) {
    m_name.setString(name ? name : "");
    m_value.setString(value ? value : "");
    // The Q and B decodings run one after the other on the same value, and both come before
    // unfolding.
    if (m_value.containsChar('?')) {
        if (m_value.containsSubstring("?Q?") || m_value.containsSubstring("?q?"))
            ContentCoding::decodeRfc2047(m_value, log);
        if (m_value.containsSubstring("?B?") || m_value.containsSubstring("?b?"))
            ContentCoding::decodeRfc2047(m_value, log);
    }
    removeFolds(m_value);
    if (nameEquals("User-Agent") || nameEquals("Accept") || nameEquals("accept-charset")) m_noFold = true;
}

bool MimeField::mfSetContents(const StringBuffer& rawField, LogBase& log) {
    m_name.clear();
    m_value.clear();
    const char* raw = rawField.getString();
    // The colon is searched within the buffer's size; without one the field is left empty and the
    // answer is false.
    const char* colon = static_cast<const char*>(std::memchr(raw, ':', rawField.getSize()));
    if (!colon) return false;
    LogContextExitor context(log, "mfSetContents", log.verboseMime);
    if (log.verboseMime) log.logData("rawField", raw);

    m_name.appendN(raw, static_cast<uint32_t>(colon - raw));
    m_name.trimWhitespace();
    const char* v = colon + 1;
    const char* end = raw + rawField.getSize();
    // Only one blank after the colon is removed. Subject keeps any further leading and trailing
    // whitespace, while other values are trimmed.
    if (v < end && (*v == ' ' || *v == '\t')) ++v;
    m_value.appendN(v, static_cast<uint32_t>(end - v));
    if (!nameEquals("Subject")) m_value.trimWhitespace();
    // Characters that cannot stand in a header name become '-', e.g. "X Mailer" gives "X-Mailer".
    for (char c : {' ', '<', '>', '"', '\''}) m_name.replaceChar(c, '-');

    if (holdsEncodedWord(m_value)) {
        if (nameEquals("To") || nameEquals("Cc") || nameEquals("Bcc") || nameEquals("From"))
            decodeAddressValue(log);
        else
            ContentCoding::decodeRfc2047(m_value, log);
    }
    removeFolds(m_value);
    if (nameEquals("User-Agent") || nameEquals("Accept")) m_noFold = true;
    // A semicolon separating addresses reads as a comma; one that ends a group stays.
    if ((nameEquals("To") || nameEquals("Cc") || nameEquals("Bcc")) && !holdsAddressGroup(m_value))
        m_value.replaceChar(';', ',');
    // Runs of whitespace in these trace and signature fields are collapsed.
    if (nameEquals("Received") || nameEquals("DKIM-Signature") || nameEquals("DomainKey-Signature"))
        m_value.collapseWhitespace();
    if (log.verboseMime) {
        log.logData("name", m_name.getString());
        log.logDataQP("valueQP", m_value.getString());
    }
    return true;
}

// Decodes an address field; a comma that stood inside an encoded display name would
// split the list, so such a list is rebuilt with that name in quotes.
void MimeField::decodeAddressValue(LogBase& log) {
    bool commaFound = false;
    // commaFound reports a comma coming out of a decoded word; without one the decoded text stands
    // as it is.
    ContentCoding::decodeRfc2047MarkCommas(m_value, log, commaFound);
    if (log.verboseMime) log.logData("afterQB_decoding", m_value.getString());
    if (!commaFound) return;
    ExtPtrArray addresses;
    addresses.ownsItems = true;
    createRfc822Addresses(m_value.getString(), addresses, false, log);
    LogContextExitor context(log, "rfc822_addresses", log.verboseMime);
    StringBuffer rebuilt;
    // Each address is written as an optional display name, quoted when it holds a comma or a
    // space, then a blank and the address in angle brackets. Entries are separated by commas
    // without blanks, e.g. "Sales, East" <addr>,<addr>.
    for (int32_t i = 0; i < addresses.getSize(); ++i) {
        auto* address = static_cast<Rfc822Address*>(addresses.elementAt(i));
        StringBuffer name;
        address->getNameDecoded(name, log);
        cleanRepairedName(name);
        if (log.verboseMime) {
            log.logDataLong("index", i);
            log.logData("name", name.getString());
            log.logData("addr", address->getAddress());
        }
        if (i > 0) rebuilt.appendChar(',');
        if (name.getSize() != 0) {
            const bool quote = name.containsChar(',') || name.containsChar(' ');
            if (quote) rebuilt.appendChar('"');
            rebuilt.appendSb(name);
            if (quote) rebuilt.appendChar('"');
            rebuilt.appendChar(' ');
        }
        rebuilt.appendChar('<');
        address->appendAddress(rebuilt);
        rebuilt.appendChar('>');
    }
    // The rebuilt list replaces the value.
    m_value.takeFrom(rebuilt);
}
