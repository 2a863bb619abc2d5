#pragma once
// One header field: its name (case kept) and its value held as UTF-8 text without
// encoded words or line folds. Filled from a raw, unfolded header line or from a name
// and value the program gives; written back encoded and folded for a charset.
#include "foundation/StringBuffer.h"
#include "foundation/TarnvikObject.h"

class LogBase;
class _tvCharset;

class MimeField : public TarnvikObject {
public:
    MimeField() = default;
    ~MimeField() override = default;

    static MimeField* createNewObject();                 // null when memory runs out
    static MimeField* clone(const MimeField& other);     // noFold is not copied

    const char* getName() const { return m_name.getString(); }
    const StringBuffer& nameSb() const { return m_name; }
    const StringBuffer& valueSb() const { return m_value; }
    void getNameSb(StringBuffer& out) const { out.appendSb(m_name); }
    void getValueSb(StringBuffer& out) const { out.appendSb(m_value); }
    bool nameEquals(const char* name) const { return m_name.equalsIgnoreCase(name ? name : ""); }
    void setValue(const char* text) { m_value.setString(text ? text : ""); }
    bool noFold() const { return m_noFold; }

    // Name and value as given; encoded words in the value are decoded, folds removed.
    void setNameValue(const char* name, const char* value, LogBase& log);
    // "Name: value" of one unfolded header line; false (and both empty) without ":".
    bool mfSetContents(const StringBuffer& rawField, LogBase& log);
    // "Name: value" as MIME text for the charset; the four buffers are scratch space.
    void mfGetEncoded2(StringBuffer& out, const _tvCharset& charset, LogBase& log, StringBuffer& line,
                       StringBuffer& attr, StringBuffer& valueText, StringBuffer& spare) const;

private:
    void decodeAddressValue(LogBase& log);

    StringBuffer m_name;
    StringBuffer m_value;
    bool m_noFold = false;
};
