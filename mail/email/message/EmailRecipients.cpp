// From, Reply-To, the recipient lists and the envelope addresses of an e-mail.
#include <cstring>
#include <initializer_list>
#include <new>

#include "email/message/Email2.h"
#include "email/mime/Rfc822Address.h"
#include "foundation/ContentCoding.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"

namespace {

Rfc822Address* addressAt(const ExtPtrArray& list, int32_t index) {
    // Callers treat a null result as no address at that index.
    return static_cast<Rfc822Address*>(list.elementAt(index));
}

// The display name as one Q word of utf-8, so every non-empty name is stored alike.
void reencodeName(Rfc822Address& address, LogBase& log) {
    // The name is decoded first and then re-encoded, so names that arrive already encoded are not
    // encoded twice.
    StringBuffer name;
    address.getNameDecoded(name, log);
    StringBuffer encoded;
    Email2::encodeRfc2047Word(name.getString(), name.getSize(), "utf-8", encoded);
    address.setName(encoded.getString());
}

void stripAngles(StringBuffer& sb) {
    sb.removeCharOccurrences('<');
    sb.removeCharOccurrences('>');
    sb.trimWhitespace();
}

// An apostrophe in an unquoted display name would end it early: quote the name.
void quoteNameWithApostrophe(StringBuffer& text) {
    StringBuffer lead;
    lead.appendSb(text);
    lead.trimSpacesAndTabs();
    if (!text.containsChar('\'') || lead.charAt(0) == '"' || !text.containsChar('<')) return;
    const char* lt = text.findLastChar('<');
    StringBuffer name;
    name.appendN(text.getString(), static_cast<uint32_t>(lt - text.getString()));
    while (name.lastChar() == ' ' || name.lastChar() == '\t') name.shorten(1);
    // An empty name, or one that already ends in a quote, is left as given.
    if (name.getSize() == 0 || name.lastChar() == '"') return;
    StringBuffer rebuilt("\"");
    rebuilt.appendSb(name);
    rebuilt.append("\" ");
    rebuilt.append(lt);
    text.takeFrom(rebuilt);
}

}  // namespace

ExtPtrArray* Email2::recipientList(int32_t kind) {
    // Kind 2 is Cc and kind 3 is Bcc; every other value, 1 included, means To.
    return kind == 2 ? &m_ccAddrs : kind == 3 ? &m_bccAddrs : &m_toAddrs;
}

const ExtPtrArray& Email2::listForRead(int32_t kind) const {
    // Kind 1 is To and kind 2 is Cc; every other value reads the Bcc list.
    return kind == 1 ? m_toAddrs : kind == 2 ? m_ccAddrs : m_bccAddrs;
}

void Email2::markRecipientField(int32_t kind) {
    // Bcc is never marked, because no Bcc field is written from the list.
    if (kind == 2) m_ccFieldStale = true;
    else if (kind != 3) m_toFieldStale = true;
}

// Adding recipients one by one only marks the field; it is written once, here.
void Email2::flushRecipientFields() const {
    LogNull log;
    // Kind 1 is written as To and kind 2 as Cc. A method that adds recipients must be followed by
    // this call before the header shows them.
    for (int32_t kind : {1, 2}) {
        bool& stale = kind == 1 ? m_toFieldStale : m_ccFieldStale;
        if (!stale) continue;
        // The flag is cleared before writing, so a second call with no new additions writes
        // nothing.
        stale = false;
        const ExtPtrArray& list = kind == 1 ? m_toAddrs : m_ccAddrs;
        StringBuffer value;
        appendAddressList(list, value);
        m_header.setField(kind == 1 ? "To" : "Cc", value.getString(), log);
    }
}

// Requires m_fromAddr to be set.
void Email2::setFromFieldAndBounce(LogBase& log) {
    StringBuffer full;
    m_fromAddr->getFullAddress(full);
    m_header.setField("From", full.getString(), log);
    // The bounce field is set only when absent, so later From changes do not move an existing
    // bounce address.
    if (!m_header.hasField("TVX-Bounce-Address"))
        m_header.setField("TVX-Bounce-Address", m_fromAddr->getAddress(), log);
}

void Email2::setFromFullAddress(const char* text, LogBase& log) {
    if (!text) return;
    StringBuffer copy(text);
    quoteNameWithApostrophe(copy);
    // A parse failure keeps the old sender. The old object is freed only after a new one exists.
    Rfc822Address* parsed = createRfc822Address(copy, log);
    if (!parsed) return;
    delete m_fromAddr;
    m_fromAddr = parsed;
    reencodeName(*m_fromAddr, log);
    setFromFieldAndBounce(log);
}

void Email2::setFromAddress(const char* address, LogBase& log) {
    // Text without an '@' is ignored.
    if (!address || !std::strchr(address, '@')) return;
    if (!m_fromAddr) {
        // A name stored earlier by setFromName, while no address existed, is used here.
        m_fromAddr = new (std::nothrow)
            Rfc822Address(m_fromName.getSize() ? m_fromName.getString() : nullptr, address, log);
        if (!m_fromAddr) return;
    } else {
        m_fromAddr->setAddress(address);
    }
    setFromFieldAndBounce(log);
}

void Email2::setFromName(const char* name, LogBase& log) {
    m_fromName.clear();
    if (m_fromAddr) {
        // This rewrites From, but not the bounce address. A null name clears the display name.
        m_fromAddr->setName(name ? name : "");
        StringBuffer full;
        m_fromAddr->getFullAddress(full);
        m_header.setField("From", full.getString(), log);
    } else if (name && *name) {
        // CR and LF are removed so a stored name cannot break the header line later.
        m_fromName.setString(name);
        m_fromName.removeCharOccurrences('\n');
        m_fromName.removeCharOccurrences('\r');
    }
}

void Email2::setReplyTo(const char* text, LogBase& log) {
    if (!text) return;
    // The parsed address is used only to normalise the field value; no Reply-To object is kept.
    Rfc822Address* parsed = createRfc822Address(StringBuffer(text), log);
    if (!parsed) return;
    reencodeName(*parsed, log);
    StringBuffer full;
    parsed->getFullAddress(full);
    m_header.setField("Reply-To", full.getString(), log);
    delete parsed;
}

void Email2::getFromAddress(StringBuffer& out) const {
    if (m_fromAddr) m_fromAddr->appendAddress(out);
}
void Email2::getFromFullAddress(StringBuffer& out) const {
    if (m_fromAddr) m_fromAddr->getFullAddress(out);
}
void Email2::getFromFullAddressDecoded(StringBuffer& out, LogBase& log) const {
    if (m_fromAddr) m_fromAddr->getFullAddressDecoded(out, log);
}

int32_t Email2::getNumRecipients(int32_t kind) const {
    return (kind == 3 ? m_bccAddrs : kind == 2 ? m_ccAddrs : m_toAddrs).getSize();
}

bool Email2::getRecipientFullAddress(int32_t kind, int32_t index, StringBuffer& out) const {
    // Each getter below returns false and leaves out untouched when no address exists at index.
    Rfc822Address* a = addressAt(listForRead(kind), index);
    if (a) a->getFullAddress(out);
    return a != nullptr;
}
bool Email2::getRecipientFullAddressDecoded(int32_t kind, int32_t index, StringBuffer& out, LogBase& log) const {
    Rfc822Address* a = addressAt(listForRead(kind), index);
    if (a) a->getFullAddressDecoded(out, log);
    return a != nullptr;
}
bool Email2::getRecipientName(int32_t kind, int32_t index, StringBuffer& out, LogBase& log) const {
    Rfc822Address* a = addressAt(listForRead(kind), index);
    if (a) a->getNameDecoded(out, log);
    return a != nullptr;
}
bool Email2::getRecipientAddress(int32_t kind, int32_t index, StringBuffer& out) const {
    Rfc822Address* a = addressAt(listForRead(kind), index);
    if (a) a->appendAddress(out);
    return a != nullptr;
}

bool Email2::addRecipient(int32_t kind, const char* name, const char* address, LogBase& log) {
    if (!address || !*address) return false;
    auto* a = new (std::nothrow) Rfc822Address(name, address, log);
    // On success the list owns the address; on failure it is freed here. The field is marked
    // either way.
    bool added = a && recipientList(kind)->appendPtr(a);
    if (a && !added) delete a;
    markRecipientField(kind);
    return added;
}

int32_t Email2::addRecipientsFromList(int32_t kind, const char* text, LogBase& log) {
    if (!text) return 0;
    StringBuffer copy(text);
    // Encoded words are decoded before the list is parsed, Q words first and then B words, so
    // names with commas are split on decoded text. New addresses are appended after existing ones.
    // The count is what createRfc822Addresses reports.
    if (copy.containsSubstringNoCase("?Q?")) ContentCoding::decodeRfc2047(copy, log);
    if (copy.containsSubstringNoCase("?B?")) ContentCoding::decodeRfc2047(copy, log);
    const int32_t n = createRfc822Addresses(copy.getString(), *recipientList(kind), false, log);
    markRecipientField(kind);
    return n;
}

void Email2::clearRecipients(int32_t kind) {
    recipientList(kind)->removeAllObjects();
    // The flag is cleared so a later flush does not write back the field removed below.
    if (kind == 2) m_ccFieldStale = false;
    else if (kind != 3) m_toFieldStale = false;
    m_header.removeField(kind == 2 ? "Cc" : kind == 3 ? "bcc" : "To", true);
}

void Email2::getRecipientList(int32_t kind, StringBuffer& out, bool decoded, LogBase& log) const {
    const ExtPtrArray& list = listForRead(kind);
    bool first = true;
    for (int32_t i = 0; i < list.getSize(); ++i) {
        Rfc822Address* a = addressAt(list, i);
        if (!a) continue;
        StringBuffer full;
        if (decoded) a->getFullAddressDecoded(full, log);
        else a->getFullAddress(full);
        // Empty entries are skipped without adding a separator, so "a, b" never becomes "a, , b".
        if (full.getSize() == 0) continue;
        if (!first) out.append(", ");
        out.appendSb(full);
        first = false;
    }
}

void Email2::getBccList(StringBuffer& out, LogBase& log) const {
    bool first = true;
    for (int32_t i = 0; i < m_bccAddrs.getSize(); ++i) {
        Rfc822Address* a = addressAt(m_bccAddrs, i);
        if (!a || a->getAddressSb().getSize() == 0) continue;
        if (!first) out.appendChar(',');
        first = false;
        StringBuffer name;
        a->getNameDecoded(name, log);
        name.trimWhitespace();
        if (name.getSize()) out.append3("\"", name.getString(), "\" <");
        out.appendSb(a->getAddressSb());
        if (name.getSize()) out.appendChar('>');
    }
}

// Appends bare addresses that the caller then owns, in the order To, Cc, Bcc. Entries with an
// empty address are skipped and left out of the logged count.
void Email2::getAllRecipientAddresses(ExtPtrArray& list, const ExtPtrArray* replacements, LogBase& log) const {
    LogContextExitor context(log, "recipients");
    int32_t count = 0;
    const char* tags[] = {"TO", "CC", "BCC"};
    for (int32_t kind = 1; kind <= 3; ++kind) {
        const ExtPtrArray& addrs = listForRead(kind);
        for (int32_t i = 0; i < addrs.getSize(); ++i) {
            Rfc822Address* a = addressAt(addrs, i);
            if (!a || a->getAddressSb().getSize() == 0) continue;
            StringBuffer* sb = StringBuffer::createNew();
            if (!sb) continue;
            a->appendAddress(*sb);
            if (replacements) applyReplacements(*replacements, *sb);
            list.appendPtr(sb);
            ++count;
            log.logDataSb(tags[kind - 1], *sb);
        }
    }
    log.logDataLong("totalCount", count);
}

void Email2::copyRecipientsFrom(Email2& target, const Email2& source) {
    LogNull log;
    for (int32_t kind = 1; kind <= 3; ++kind) {
        // Each address goes through the text form and is parsed again, so the target's fields are
        // marked as they would be for added text.
        const ExtPtrArray& addrs = source.listForRead(kind);
        for (int32_t i = 0; i < addrs.getSize(); ++i) {
            StringBuffer full;
            if (Rfc822Address* a = addressAt(addrs, i)) a->getFullAddress(full);
            target.addRecipientsFromList(kind, full.getString(), log);
        }
    }
}

void Email2::getBounceAddress(StringBuffer& out, LogBase& log) const {
    out.clear();
    // A value that is empty after its angle brackets are stripped does not count. For example, a
    // Return-Path of "<>" passes on to the next source.
    auto take = [&out](StringBuffer& value) {
        stripAngles(value);
        if (value.getSize() == 0) return false;
        out.takeFrom(value);
        return true;
    };
    // The order of precedence is: the bounce field, then Return-Path, then the sender object, then
    // a parsed From field, then Reply-To. If all of them are empty, out stays empty.
    for (const char* name : {"TVX-Bounce-Address", "return-path"}) {
        StringBuffer value;
        if (m_header.getFieldValue(name, value) && take(value)) return;
    }
    if (m_fromAddr) {
        StringBuffer value;
        m_fromAddr->appendAddress(value);
        if (take(value)) return;
    }
    StringBuffer from;
    if (m_header.getFieldValue("from", from)) {
        if (Rfc822Address* parsed = createRfc822Address(from, log)) {
            StringBuffer value;
            parsed->appendAddress(value);
            delete parsed;
            if (take(value)) return;
        }
    }
    StringBuffer replyTo;
    if (m_header.getFieldValue("reply-to", replyTo)) take(replyTo);
}

void Email2::encodeRfc2047Word(const char* text, uint32_t length, const char* charset, StringBuffer& out) {
    if (!text) return;
    static const char* const kBCharsets[] = {
        "shift_jis", "shift-jis", "Windows-31J", "iso-2022-jp", "euc-jp", "euc-kr", "iso-2022-kr", "gb2312",
        "hz-gb-2312", "euc-cn", "cp-936", "euc-tw", "big5", "cp-950", "cp-932", "tis-620", "windows-874",
        "iso-8859-9", "windows-1254", "iso-8859-6", "windows-1256", "cp-1256"};
    StringBuffer cs(charset ? charset : "");
    // The listed charsets, matched ignoring case, are encoded in B form; every other charset is
    // encoded in Q form.
    for (const char* name : kBCharsets)
        if (cs.equalsIgnoreCase(name)) {
            ContentCoding::encodeRfc2047B(text, length, charset, out);
            return;
        }
    ContentCoding coding;
    coding.encodeRfc2047Q(text, length, charset, out);
}
