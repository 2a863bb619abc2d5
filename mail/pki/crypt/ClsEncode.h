#pragma once
// Bytes to text and back by a numbered encoding mode: 1 base64, 2 quoted-printable,
// 3 hex, 4 url, 6 ansi, 7 base32, 8 uuencode, 10 URL-safe base64, 11 to 14 the URL
// variants, 15 and 16 one RFC 2047 Q or B word in the charset. Ids 5 and 9 do not exist;
// an id outside the table encodes and decodes nothing. Decoders never fail: text that
// does not fit the mode gives whatever the codec accepts. Decoding in modes 1, 3, 7 and
// 10 trims the caller's text in place (10 also turns its '-' and '_' into '+' and '/').
#include <cstdint>

#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

class DataBuffer;
class LogBase;

class ClsEncode {
public:
    ClsEncode();
    virtual ~ClsEncode() = default;
    ClsEncode(const ClsEncode&) = delete;
    ClsEncode& operator=(const ClsEncode&) = delete;

    void put_EncodingMode(XString& name);
    void get_EncodingMode(XString& out) const;   // "base64" for an id outside the table
    int32_t getEncodingModeId() const { return m_mode; }
    void setEncodingModeId(int32_t id) { m_mode = id; }
    void logEncodingMode(LogBase& log) const;

    void setUuMode(const StringBuffer& mode) { m_uuMode.setSb(mode); }
    void setUuFilename(const XString& name) { m_uuFilename.copyFromX(name); }
    void setCharset(const XString& charset) { m_charset.copyFromX(charset); }
    const StringBuffer& uuMode() const { return m_uuMode; }
    XString& uuFilename() { return m_uuFilename; }
    XString& encodingCharset() { return m_charset; }

    // The text is replaced, or appended to when append is set.
    bool encodeBinary(const DataBuffer& bytes, XString& out, bool append, LogBase& log);
    // The bytes are replaced, or appended to when append is set.
    bool decodeBinary(XString& text, DataBuffer& out, bool append, LogBase& log);
    // Decodes by the mode the name gives, with this object's charset and uuencode
    // settings, leaving this object's own mode as it is.
    bool decodeWithEncoding(XString& text, XString& encodingName, DataBuffer& out, bool append, LogBase& log);

    static int32_t encodingModeFromName(XString& name);
    static const char* encodingModeName(int32_t id);

private:
    bool encodeText(const DataBuffer& bytes, StringBuffer& text);
    void decodeBytes(XString& text, DataBuffer& out, LogBase& log);

    int32_t m_mode = 1;
    StringBuffer m_uuMode;
    XString m_uuFilename;
    XString m_charset;
};
