#pragma once
// Sets double-quoted parts of a text aside: each becomes the placeholder "<[[i]]>"
// (i from 0), so the rest can be split or searched without tripping over separators
// inside quotes; the parts are fetched back by number. A CR or LF also ends a part
// (and is dropped); an unterminated part at the end still gets its placeholder.

#include <cstdint>

#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"

class ParamString {
public:
    ParamString();
    virtual ~ParamString();
    ParamString(const ParamString&) = delete;
    ParamString& operator=(const ParamString&) = delete;

    // With escapes, a backslash inside quotes takes the next byte: \" keeps only the
    // quote, any other pair keeps both bytes. Null, empty, over 100,000,000 bytes, or
    // out of memory: text and parts stay empty.
    void setString(const char* str, bool escapes);
    const char* getString() const { return m_text.getString(); }
    const char* getParam(int32_t i) const;   // null when there is no such part

private:
    bool scan(const char* str, uint32_t n, bool escapes);
    bool closePart(StringBuffer*& part);
    void clear();

    StringBuffer m_text;
    ExtPtrArray m_params;
};
