/*
 * Turns single RFC 822 address texts into a display name, a bare address and the full text, and
 * splits address lists into such objects. A text holding "C=", "O=", "CN=" or "P=" is read as
 * X.400, and any other text is read outward from its last "@". Lists are unfolded, then cut at
 * commas outside quotes, angle brackets and escapes, and each member of a "name: a, b;" group
 * records that name. Duplicates by case-insensitive address can be skipped through a hash index.
 * appendAddressList writes the list back and reopens the group syntax around consecutive members
 * of one group.
 */
#include "email/mime/Rfc822Address.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"

namespace {

// The escape that switches ISO-2022-JP text into its double-byte set, so finding it marks a name
// as raw ISO-2022-JP.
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
    // 50220 is the Windows code page number of iso-2022-jp, passed together with the charset name
    // used in the words.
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
    // The full text is built from the arguments as given, not from the cleaned name and address.
    if (name) {
        m_fullText.append3("\"", name, "\" <");
        m_fullText.append2(address ? address : "", ">");
    } else {
        m_fullText.setString(address ? address : "");
    }
    m_displayName.trimSpacesAndTabs();
    m_address.trimSpacesAndTabs();
    // A name equal to the address is dropped so that getFullAddress does not write the same text
    // twice.
    if (m_address.equalsSb(m_displayName)) m_displayName.clear();
    m_valid = true;
}

Rfc822Address::Rfc822Address(const StringBuffer& text, LogBase& log) { parse(text, log); }

void Rfc822Address::parse(const StringBuffer& text, LogBase& log) {
    // Every early return below leaves the object invalid, so createRfc822Address rejects it and a
    // list skips that piece.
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
    // Without "<", the whole trimmed text is the address.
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
    // A missing ">" takes the rest of the text.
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

    // Walks back to the nearest space or "<" before the anchor. In the example this stops at index
    // 4 ("<"), so the address starts at 5.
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
        // Spaces are removed from the address only when a name portion exists, while double quotes
        // are removed in every case.
        m_address.removeCharOccurrences(' ');
    }
    m_address.removeCharOccurrences('"');
    // An 8-bit name becomes a UTF-8 encoded word, with the coder set to escape commas.
    if (has8bit(m_displayName)) {
        ContentCoding coding;
        coding.escapeCommas = true;
        StringBuffer encoded;
        coding.encodeRfc2047Word(m_displayName.getString(), m_displayName.getSize(), "utf-8", encoded);
        m_displayName.takeFrom(encoded);
    }
    // Raw ISO-2022-JP is 7-bit and so passes the test above. It is caught here instead and becomes
    // B words.
    encodeRawIso2022Jp(m_displayName);
    (void)log;
}

void Rfc822Address::setAddress(const char* text) { extractAddress(text, m_address); }

// Appends to out without clearing it. An address containing a space is bracketed even when there
// is no name.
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
    // A name is decoded only when it holds a Q or B marker in either case. Otherwise it is
    // appended as stored.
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
    // One single quote is removed from each end of the decoded name.
    if (name.beginsWith("'")) name.removeChunk(0, 1);
    if (name.endsWith("'")) name.shorten(1);
    out.appendChar('"');
    out.appendSb(name);
    out.append("\" <");
    out.appendSb(m_address);
    out.appendChar('>');
}

// The group name is left untouched. The result is true when any field had a replacement.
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
    m_group.setSb(other.m_group);
}

Rfc822Address* Rfc822Address::clone(const Rfc822Address& other) {
    // Returns null when allocation fails. The caller owns the copy.
    auto* copy = new (std::nothrow) Rfc822Address();
    if (copy) copy->copyFrom(other);
    return copy;
}

// Returns null for an invalid buffer, a text under two bytes, a failed allocation or a failed
// parse. Only the last case logs an error. The caller owns a returned address.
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
    out.ensureCapacity(static_cast<uint32_t>(std::strlen(list)));
    for (const char* p = list; *p; ++p) {
        if (*p == '\r' || *p == '\n') continue;
        // Only a TAB that directly follows an LF is turned into a space. Every other character
        // apart from CR and LF is kept.
        if (*p == '\t' && p > list && p[-1] == '\n')
            out.appendChar(' ');
        else
            out.appendChar(*p);
    }
}

// The addresses of a list by ASCII case-insensitive value, so skipping duplicates in a
// long list looks each one up instead of scanning the list. Open addressing over the
// list's indexes; without room for the table every lookup scans the list.
class AddressIndex {
public:
    // The capacity is the smallest power of two of at least 64 that reaches twice the expected
    // count, capped at 2^30. An expected count of 100 gives 256 slots.
    AddressIndex(const ExtPtrArray& list, uint32_t expected) : m_list(list) {
        uint32_t capacity = 64;
        while (capacity < 2 * expected && capacity < (1u << 30)) capacity *= 2;
        // Value-initialized slots have index 0, which marks them free.
        m_slots = new (std::nothrow) Slot[capacity]();
        m_mask = m_slots ? capacity - 1 : 0;
        // Entries already in the list are indexed too, so they count as duplicates.
        for (int32_t i = 0; i < list.getSize(); ++i) add(i);
    }
    ~AddressIndex() { delete[] m_slots; }
    AddressIndex(const AddressIndex&) = delete;
    AddressIndex& operator=(const AddressIndex&) = delete;

    bool contains(const StringBuffer& address) const {
        if (!m_slots) {
            for (int32_t i = 0; i < m_list.getSize(); ++i)
                if (matches(i, address)) return true;
            return false;
        }
        const uint32_t hash = hashOf(address);
        // Linear probing from the hash's slot. The stored hash is compared before the
        // case-insensitive string comparison.
        for (uint32_t slot = hash & m_mask; m_slots[slot].index; slot = (slot + 1) & m_mask)
            if (m_slots[slot].hash == hash && matches(m_slots[slot].index - 1, address)) return true;
        return false;
    }

    void add(int32_t index) {
        const Rfc822Address* a = at(index);
        // add places at most mask/2 entries, so probing always reaches a free slot.
        if (!m_slots || !a || ++m_used > m_mask / 2) return;   // a full table only slows lookups
        const uint32_t hash = hashOf(a->getAddressSb());
        uint32_t slot = hash & m_mask;
        while (m_slots[slot].index) slot = (slot + 1) & m_mask;
        m_slots[slot] = {hash, index + 1};
    }

private:
    struct Slot {
        uint32_t hash;
        int32_t index;   // list index + 1; 0 for a free slot
    };

    const Rfc822Address* at(int32_t i) const { return static_cast<const Rfc822Address*>(m_list.elementAt(i)); }
    bool matches(int32_t i, const StringBuffer& address) const {
        const Rfc822Address* a = at(i);
        return a && a->getAddressSb().equalsIgnoreCaseSb(address);
    }
    // FNV-1a over the ASCII-folded bytes, its bits spread so the low ones pick the slot.
    static uint32_t hashOf(const StringBuffer& sb) {
        uint32_t h = 2166136261u;
        for (uint32_t i = 0; i < sb.getSize(); ++i) {
            unsigned char c = sb.charAt(i);
            if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
            h = (h ^ c) * 16777619u;
        }
        h ^= h >> 16;
        h *= 0x7feb352du;
        h ^= h >> 15;
        return h;
    }

    const ExtPtrArray& m_list;
    Slot* m_slots = nullptr;
    uint32_t m_mask = 0;
    uint32_t m_used = 0;
};

// Walks an address list one character at a time and tells which characters stand
// outside quotes, angle brackets and backslash escapes, where ',', ':' and ';' structure
// the list.
struct ListScan {
    bool escaped = false, quoted = false;
    uint32_t angles = 0;

    // Returns true only for a character at depth zero, outside quotes and not escaped. A closing
    // quote or a ">" that returns to depth zero reports true itself.
    bool separates(char c) {
        if (escaped) {
            escaped = false;
            return false;
        }
        if (c == '\\') {
            escaped = true;
            return false;
        }
        if (c == '"') quoted = !quoted;
        if (quoted) return false;
        if (c == '<') ++angles;
        else if (c == '>' && angles > 0) --angles;
        return angles == 0;
    }
};

// Calls take(piece, group) for every comma-separated piece: a comma inside double quotes,
// angle brackets or after a backslash does not split, and empty pieces are handed over
// too. "name: a, b;" (RFC 5322 3.4) hands over a and b with the group's name, which is no
// member's display name. A colon opens a group only when no "@" or "<" came before it in
// the piece and a ";" follows somewhere, so "Re: Ann <a@x.org>" stays one address.
template <typename Take>
void forEachListPiece(const StringBuffer& list, Take take) {
    const char* text = list.getString();
    // The scan stops at an embedded NUL.
    const uint32_t end = static_cast<uint32_t>(strnlen(text, list.getSize()));
    if (end == 0) return;
    StringBuffer piece, group;
    ListScan scan;
    bool inGroup = false;
    uint32_t start = 0;
    const char* nextSemicolon = text;   // the first ';' at or after the scan, or null
    auto emit = [&](uint32_t stop) {
        piece.clear();
        piece.appendN(text + start, stop - start);
        take(piece, group);
        start = stop + 1;
    };
    for (uint32_t i = 0; i <= end; ++i) {
        if (i < end) {
            const char c = text[i];
            if (!scan.separates(c)) continue;
            if (c == ':' && !inGroup) {
                // The next ";" is searched again only once the scan has passed it. After one
                // search finds none, the pointer stays null and no colon can open a group.
                if (nextSemicolon && nextSemicolon <= text + i)
                    nextSemicolon = static_cast<const char*>(std::memchr(text + i, ';', end - i));
                // Only the piece since the last cut is checked for "@" or "<".
                const bool plainName = !std::memchr(text + start, '@', i - start) && !std::memchr(text + start, '<', i - start);
                if (nextSemicolon && plainName) {
                    group.clear();
                    group.appendN(text + start, i - start);
                    group.trimSpacesAndTabs();
                    inGroup = true;
                    start = i + 1;
                }
                // A colon that opens no group stays part of the piece.
                continue;
            }
            // The ";" ends the group's last member. A colon inside an open group is kept as
            // ordinary text.
            if (c == ';' && inGroup) {
                emit(i);
                inGroup = false;
                group.clear();
                continue;
            }
            if (c != ',') continue;
        }
        // Runs for each top-level comma and once at the end. For "team: a@x, b@y;" it hands " a@x"
        // and " b@y" with group "team", then an empty piece.
        emit(i);
    }
}

}   // namespace

// Returns the number of pieces that parsed. This count includes duplicates that were skipped and
// addresses that could not be appended. Appended addresses belong to out.
int createRfc822Addresses(const char* list, ExtPtrArray& out, bool skipDuplicates, LogBase& log) {
    if (!list) return 0;
    LogContextExitor context(log, "createRfc822Addresses");
    StringBuffer trimmed(list);
    trimmed.trimSpacesAndTabs();
    StringBuffer unfolded;
    unfoldAddressList(trimmed.getString(), unfolded);

    // The expected count is the existing entries plus one more than the number of commas.
    AddressIndex seen(out, skipDuplicates ? static_cast<uint32_t>(out.getSize()) + unfolded.countChar(',') + 1 : 0);
    int count = 0;
    forEachListPiece(unfolded, [&](const StringBuffer& piece, const StringBuffer& group) {
        Rfc822Address* address = createRfc822Address(piece, log);
        if (!address) return;
        address->setGroup(group);
        ++count;
        // Duplicates are checked against both the earlier entries of out and the addresses added
        // in this call.
        if (skipDuplicates && seen.contains(address->getAddressSb())) {
            delete address;
            return;
        }
        if (!out.appendPtr(address)) {
            delete address;
            return;
        }
        // The address just appended is indexed so that later pieces of this list see it.
        if (skipDuplicates) seen.add(out.getSize() - 1);
    });
    return count;
}

// Finds the first group and reports the start of its entry, its colon and its ";". The result is
// false when no group opens or when a group never closes, and nameStart and colon may already be
// set in that case. Unlike forEachListPiece, this does not look for a ";" before opening the
// group.
bool findAddressGroup(const char* text, uint32_t n, uint32_t& nameStart, uint32_t& colon, uint32_t& semicolon) {
    ListScan scan;
    bool open = false;
    uint32_t entryStart = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (!scan.separates(c)) continue;
        if (open) {
            if (c == ';') {
                semicolon = i;
                return true;
            }
        } else if (c == ',') {
            entryStart = i + 1;
        } else if (c == ':' && !std::memchr(text + entryStart, '@', i - entryStart) &&
                   !std::memchr(text + entryStart, '<', i - entryStart)) {
            open = true;
            nameStart = entryStart;
            colon = i;
        }
    }
    return false;
}

bool holdsAddressGroup(const StringBuffer& list) {
    uint32_t nameStart, colon, semicolon;
    return findAddressGroup(list.getString(), list.getSize(), nameStart, colon, semicolon);
}

// Appends to out and skips null entries. Consecutive members with an equal group share one block,
// so members a and b of group g followed by ungrouped c give "g: a, b;, c".
void appendAddressList(const ExtPtrArray& addresses, StringBuffer& out) {
    const StringBuffer* openGroup = nullptr;
    bool first = true;
    for (int32_t i = 0; i < addresses.getSize(); ++i) {
        const auto* a = static_cast<const Rfc822Address*>(addresses.elementAt(i));
        if (!a) continue;
        const StringBuffer& group = a->getGroupSb();
        // openGroup points at the previous member's group, so the list must stay unchanged during
        // the call.
        const bool sameGroup = openGroup && group.equalsSb(*openGroup);
        if (openGroup && !sameGroup) {
            out.appendChar(';');
            openGroup = nullptr;
        }
        if (!first) out.append(", ");
        first = false;
        if (group.getSize() != 0 && !sameGroup) {
            out.appendSb(group);
            out.append(": ");
            openGroup = &group;
        }
        a->getFullAddress(out);
    }
    if (openGroup) out.appendChar(';');
}
