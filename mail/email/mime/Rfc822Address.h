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
    bool m_valid = false;
};

// A parsed address, or null (with "RFC822 email address not valid" for a text that does
// not parse) for texts shorter than 2 bytes and undisclosed recipients.
Rfc822Address* createRfc822Address(const StringBuffer& text, LogBase& log);
// Parses a comma-separated list (quoted commas do not split) and appends the new
// records to out (owned by its caller). With skipDuplicates an address already in out
// (ASCII case-insensitive) is dropped. Answers the number parsed, duplicates included.
int createRfc822Addresses(const char* list, ExtPtrArray& out, bool skipDuplicates, LogBase& log);
