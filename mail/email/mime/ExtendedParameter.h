#pragma once
// One MIME parameter written in RFC 2231 pieces: "name*=charset'language'text" or
// "name*0*=...", "name*1=...", "name*2*=..." in any order. Pieces marked with a final
// "*" are percent-encoded, the others are taken as they are; only the first piece
// names the charset and the language. The language is kept apart from the value.
// An empty charset ("''") means the process ANSI code page, an unknown one UTF-8.
#include <cstdint>

#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"

class ExtendedParameter {
public:
    ExtendedParameter() { m_pieces.ownsItems = true; }
    ExtendedParameter(const ExtendedParameter&) = delete;
    ExtendedParameter& operator=(const ExtendedParameter&) = delete;

    // Takes the piece when name is an extended form of base (ASCII case ignored);
    // false for every other name. A repeated piece number keeps the first.
    bool take(const char* base, const StringBuffer& name, const StringBuffer& value);
    bool hasPieces() const { return m_pieces.getSize() != 0; }
    // The pieces joined by number and converted to UTF-8; replaces out.
    void decode(StringBuffer& out) const;
    const StringBuffer& charset() const { return m_charset; }
    const StringBuffer& language() const { return m_language; }

    // The most pieces one parameter may have; later numbers are dropped.
    static constexpr int32_t kMaxPieces = 1000;

private:
    ExtPtrArray m_pieces;   // StringBuffer bytes by piece number; gaps are null
    StringBuffer m_charset;
    StringBuffer m_language;
    bool m_charsetGiven = false;
};
