/*
 * Holds a copy of a text with a cursor. Skip and seek calls move the cursor. Capture calls append
 * the text from the cursor to some stop index onto out and move the cursor to that index.
 * setString restarts at 0, while appendString keeps the cursor so parsing can continue into new
 * text.
 */
#include "foundation/ParseEngine.h"

#include <cstring>

#include "foundation/CStrings.h"
#include "foundation/DataBuffer.h"

ParseEngine::ParseEngine(const DataBuffer* db) {
    if (db) m_text.appendN(reinterpret_cast<const char*>(db->getData()), db->getSize());
}

void ParseEngine::setString(const char* str) {
    m_text.setString(str);
    m_cursor = 0;
}

void ParseEngine::appendString(const char* str) { m_text.append(str); }

char ParseEngine::nextChar() {
    if (atEnd()) return 0;
    // Returns 0 at the end and advances only when a byte is returned.
    return m_text.getString()[m_cursor++];
}

void ParseEngine::skipChars(const char* set) {
    if (!set || !*set) return;
    const char* text = m_text.getString();
    while (!atEnd() && text[m_cursor] && std::strchr(set, text[m_cursor])) ++m_cursor;
}

void ParseEngine::skipChars4(char b1, char b2, char b3, char b4) {
    const char* text = m_text.getString();
    while (!atEnd()) {
        const char c = text[m_cursor];
        if (c != b1 && c != b2 && c != b3 && c != b4) break;
        ++m_cursor;
    }
}

bool ParseEngine::seekCharUnless(char target, char stop) {
    const char* text = m_text.getString();
    for (; !atEnd(); ++m_cursor) {
        if (text[m_cursor] == target) return true;
        if (text[m_cursor] == stop) return false;
    }
    // Reaching the end without meeting stop also counts as success.
    return true;
}

void ParseEngine::captureTo(uint32_t stop, StringBuffer& out) {
    // The caller must keep stop at or after the cursor and within the text.
    out.appendN(m_text.getString() + m_cursor, stop - m_cursor);
    m_cursor = stop;
}

void ParseEngine::captureToChar(char ch, StringBuffer& out) {
    const uint32_t end = m_text.getSize();
    const char* text = m_text.getString();
    // memchr scans the stored length, past any zero bytes; no match captures to the end.
    const void* hit = atEnd() ? nullptr : std::memchr(text + m_cursor, ch, end - m_cursor);
    captureTo(hit ? uint32_t(static_cast<const char*>(hit) - text) : end, out);
}

void ParseEngine::captureToCharOutsideQuotes(char ch, StringBuffer& out) {
    const uint32_t end = m_text.getSize();
    const char* text = m_text.getString();
    char openQuote = 0;
    for (uint32_t i = m_cursor; i < end; ++i) {
        const char c = text[i];
        if (openQuote) {
            if (c == openQuote) openQuote = 0;
        } else if (c == '"' || c == '\'') {
            openQuote = c;
        } else if (c == ch) {
            captureTo(i, out);
            return;
        }
    }
    // With no unquoted match, the search falls back to the first match anywhere, inside quotes
    // too, or to the end.
    captureToChar(ch, out);
}

uint32_t ParseEngine::captureUntil(const bool (&stops)[256], bool unescaped, StringBuffer& out) {
    const uint32_t start = m_cursor;
    const uint32_t end = m_text.getSize();
    const auto* text = reinterpret_cast<const unsigned char*>(m_text.getString());
    uint32_t i = start;
    for (; i < end; ++i) {
        if (!stops[text[i]]) continue;
        // Example: with unescaped and ';' on a\;b;c the capture is a\;b and the result is 4.
        if (unescaped && i > start && text[i - 1] == '\\') continue;
        break;
    }
    captureTo(i, out);
    // The result is the number of bytes captured; 0 when the cursor already sits on a stop byte.
    return i - start;
}

uint32_t ParseEngine::captureUntilAnyOf(const char* set, StringBuffer& out) {
    // A null or empty set captures nothing and leaves the cursor.
    if (!set || !*set) return 0;
    bool stops[256] = {};
    for (const char* p = set; *p; ++p) stops[static_cast<unsigned char>(*p)] = true;
    return captureUntil(stops, false, out);
}

uint32_t ParseEngine::captureUntilAnyOfUnescaped(const char* set, StringBuffer& out) {
    if (!set || !*set) return 0;
    bool stops[256] = {};
    for (const char* p = set; *p; ++p) stops[static_cast<unsigned char>(*p)] = true;
    return captureUntil(stops, true, out);
}

uint32_t ParseEngine::captureUntilBytes(const char* bytes, uint32_t n, StringBuffer& out) {
    bool stops[256] = {};
    // Each byte is taken as given, zero bytes included, since the length is passed.
    for (uint32_t i = 0; i < n; ++i) stops[static_cast<unsigned char>(bytes[i])] = true;
    return captureUntil(stops, false, out);
}

uint32_t ParseEngine::captureUntilAny2(const char bytes[2], StringBuffer& out) { return captureUntilBytes(bytes, 2, out); }
uint32_t ParseEngine::captureUntilAny4(const char bytes[4], StringBuffer& out) { return captureUntilBytes(bytes, 4, out); }
uint32_t ParseEngine::captureUntilAny5(const char bytes[5], StringBuffer& out) { return captureUntilBytes(bytes, 5, out); }
uint32_t ParseEngine::captureUntilAny7(const char bytes[7], StringBuffer& out) { return captureUntilBytes(bytes, 7, out); }

bool ParseEngine::captureBalanced(char open, char close, int32_t depth, StringBuffer& out) {
    const uint32_t end = m_text.getSize();
    const char* text = m_text.getString();
    uint32_t i = m_cursor;
    // The index moves past the close that brings depth to 0, so that byte is captured. Example:
    // depth 1 on a(b)c)d captures a(b)c). Reaching the end first captures the rest and returns
    // false.
    for (; depth != 0 && i < end; ++i) {
        if (text[i] == close) --depth;
        else if (text[i] == open) ++depth;
    }
    captureTo(i, out);
    return depth == 0;
}

bool ParseEngine::captureThroughString(const char* str, StringBuffer& out) {
    if (atEnd()) return false;
    const char* hit = strStrNoCase(m_text.getString() + m_cursor, str);
    if (!hit) return false;
    // The capture runs through the end of the match, so the cursor lands just after it.
    captureTo(uint32_t(hit - m_text.getString()) + strLenSafe(str), out);
    return true;
}

bool ParseEngine::seekStringNoCase(const char* str) {
    if (atEnd()) return false;
    const char* hit = strStrNoCase(m_text.getString() + m_cursor, str);
    if (!hit) return false;
    // Unlike captureThroughString, the cursor stops at the start of the match.
    m_cursor = uint32_t(hit - m_text.getString());
    return true;
}

bool ParseEngine::skipPastString(const char* str) {
    const uint32_t n = strLenSafe(str);
    if (n == 0 || atEnd()) return false;
    const char* text = m_text.getString();
    // The search gets the remaining stored length rather than relying on a terminator.
    const char* hit = memFindStr(text + m_cursor, m_text.getSize() - m_cursor, str);
    if (!hit) return false;
    m_cursor = uint32_t(hit - text) + n;
    return true;
}

void ParseEngine::removeCharFromCursor(char ch) { m_text.removeCharFromIndex(ch, m_cursor); }
