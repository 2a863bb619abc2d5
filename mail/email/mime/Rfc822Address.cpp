#include "email/mime/Rfc822Address.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/HashMap.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"

namespace {

constexpr char kIso2022JpEscape[] = "\x1b$B";

bool has8bit(const StringBuffer& sb) { return !sb.is7bit(0); }

// "?8bit?" words carry raw bytes: the name becomes those bytes as they are.
void replaceEightBitWords(StringBuffer& name) {
    if (!name.containsSubstring("?8bit?")) return;
    DataBuffer raw;
    ContentCoding::decodeRfc2047Raw(name, raw);
    name.clear();
    name.appendDb(raw);
}

// A name holding raw ISO-2022-JP becomes B words of that charset.
void encodeRawIso2022Jp(StringBuffer& name) {
    if (!name.containsSubstring(kIso2022JpEscape)) return;
    StringBuffer encoded;
    ContentCoding coding;
    coding.encodeBWords(name.getString(), name.getSize(), 50220, "iso-2022-jp", encoded);
    name.takeFrom(encoded);
}

// The address part of a given text: inside the angle brackets when there are any, and
// without spaces unless it is quoted.
void extractAddress(const char* text, StringBuffer& address) {
    address.setString(text ? text : "");
    address.removeBeforeFirstChar('<', true);
    address.truncateAfterLastChar('>', true);
    if (!address.containsChar('"')) address.removeCharOccurrences(' ');
}

bool isX400(const StringBuffer& t) {
    return t.containsSubstring("C=") || t.containsSubstring("O=") || t.containsSubstring("CN=") ||
           t.containsSubstring("P=");
}

}   // namespace

Rfc822Address::Rfc822Address(const char* name, const char* address, LogBase& log) {
    LogContextExitor context(log, "Rfc822Address_2", log.verboseLogging);
    if (log.verboseLogging) {
        log.logData("name", name ? name : "");
        log.logData("address", address ? address : "");
    }
    m_displayName.setString(name ? name : "");
    replaceEightBitWords(m_displayName);
    encodeRawIso2022Jp(m_displayName);
    extractAddress(address, m_address);
    if (name) {
        m_fullText.append3("\"", name, "\" <");
        m_fullText.append2(address ? address : "", ">");
    } else {
        m_fullText.setString(address ? address : "");
    }
    m_displayName.trimSpacesAndTabs();
    m_address.trimSpacesAndTabs();
    if (m_address.equalsSb(m_displayName)) m_displayName.clear();
    m_valid = true;
}

Rfc822Address::Rfc822Address(const StringBuffer& text, LogBase& log) { parse(text, log); }

void Rfc822Address::parse(const StringBuffer& text, LogBase& log) {
    m_valid = false;
    if (!text.isValid() || text.getSize() == 0) return;
    if (text.containsSubstringNoCase("undisclosed-recipient")) {
        if (log.verboseLogging) log.logData("undisclosedRecipient", text.getString());
        return;
    }
    m_fullText.setSb(text);
    m_fullText.trimSpacesAndTabs();
    if (m_fullText.getSize() == 0) return;
    if (parseX400(log)) return;
    parseUsual(log);
}

bool Rfc822Address::parseX400(LogBase& log) {
    (void)log;
    const StringBuffer& t = m_fullText;
    if (!isX400(t)) return false;
    const char* lt = std::strchr(t.getString(), '<');
    if (!lt) {
        m_address.setSb(t);
        m_displayName.clear();
        m_valid = true;
        return true;
    }
    m_displayName.clear();
    m_displayName.appendN(t.getString(), static_cast<uint32_t>(lt - t.getString()));
    const char* gt = std::strchr(lt, '>');
    m_address.clear();
    m_address.appendN(lt, gt ? static_cast<uint32_t>(gt - lt) : static_cast<uint32_t>(std::strlen(lt)));
    for (StringBuffer* sb : {&m_displayName, &m_address}) {
        sb->removeCharOccurrences('<');
        sb->removeCharOccurrences('>');
        sb->trimWhitespace();
    }
    m_displayName.removeCharOccurrences('"');
    m_displayName.trimWhitespace();
    m_valid = true;
    return true;
}

void Rfc822Address::parseUsual(LogBase& log) {
    const char* t = m_fullText.getString();
    const int64_t n = m_fullText.getSize();
    const char* at = m_fullText.findLastChar('@');
    const int64_t anchor = at ? at - t : (n >= 2 ? n - 2 : 0);

    int64_t i = anchor > 0 ? anchor - 1 : 0;
    while (i > 0 && t[i] != ' ' && t[i] != '<') --i;
    const bool hasDelimiter = t[i] == ' ' || t[i] == '<';
    const int64_t start = hasDelimiter ? i + 1 : i;
    int64_t end = anchor;
    while (end < n && t[end] != ' ' && t[end] != '>') ++end;
    m_address.clear();
    if (end > start) m_address.appendN(t + start, static_cast<uint32_t>(end - start));
    m_valid = true;

    m_displayName.clear();
    const int64_t nameEnd = hasDelimiter ? i : start;
    if (nameEnd > 0) {
        int64_t k = 0;
        while (k < nameEnd && (t[k] == '"' || t[k] == '\'')) ++k;
        int64_t stop = k;
        while (stop < nameEnd && !(t[stop] == '"' && (stop == 0 || t[stop - 1] != '\\'))) ++stop;
        int64_t m = stop;
        while (m >= k && (t[m] == ' ' || t[m] == '<')) --m;
        if (m >= k && (t[m] == '"' || t[m] == '\'')) --m;
        if (m >= k) m_displayName.appendN(t + k, static_cast<uint32_t>(m - k + 1));
        m_displayName.trimSpacesAndTabs();
        if (m_displayName.equalsSb(m_address)) m_displayName.clear();
        replaceEightBitWords(m_displayName);
        m_address.removeCharOccurrences(' ');
    }
    m_address.removeCharOccurrences('"');
    if (has8bit(m_displayName)) {
        ContentCoding coding;
        coding.escapeCommas = true;
        StringBuffer encoded;
        coding.encodeRfc2047Word(m_displayName.getString(), m_displayName.getSize(), "utf-8", encoded);
        m_displayName.takeFrom(encoded);
    }
    encodeRawIso2022Jp(m_displayName);
    (void)log;
}

void Rfc822Address::setAddress(const char* text) { extractAddress(text, m_address); }

void Rfc822Address::getFullAddress(StringBuffer& out) const {
    if (m_displayName.getSize() != 0) {
        out.appendChar('"');
        out.appendSb(m_displayName);
        out.append("\" <");
        out.appendSb(m_address);
        out.appendChar('>');
    } else if (m_address.containsChar(' ')) {
        out.appendChar('<');
        out.appendSb(m_address);
        out.appendChar('>');
    } else {
        out.appendSb(m_address);
    }
}

void Rfc822Address::getNameDecoded(StringBuffer& out, LogBase& log) const {
    if (m_displayName.getSize() == 0) return;
    const bool encoded = m_displayName.containsSubstring("?Q?") || m_displayName.containsSubstring("?q?") ||
                         m_displayName.containsSubstring("?B?") || m_displayName.containsSubstring("?b?");
    if (!encoded) {
        out.appendSb(m_displayName);
        return;
    }
    StringBuffer decoded;
    decoded.setSb(m_displayName);
    ContentCoding::decodeRfc2047(decoded, log);
    out.appendSb(decoded);
}

void Rfc822Address::getFullAddressDecoded(StringBuffer& out, LogBase& log) const {
    if (m_displayName.getSize() == 0) {
        out.appendSb(m_address);
        return;
    }
    StringBuffer name;
    getNameDecoded(name, log);
    if (name.beginsWith("'")) name.removeChunk(0, 1);
    if (name.endsWith("'")) name.shorten(1);
    out.appendChar('"');
    out.appendSb(name);
    out.append("\" <");
    out.appendSb(m_address);
    out.appendChar('>');
}

bool Rfc822Address::replaceStrings(const char* pattern, const char* replacement) {
    uint32_t n = m_address.replaceAll(pattern, replacement);
    n += m_displayName.replaceAll(pattern, replacement);
    n += m_fullText.replaceAll(pattern, replacement);
    return n > 0;
}

void Rfc822Address::copyFrom(const Rfc822Address& other) {
    m_address.clear();
    m_fullText.clear();
    m_displayName.clear();
    m_valid = other.m_valid;
    m_address.setSb(other.m_address);
    m_fullText.setSb(other.m_fullText);
    m_displayName.setSb(other.m_displayName);
}

Rfc822Address* Rfc822Address::clone(const Rfc822Address& other) {
    auto* copy = new (std::nothrow) Rfc822Address();
    if (copy) copy->copyFrom(other);
    return copy;
}

Rfc822Address* createRfc822Address(const StringBuffer& text, LogBase& log) {
    if (!text.isValid()) return nullptr;
    LogContextExitor context(log, "createRfc822Address", log.verboseLogging);
    if (log.verboseMime) log.logData("rawData", text.getString());
    if (text.getSize() < 2) return nullptr;
    auto* address = new (std::nothrow) Rfc822Address(text, log);
    if (address && address->isValid()) return address;
    log.logError("RFC822 email address not valid");
    log.logData("rawData", text.getString());
    delete address;
    return nullptr;
}

namespace {

// Drops CR and LF; a TAB that continued a folded line becomes a space.
void unfoldAddressList(const char* list, StringBuffer& out) {
    for (const char* p = list; *p; ++p) {
        if (*p == '\r' || *p == '\n') continue;
        if (*p == '\t' && p > list && p[-1] == '\n')
            out.appendChar(' ');
        else
            out.appendChar(*p);
    }
}

void lowerAscii(const StringBuffer& in, StringBuffer& out) {
    out.setSb(in);
    char* p = const_cast<char*>(out.getString());
    for (uint32_t i = 0; i < out.getSize(); ++i)
        if (p[i] >= 'A' && p[i] <= 'Z') p[i] = static_cast<char>(p[i] + 32);
}

}   // namespace

int createRfc822Addresses(const char* list, ExtPtrArray& out, bool skipDuplicates, LogBase& log) {
    if (!list) return 0;
    LogContextExitor context(log, "createRfc822Addresses");
    StringBuffer trimmed(list);
    trimmed.trimSpacesAndTabs();
    StringBuffer unfolded;
    unfoldAddressList(trimmed.getString(), unfolded);
    ExtPtrArray pieces;
    pieces.ownsItems = true;
    unfolded.split(pieces, ',', true, true);

    // Addresses seen so far, lower-cased, so a long list is checked in one pass.
    HashMap seen(skipDuplicates ? 64 + out.getSize() + pieces.getSize() : 1);
    StringBuffer key;
    if (skipDuplicates) {
        for (int32_t i = 0; i < out.getSize(); ++i) {
            auto* a = static_cast<Rfc822Address*>(out.elementAt(i));
            if (!a) continue;
            lowerAscii(a->getAddressSb(), key);
            seen.hashInsertString(key.getString(), "");
        }
    }
    int count = 0;
    for (int32_t i = 0; i < pieces.getSize(); ++i) {
        StringBuffer* piece = pieces.sbAt(i);
        if (!piece) continue;
        Rfc822Address* address = createRfc822Address(*piece, log);
        if (!address) continue;
        ++count;
        if (skipDuplicates) {
            lowerAscii(address->getAddressSb(), key);
            if (seen.hashContains(key.getString())) {
                delete address;
                continue;
            }
            seen.hashInsertString(key.getString(), "");
        }
        if (!out.appendPtr(address)) delete address;
    }
    return count;
}
