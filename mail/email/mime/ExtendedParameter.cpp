/*
 * Collects and joins the RFC 2231 pieces of one MIME parameter. take is called for each name/value
 * pair and keeps, by piece number in m_pieces, those whose name is an extended form of the base
 * name. It percent-decodes the marked pieces and reads the charset and language from an encoded
 * first piece. decode then joins the pieces in number order and converts the bytes from the named
 * charset to UTF-8. m_pieces owns the stored pieces.
 */
#include "email/mime/ExtendedParameter.h"

#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "text/Charset.h"
#include "text/EncodingConvert.h"

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XX" gives the byte; a "%" without two hex digits stays as it is ("+" is no space here).
void percentDecode(const char* p, uint32_t n, StringBuffer& out) {
    for (uint32_t i = 0; i < n; ++i) {
        // The test needs two bytes after the '%' within n: "%41" decodes to 'A', while a trailing
        // "%4" is copied as it is.
        if (p[i] == '%' && i + 2 < n && hexValue(p[i + 1]) >= 0 && hexValue(p[i + 2]) >= 0) {
            out.appendChar(static_cast<char>(hexValue(p[i + 1]) * 16 + hexValue(p[i + 2])));
            i += 2;
        } else {
            out.appendChar(p[i]);
        }
    }
}

// The piece number and the encoded mark of "base*", "base*N" or "base*N*"; -1 when the
// name is not an extended form of base.
int32_t pieceNumber(const char* base, const StringBuffer& name, bool& encoded) {
    const uint32_t baseLength = static_cast<uint32_t>(std::strlen(base));
    // The name must be longer than base, so the bare base name (the plain parameter) is never a
    // piece.
    if (name.getSize() <= baseLength || !name.beginsWithNoCase(base)) return -1;
    const char* p = name.getString() + baseLength;
    if (*p++ != '*') return -1;
    // A name that is base followed by a single "*" is the unsplit encoded form, treated as piece
    // 0.
    if (*p == '\0') {
        encoded = true;
        return 0;
    }
    int32_t number = 0;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') {
        number = number * 10 + (*p - '0');
        // Numbers at or above kMaxPieces reject the name, which also keeps the sum from
        // overflowing. E.g. "title*2*" gives 2 with encoded set, and "title*1000" gives -1.
        if (number >= ExtendedParameter::kMaxPieces) return -1;
        ++p;
    }
    if (p == digits) return -1;
    encoded = *p == '*';
    if (encoded) ++p;
    return *p == '\0' ? number : -1;
}

}  // namespace

bool ExtendedParameter::take(const char* base, const StringBuffer& name, const StringBuffer& value) {
    bool encoded = false;
    const int32_t number = pieceNumber(base, name, encoded);
    if (number < 0) return false;
    // The first piece stored for a number wins; a later one with the same number is ignored but
    // still answers true.
    if (m_pieces.elementAt(number) != nullptr) return true;
    StringBuffer* piece = StringBuffer::createNewFromStr("");
    // An allocation failure drops the piece but still answers true.
    if (!piece) return true;
    const char* text = value.getString();
    uint32_t length = value.getSize();
    // Both "base*" and "base*0*" reach here: "utf-8'en'a%20b" gives charset "utf-8", language "en"
    // and text "a%20b".
    if (number == 0 && encoded) {
        // charset'language'text; a first piece without both marks is all text.
        const char* first = std::strchr(text, '\'');
        const char* second = first ? std::strchr(first + 1, '\'') : nullptr;
        if (second) {
            m_charset.clear();
            m_charset.appendN(text, static_cast<uint32_t>(first - text));
            m_charset.toLowerCase();
            m_language.clear();
            m_language.appendN(first + 1, static_cast<uint32_t>(second - first - 1));
            m_charsetGiven = true;
            length -= static_cast<uint32_t>(second + 1 - text);
            text = second + 1;
        }
    }
    if (encoded)
        percentDecode(text, length, *piece);
    else
        piece->appendN(text, length);
    m_pieces.setAt(number, piece);
    // When setAt did not store the piece it is still owned here and must be deleted; once stored,
    // m_pieces owns it.
    if (m_pieces.elementAt(number) != piece) delete piece;
    return true;
}

void ExtendedParameter::decode(StringBuffer& out) const {
    StringBuffer bytes;
    // Null slots, numbers that never arrived, are skipped, so pieces 0 and 2 alone are joined
    // without a gap.
    for (int32_t i = 0; i < m_pieces.getSize(); ++i)
        if (const StringBuffer* piece = m_pieces.sbAt(i)) bytes.appendSb(*piece);
    out.clear();
    int codePage = 65001;
    // Without a charset the bytes are taken as UTF-8. An empty charset name means the ANSI code
    // page, and an unknown one (code page 0) falls back to UTF-8.
    if (m_charsetGiven) {
        StringBuffer lookup;
        lookup.setSb(m_charset);
        codePage = m_charset.getSize() == 0 ? Psdk::getAnsiCodePage() : _tvCharset::charsetNameToCodePage(lookup);
        if (codePage == 0) codePage = 65001;
    }
    // UTF-8 bytes and empty values are copied without conversion; conversion messages go to a
    // LogNull and are dropped.
    if (codePage == 65001 || bytes.getSize() == 0) {
        out.appendSb(bytes);
        return;
    }
    DataBuffer utf8;
    LogNull quiet;
    EncodingConvert converter;
    converter.EncConvert(codePage, 65001, reinterpret_cast<const uint8_t*>(bytes.getString()), bytes.getSize(), utf8,
                         quiet);
    out.appendN(reinterpret_cast<const char*>(utf8.getData()), utf8.getSize());
}
