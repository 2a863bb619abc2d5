#pragma once
// The library's text for everything that crosses a code-page boundary. It keeps up to
// three forms of one text: the process ANSI code page, UTF-8, and a wide form in UTF-16
// or UTF-32 (host order, always followed by one zero unit). A change is made on one form
// and marks the others stale; reading a stale form converts it from a valid one once
// and keeps it until the next change. Conversions are silent: what converts is kept.
// Secure texts wipe every form when they are cleared or destroyed. No lock: an XString
// is used under its owner's lock. A short text's UTF-16 form lives inside the object, so
// setting or reading one costs no heap block.
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/TarnvikObject.h"

class _tvCharset;
struct MarkerTestAccess;

class XString : public TarnvikObject {
public:
    XString();
    ~XString() override;
    XString(const XString&) = delete;
    XString& operator=(const XString&) = delete;
    static XString* createNew();   // null when memory runs out

    void clear();          // keeps the memory
    void clearAndFree();
    void secureClear();
    void setSecure(bool secure) {
        m_secure = secure;
        m_wide.setSecure(secure);   // its block is wiped whenever it is released
    }
    void copyFromX(const XString& other);

    // Replacing the text; a leading byte-order mark is skipped, empty input clears.
    bool setFromAnsi(const char* str);
    bool setFromUtf8(const char* str);
    bool setFromUtf8N(const char* p, uint32_t n);
    bool setFromSbUtf8(const StringBuffer& sb);
    bool takeSbUtf8(StringBuffer& sb);   // adopts sb's text; sb is left empty
    bool setFromUtf16(const char16_t* wstr);
    bool setFromWideStr(const char16_t* wstr) { return setFromUtf16(wstr); }
    bool setFromUtf16N(const char16_t* p, uint32_t n);
    bool setFromUtf32(const char32_t* str);

    // Reading; each makes its form valid first.
    const char* getAnsi();
    const char* getUtf8();
    const StringBuffer& getUtf8Sb();
    StringBuffer& getUtf8SbForUpdate();   // the other forms are dropped
    const char16_t* getUtf16();
    const char16_t* getWideStr() { return getUtf16(); }
    const char32_t* getUtf32();
    const DataBuffer& getUtf16Db();       // with its terminator
    bool getUtf16LeBytes(bool withTerminator, DataBuffer& db);
    bool getConverted(const _tvCharset& charset, DataBuffer& db);   // false when the conversion lost text
    bool canConvertToAnsi();
    uint32_t getNumChars();   // ANSI bytes when that form is valid, else wide units
    uint32_t getSizeAnsi();
    uint32_t getSizeUtf8();
    bool isEmpty() const;
    static bool ansiToUtf8Db(const char* p, uint32_t n, DataBuffer& db);
    static bool ansiStrToUtf8Db(const char* str, DataBuffer& db);

    // Appending; null or empty input adds nothing.
    bool appendUtf8(const char* str);
    bool appendUtf8N(const char* p, uint32_t n);
    bool appendSbUtf8(const StringBuffer& sb);
    bool prependUtf8(const char* str);
    bool appendUsAscii(const char* str);
    bool appendAnsi(const char* str);
    bool appendAnsiN(const char* p, uint32_t n);
    bool appendUtf16(const char16_t* wstr);
    bool appendWideStr(const char16_t* wstr) { return appendUtf16(wstr); }
    bool appendUtf16N(const char16_t* p, uint32_t n);
    bool appendUtf16Le(const void* wstr);
    bool appendUtf16LeN(const void* p, uint32_t n);
    bool appendUtf32(const char32_t* str);
    bool appendUtf32N(const char32_t* p, uint32_t n);
    bool appendX(XString& other);

    // Comparing and searching. Case-insensitive forms fold only ASCII letters; other
    // bytes compare exactly.
    bool equalsX(XString& other);
    bool equalsUtf8(const char* str);
    bool equalsIgnoreCaseUtf8(const char* str);
    bool equalsIgnoreCaseAnsi(const char* str);
    bool beginsWithUtf8(const char* str, bool noCase);
    bool containsSubstringUtf8(const char* str);
    bool containsSubstringNoCaseAnsi(const char* str);
    bool containsSubstringNoCaseUtf8(const char* str);
    int32_t indexOfUtf8(const char* str);   // in UTF-16 units; -1 when absent

    // Editing; the edited form becomes the only valid one. Characters given as one ANSI byte.
    uint32_t trimWhitespace();
    bool replaceFirstUtf8(const char* str, const char* with);
    bool replaceLastUtf8(const char* str, const char* with);
    void toLowerCase();
    void toUpperCase();
    void removeCharOccurrences(char ch);
    void replaceChar(char from, char to);
    void truncateAtFirstChar(char ch);
    void prependZeroIfOdd();
    // Protected literals are kept in plain form, so their text is already the plain text.
    void decodeScrambled() {}

    // For tests and diagnostics: which forms hold the text.
    bool isUtf8Valid() const { return m_utf8Valid; }
    bool isAnsiValid() const { return m_ansiValid; }
    bool isWideValid() const { return m_wideValid; }
    bool isWideUtf16() const { return m_wideIs16; }

private:
    friend struct MarkerTestAccess;
    static constexpr uint32_t kMarker = 0xC8E20FF6;

    void checkValid() const;
    void resetFlags();
    void emptyForms(bool release);
    void keepOnly(bool utf8, bool ansi, bool wide);   // empties the forms that go stale
    static DataBuffer& conversionScratch();
    bool ensureUtf8();
    bool ensureAnsi();
    bool ensureWide(bool utf16);
    uint32_t wideUnitSize() const { return m_wideIs16 ? 2 : 4; }
    uint32_t wideBytesWithoutTerminator() const;
    void reserveWide(uint32_t n, bool utf16);
    bool appendWideUnits(const void* units, uint32_t count, bool utf16);
    bool wideUnitOfAnsiChar(char ch, uint16_t& unit);
    bool keepWideInline(const void* units, uint32_t bytes);

    uint32_t m_marker;
    bool m_wideValid;
    bool m_ansiValid;
    bool m_utf8Valid;
    bool m_wideIs16;
    DataBuffer m_wide;
    StringBuffer m_ansi;
    StringBuffer m_utf8;
    bool m_secure;
    // The wide form of a short text, terminator included; m_wide then borrows it, and any
    // change to the wide form moves it to a heap block of m_wide's own.
    static constexpr uint32_t kInlineWideUnits = 72;
    char16_t m_inlineWide[kInlineWideUnits];
};
