#pragma once
// Growable 8-bit string, always zero-terminated. Texts of up to 81 bytes live in an
// 84-byte area inside the object; longer ones in an owned heap block that grows by
// `growBy` spare bytes (202 at first, then half the block).
// Bytes are not interpreted; the text may hold zero bytes in the middle.
// Operations that can fail return false and leave the text unchanged; none throws.
// A wrong validity marker ends the process (Psdk::corruptObjectFound).

#include <cstdint>

#include "foundation/ArrayAlloc.h"
#include "foundation/TarnvikObject.h"
#include "foundation/ValidityMarker.h"

class DataBuffer;
class LogBase;
class XString;
class ExtPtrArray;
struct MarkerTestAccess;

class StringBuffer : public NonRefCountedObj {
public:
    static constexpr uint32_t kInlineSize = 84;
    static constexpr uint32_t kMaxInlineText = 81;
    static constexpr uint32_t kInitialGrowBy = 202;

    StringBuffer();
    explicit StringBuffer(const char* str);
    ~StringBuffer() override;
    StringBuffer(const StringBuffer&) = delete;
    StringBuffer& operator=(const StringBuffer&) = delete;

    // Heap objects; null when memory runs out. Copies get a block of exactly length + 1.
    static StringBuffer* createNew();
    static StringBuffer* createNewFromStr(const char* str);
    static StringBuffer* createNewCopy(const StringBuffer& sb);
    static StringBuffer* createNewWithIncrement(uint32_t growBy);
    void deleteSelf();

    bool ensureCapacity(uint32_t moreBytes);   // room for moreBytes plus the terminator
    void minimizeMemory();
    bool isValid() const { return m_marker == kMagic; }
    void checkValid() const;

    // Storage, for diagnostics and tests: capacity is 0 while the text is inline.
    uint32_t getCapacity() const { return m_capacity; }
    uint32_t getGrowBy() const { return m_growBy; }

    // Whole text.
    void clear();           // keeps a heap block for reuse
    void reset();           // frees the heap block
    void clearAndFree();    // same as reset
    void secureClear();     // zeroes the text, then frees
    bool setString(const char* str);   // str may point into this text
    bool setSb(const StringBuffer& sb);
    void takeFrom(StringBuffer& sb);   // adopts sb's text; sb is left empty
    char* releaseString(uint32_t& length);   // caller frees with freeByteArray; null when out of memory
    bool takeFromDb(DataBuffer& db);   // db's bytes end with a zero the caller appended

    // Adding text: false, and unchanged, when memory runs out or the length would pass 4 GiB.
    bool append(const char* str);
    bool appendN(const char* bytes, uint32_t n);   // drops trailing zero bytes from the length
    bool appendSb(const StringBuffer& sb);
    bool appendDb(const DataBuffer& db);
    bool appendChar(char ch);
    bool appendByte(unsigned char b) { return appendChar(static_cast<char>(b)); }
    bool appendChar2(char b1, char b2);
    bool appendChar3(char b1, char b2, char b3);
    bool appendCharN(char ch, uint32_t n);
    bool append2(const char* s1, const char* s2);
    bool append3(const char* s1, const char* s2, const char* s3);
    bool prepend(const char* str);
    bool prependZeroIfOdd();

    // Reading.
    const char* getString() const { return m_data; }
    uint32_t getSize() const { return m_length; }
    const char* pointerAt(uint32_t i) const { return m_data + i; }   // not bounded
    unsigned char charAt(uint32_t i) const { return i < m_length ? static_cast<unsigned char>(m_data[i]) : 0; }
    unsigned char lastChar() const;
    const char* findLastChar(char ch) const;
    uint32_t countChar(char ch) const;
    bool containsChar(char ch) const;   // before the first zero byte
    bool containsSubstring(const char* str) const;
    bool containsSubstringNoCase(const char* str) const;

    // Comparisons; "NoCase" folds only A-Z/a-z. C-string comparisons stop at the first zero byte.
    bool equals(const char* str) const;
    bool equalsSb(const StringBuffer& sb) const;
    bool equalsIgnoreCase(const char* str) const;
    bool equalsIgnoreCaseN(const char* str, uint32_t n) const;
    bool equalsIgnoreCaseSb(const StringBuffer& sb) const;
    bool beginsWith(const char* str) const;
    bool beginsWithNoCase(const char* str) const;
    bool beginsWithNoCaseN(const char* str, uint32_t n) const;
    bool endsWith(const char* str) const;
    bool endsWithNoCase(const char* str) const;
    int compare(const char* str) const;   // -1, 0 or 1, bytes unsigned

    // Trimming and whitespace; each returns the number of bytes removed.
    uint32_t trimWhitespace();      // space, tab, CR, LF at both ends
    uint32_t trimSpacesAndTabs();
    uint32_t collapseWhitespace();  // CR, tab, LF become spaces; runs of spaces become one

    // Removing and truncating; in place, never allocating.
    uint32_t removeCharOccurrences(char ch);
    void removeCharFromIndex(char ch, uint32_t start);
    bool truncateAtFirstChar(char ch);
    void truncateAfterLastChar(char ch, bool dropIt);
    void removeBeforeFirstChar(char ch, bool dropIt);
    bool truncateAtSubstring(const char* str, bool keepIt);
    void shorten(uint32_t n);
    void removeChunk(uint32_t offset, uint32_t n);
    // The n bytes at offset (as many as the text has) become withLength bytes of with,
    // in one move of what follows; false, and unchanged, when offset is past the end or
    // memory runs out.
    bool replaceChunk(uint32_t offset, uint32_t n, const char* with, uint32_t withLength);

    // Replacing, left to right without overlap.
    uint32_t replaceChar(char from, char to);
    uint32_t replaceAnyOf5(const char set5[5], char to);   // answers the length
    uint32_t replaceSubstringWithChar(const char* str, char ch);
    bool replaceFirst(const char* str, const char* with);
    bool replaceLast(const char* str, const char* with);
    uint32_t replaceAll(const char* str, const char* with);   // 0 also when memory runs out
    // In UTF-8 text, one character by another, both given as one byte of the ANSI page;
    // 7-bit text with 7-bit characters is edited directly, other text as characters.
    bool replaceCharUtf8(char from, char to);

    // Case and character filters (Latin-1 letters fold too, except x/÷ and ß/ÿ).
    void toLowerCase();
    void toUpperCase();
    void toAlphanumeric();
    void toXmlTagName();

    // Line ends and entities.
    uint32_t toCrlf();
    uint32_t toLf();
    uint32_t encodeXmlEntities();
    uint32_t decodeXmlEntities(uint32_t start);
    // Numeric entities "&#xHH;" and "&#DDD;" (value 1-255, hex; 1-254, decimal) become
    // bytes; the Utf8 forms write 128-255 as the UTF-8 of that Windows-1252 character.
    // Answer the number of entities decoded.
    static uint32_t decodeHexEntities(const char* text, uint32_t n, StringBuffer& out);
    static uint32_t decodeDecimalEntities(const char* text, uint32_t n, StringBuffer& out);
    static uint32_t decodeHexEntitiesUtf8(const char* text, uint32_t n, StringBuffer& out);
    static uint32_t decodeDecimalEntitiesUtf8(const char* text, uint32_t n, StringBuffer& out);

    // Splitting into new heap StringBuffers appended to array (the caller owns them).
    // Quotes: a delimiter inside "..." does not split; escapes: a byte after a backslash
    // never splits. Quote and backslash bytes stay in the pieces.
    bool split(ExtPtrArray& array, char delim, bool quotes, bool escapes) const;
    bool splitByChars(ExtPtrArray& array, const char* delimSet, bool quotes, bool escapes) const;
    static bool splitIntoLines(const StringBuffer& sb, ExtPtrArray& array);   // CR, LF or CRLF
    bool copyUpToSubstring(const char* str, uint32_t start, uint32_t& distance, StringBuffer& out) const;
    bool splitNameValue(StringBuffer& name, StringBuffer& value, bool stripQuotes) const;
    bool getParamValue(const char* name, StringBuffer& out) const;   // "name=value;" lists

    // Decimal numbers. The static writers put the digits and a terminating zero into
    // chars (room for 21 bytes) and answer how many digits and signs they wrote.
    static uint32_t intToString(int32_t value, char* chars);
    static uint32_t uintToString(uint32_t value, char* chars);
    static void int64ToString(int64_t value, char* chars);
    bool appendInt(int32_t value);
    bool appendUint32(uint32_t value);
    bool appendInt64(int64_t value);
    int32_t intValue() const;   // optional sign, digits up to the first non-digit; 32-bit wrap
    static void reverseBytes(char* p, uint32_t n);

    // Hexadecimal. appendHex: upper case, no separators. appendHexLines: upper case,
    // 16 bytes a line, a space after each pair except at the end of a line.
    // appendHexDump: lower case, a space after every byte. hexToBytes does not validate
    // its digits; an odd count makes the first digit a byte of its own.
    bool appendHex(const void* p, uint32_t n);
    bool appendHexLines(const void* p, uint32_t n);
    bool appendHexDump(const void* p, uint32_t n);
    static bool hexToBytes(const char* text, uint32_t n, DataBuffer& db);
    bool hexDecodeToDb(DataBuffer& db) const;

    // Charset guessing: no high bit in the first n bytes (all when n is 0 or too big);
    // the number of high bytes and of those typical of single-byte Windows pages.
    bool is7bit(uint32_t n) const;
    void countHighBytes(uint32_t& high, uint32_t& marked) const;

    // Code pages: the whole text is replaced by its conversion; what does not convert is
    // dropped without a report. convertEncoding does nothing for an empty text, a page
    // of 0, or 7-bit text going from 437 to 1252, 28591 or 65001.
    bool ansiToUtf8();
    bool utf8ToAnsi();
    bool convertToAnsi(int codePage);
    bool convertFromAnsi(int codePage);
    bool convertEncoding(int fromCodePage, int toCodePage);

    // Appends a whole file. A byte-order mark at the start of the appended part decides:
    // FF FE and FE FF convert that part from UTF-16 to UTF-8; EF BB BF is dropped when
    // more follows.
    bool loadFromFile(XString& path, LogBase& log);

    // The system's text for a Windows error code, trimmed; "x" when it has none.
    bool appendWindowsErrorText(uint32_t code);
    bool appendLastWindowsError();   // of the calling thread (Psdk::getLastError)

    // Literals the library once kept in protected form are kept in plain form now.
    bool appendScrambled(const char* literal) { return append(literal); }

private:
    friend struct MarkerTestAccess;
    static constexpr uint8_t kMagic = 0xAA;
    static constexpr uint32_t kLargeSpare = 1u << 20;   // a spare this large is given up before growth fails

    static StringBuffer* createExactCopy(const char* bytes, uint32_t n);
    uint32_t storageLimit() const;
    bool hasRoomFor(uint32_t n) const;
    bool grow(uint32_t n);
    void adoptHeapBlock(char* block, uint32_t capacity, uint32_t length, uint32_t growBy);
    void setLength(uint32_t n);
    bool appendRaw(const char* bytes, uint32_t n);   // not this text's own bytes; zero bytes kept
    bool replaceSpan(uint32_t offset, uint32_t oldLength, const char* with, uint32_t withLength);
    uint32_t trimBytes(const char* set);
    bool splitOn(ExtPtrArray& array, const char* delims, bool quotes, bool escapes, bool minimizePieces) const;

    uint8_t m_marker;
    char* m_data;
    char m_inlineArea[kInlineSize];
    char* m_heapBlock;
    uint32_t m_capacity;
    uint32_t m_length;
    uint32_t m_growBy;
};

// The bytes the current storage holds, terminator included. Every heap block has a
// capacity above 0, so a capacity of 0 alone says the text is inline.
inline uint32_t StringBuffer::storageLimit() const { return m_capacity ? m_capacity : kMaxInlineText + 1; }

// Texts are made and dropped by the thousand: both are inline, and a text that never left
// its inline area frees nothing.
inline StringBuffer::StringBuffer()
    : m_marker(kMagic), m_data(m_inlineArea), m_heapBlock(nullptr), m_capacity(0), m_length(0),
      m_growBy(kInitialGrowBy) {
    m_inlineArea[0] = '\0';
}

inline StringBuffer::~StringBuffer() {
    if (m_heapBlock) freeByteArray(m_heapBlock);
    m_heapBlock = nullptr;
    m_data = nullptr;
    m_capacity = 0;
    m_length = 0;
    m_growBy = 0;
    clearMarker(m_marker);
}

// The hot path of byte-wise building: one bound test, two stores.
inline bool StringBuffer::appendChar(char ch) {
    checkValid();
    const uint32_t length = m_length;
    const uint32_t limit = storageLimit();
    if (uint64_t(length) + 2 > limit && !grow(1)) return false;
    char* data = m_data;
    data[length] = ch;
    data[length + 1] = '\0';
    m_length = length + 1;
    return true;
}

inline void StringBuffer::checkValid() const {
    checkMarker(m_marker, kMagic);
}

inline bool StringBuffer::hasRoomFor(uint32_t n) const {
    return uint64_t(m_length) + n + 1 <= storageLimit();
}
