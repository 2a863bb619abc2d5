#pragma once
// A text and a cursor, with the scanning steps parsers are built from. "Capture"
// appends the bytes from the cursor up to the stop point to out and moves the cursor
// there; the end of the text always stops. The cursor never passes the end, and a
// search that fails leaves it where it was. "NoCase" folds only A-Z/a-z.

#include <cstdint>

#include "foundation/StringBuffer.h"

class DataBuffer;

class ParseEngine {
public:
    ParseEngine() = default;
    explicit ParseEngine(const DataBuffer* db);   // trailing zero bytes dropped
    virtual ~ParseEngine() = default;
    ParseEngine(const ParseEngine&) = delete;
    ParseEngine& operator=(const ParseEngine&) = delete;

    void setString(const char* str);      // cursor back to 0
    void appendString(const char* str);   // cursor stays
    const char* getString() const { return m_text.getString(); }
    uint32_t getCursor() const { return m_cursor; }
    bool atEnd() const { return m_cursor >= m_text.getSize(); }

    char nextChar();   // 0 at the end, cursor unchanged
    void skipChars(const char* set);
    void skipChars4(char b1, char b2, char b3, char b4);
    // To the next target; false, on the stop byte, when stop comes first; true at the end.
    bool seekCharUnless(char target, char stop);

    void captureToChar(char ch, StringBuffer& out);
    // Stops at ch outside '...' and "..." runs; an unclosed run falls back to captureToChar.
    void captureToCharOutsideQuotes(char ch, StringBuffer& out);
    uint32_t captureUntilAnyOf(const char* set, StringBuffer& out);   // bytes captured
    // As above, but a set byte right after a backslash in the captured span does not stop.
    uint32_t captureUntilAnyOfUnescaped(const char* set, StringBuffer& out);
    uint32_t captureUntilAny2(const char bytes[2], StringBuffer& out);
    uint32_t captureUntilAny4(const char bytes[4], StringBuffer& out);
    uint32_t captureUntilAny5(const char bytes[5], StringBuffer& out);
    uint32_t captureUntilAny7(const char bytes[7], StringBuffer& out);
    // Captures while the depth (starting at depth) is not 0: close lowers it, open
    // raises it; the closing byte is captured. False when the text ends first.
    bool captureBalanced(char open, char close, int32_t depth, StringBuffer& out);
    bool captureThroughString(const char* str, StringBuffer& out);   // NoCase, through the match
    bool seekStringNoCase(const char* str);                          // to the match's start
    bool skipPastString(const char* str);                            // case-sensitive, past the match
    void removeCharFromCursor(char ch);

private:
    uint32_t captureUntil(const bool (&stops)[256], bool unescaped, StringBuffer& out);
    uint32_t captureUntilBytes(const char* bytes, uint32_t n, StringBuffer& out);
    void captureTo(uint32_t stop, StringBuffer& out);

    StringBuffer m_text;
    uint32_t m_cursor = 0;
};
