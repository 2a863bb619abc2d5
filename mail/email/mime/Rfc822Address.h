#pragma once
// One e-mail address with its display name. Parsing is tolerant: every text of two or
// more bytes yields an address except one naming undisclosed recipients; no syntax
// check of the address is made. A parsed display name with 8-bit bytes is kept as one
// UTF-8 encoded word; one given to the name-and-address constructor is kept as given.
#include "foundation/StringBuffer.h"
#include "foundation/TarnvikObject.h"

class ExtPtrArray;
class LogBase;

class Rfc822Address : public TarnvikObject {
public:
    Rfc822Address() = default;
    Rfc822Address(const char* name, const char* address, LogBase& log);
    Rfc822Address(const StringBuffer& text, LogBase& log);   // check isValid()
    ~Rfc822Address() override = default;

    bool isValid() const { return m_valid; }

    void setName(const char* text) { m_displayName.setString(text); }
    void setAddress(const char* text);   // angle brackets dropped, spaces too unless quoted
    const char* getAddress() const { return m_address.getString(); }
    const StringBuffer& getAddressSb() const { return m_address; }
    const StringBuffer& getNameSb() const { return m_displayName; }
    const StringBuffer& getFullText() const { return m_fullText; }
    // The RFC 5322 group the address was listed in ("Team: a@x.org, b@y.org;"); empty when none.
    void setGroup(const StringBuffer& name) { m_group.setSb(name); }
    const StringBuffer& getGroupSb() const { return m_group; }
    void appendAddress(StringBuffer& out) const { out.appendSb(m_address); }

    // "name" <address>, or the address alone (in angle brackets when it holds a space).
    void getFullAddress(StringBuffer& out) const;
    // "decoded name" <address> (one enclosing apostrophe pair dropped), or the address.
    void getFullAddressDecoded(StringBuffer& out, LogBase& log) const;
    void getNameDecoded(StringBuffer& out, LogBase& log) const;

    bool replaceStrings(const char* pattern, const char* replacement);
    void copyFrom(const Rfc822Address& other);
    static Rfc822Address* clone(const Rfc822Address& other);   // null when memory runs out

private:
    void parse(const StringBuffer& text, LogBase& log);
    bool parseX400(LogBase& log);
    void parseUsual(LogBase& log);

    StringBuffer m_fullText;
    StringBuffer m_displayName;
    StringBuffer m_address;
    StringBuffer m_group;
    bool m_valid = false;
};

// The first RFC 5322 group ("name: a, b;" or an empty "name:;") in text[0, n): its name
// is text[nameStart, colon), its members text(colon, semicolon). A colon opens a group
// only when no "@" or "<" came before it in its list entry and a ";" closes it.
bool findAddressGroup(const char* text, uint32_t n, uint32_t& nameStart, uint32_t& colon, uint32_t& semicolon);
bool holdsAddressGroup(const StringBuffer& list);
// The list's text of the addresses: members of one group in a row go inside "name: ...;".
void appendAddressList(const ExtPtrArray& addresses, StringBuffer& out);
// A parsed address, or null (with "RFC822 email address not valid" for a text that does
// not parse) for texts shorter than 2 bytes and undisclosed recipients.
Rfc822Address* createRfc822Address(const StringBuffer& text, LogBase& log);
// Parses a comma-separated list (quoted commas do not split) and appends the new
// records to out (owned by its caller). A group "name: a, b;" gives its members with the
// group's name set; an empty group gives none. With skipDuplicates an address already in out
// (ASCII case-insensitive) is dropped. Answers the number parsed, duplicates included.
int createRfc822Addresses(const char* list, ExtPtrArray& out, bool skipDuplicates, LogBase& log);
