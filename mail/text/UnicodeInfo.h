#pragma once
// Counts UTF-16 code units by script and suggests a charset for the text: none for
// ASCII, ISO 8859-1 or -2 for Western and Central European text, the usual page of a
// single other script (or the caller's preferred page for it), UTF-8 for mixed text.
// A page that cannot carry every unit of the text counted gives way to UTF-8, so the
// suggestion never costs the text a character.
#include <cstdint>

#include "foundation/DataBuffer.h"

class LogBase;
class _tvCharset;

class UnicodeInfo {
public:
    UnicodeInfo() = default;
    virtual ~UnicodeInfo() = default;

    // Starts afresh: total becomes count and every counter is recounted.
    void countCharsByScript(const char16_t* units, uint32_t count);
    void SuggestCharset(_tvCharset& out, const char* preferredCharset, LogBase& log, bool verbose);

    int total = 0;
    int latin1 = 0, greek = 0, hebrew = 0, arabic = 0, japanese = 0, korean = 0, chinese = 0,
        thai = 0, cyrillic = 0, centralEuropean = 0, ascii = 0, latinExtendedAdditional = 0;
    int indic[10] = {};   // Devanagari, Bengali, Gurmukhi, Gujarati, Oriya, Tamil, Telugu,
                          // Kannada, Malayalam, Sinhala
    int lao = 0, tibetan = 0, myanmar = 0, georgian = 0, other = 0;

private:
    void resetCounts();
    void suggest(_tvCharset& out, int codePage);
    DataBuffer m_units;          // the text counted, to check that a suggested page carries it
    bool m_unitsKept = false;    // false when it could not be kept (memory)
};
