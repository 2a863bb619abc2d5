#include "platform/grid/CaseFoldedSearch.h"

#include "platform/data/SearchFolding.h"

#include <QChar>
#include <QString>

#include <charconv>
#include <cstring>

namespace {

// Closes each text in the buffer; stands for a lone surrogate too, which no needle holds.
constexpr char kBoundary = char(0xff);

void appendCodePoint(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

char foldedAscii(unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

// Appends c folded to the text that began at `start` in out.
void appendFolded(std::string& out, size_t start, char32_t c) {
    if (out.size() > start && makesEnye(char32_t(static_cast<unsigned char>(out.back())), c)) {
        out.back() = char(0xc3);   // "ñ"
        out += char(0xb1);
        return;
    }
    if (const char32_t folded = searchFolded(c); folded != kFoldedAway)
        appendCodePoint(out, folded);
}

// UTF-16 folded into UTF-8; a lone surrogate becomes the boundary byte, which keeps a
// needle from matching across it as it would in the UTF-16 text.
void appendFoldedUtf16(std::string& out, QStringView text) {
    const size_t start = out.size();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            out += foldedAscii(static_cast<unsigned char>(unit));
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            appendFolded(out, start, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            out += kBoundary;
        } else {
            appendFolded(out, start, char32_t(unit));
        }
    }
}

// The code point at utf8[i] when it is well formed (shortest form, no surrogate, at most
// U+10FFFF), advancing i past it; 0xffffffff otherwise.
char32_t decodeUtf8(std::string_view utf8, size_t& i) {
    constexpr char32_t kInvalid = 0xffffffff;
    const auto byte = [&utf8](size_t at) { return char32_t(static_cast<unsigned char>(utf8[at])); };
    const char32_t lead = byte(i);
    size_t length;
    char32_t c;
    char32_t least;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, c = lead & 0x1f, least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, c = lead & 0x0f, least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, c = lead & 0x07, least = 0x10000;
    } else {
        return kInvalid;
    }
    if (i + length > utf8.size())
        return kInvalid;
    for (size_t k = 1; k < length; ++k) {
        const char32_t next = byte(i + k);
        if ((next & 0xc0) != 0x80)
            return kInvalid;
        c = (c << 6) | (next & 0x3f);
    }
    if (c < least || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return kInvalid;
    i += length;
    return c;
}

} // namespace

CaseFoldedSearch::CaseFoldedSearch(QStringView needle) : usable_(needle.isValidUtf16()) {
    if (usable_)
        appendFoldedUtf16(needle_, needle);
}

bool CaseFoldedSearch::foundIn(std::string_view foldedTexts) const {
    if (needle_.empty())
        return true;
    return memmem(foldedTexts.data(), foldedTexts.size(), needle_.data(), needle_.size()) != nullptr;
}

void CaseFoldedSearch::appendUtf8(std::string& texts, std::string_view utf8) {
    const size_t start = texts.size();
    for (size_t i = 0; i < utf8.size();) {
        // A run of ASCII, most of any text here, folded into room made once.
        size_t asciiEnd = i;
        while (asciiEnd < utf8.size() && static_cast<unsigned char>(utf8[asciiEnd]) < 0x80) ++asciiEnd;
        if (asciiEnd > i) {
            const size_t at = texts.size();
            texts.resize(at + (asciiEnd - i));
            char* out = texts.data() + at;
            for (; i < asciiEnd; ++i) *out++ = foldedAscii(static_cast<unsigned char>(utf8[i]));
            continue;
        }
        const char32_t c = decodeUtf8(utf8, i);
        if (c == 0xffffffff) {
            // Seldom: read again the way a QString reads it.
            texts.resize(start);
            appendText(texts, QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
            return;
        }
        appendFolded(texts, start, c);
    }
    texts += kBoundary;
}

void CaseFoldedSearch::appendText(std::string& texts, QStringView text) {
    appendFoldedUtf16(texts, text);
    texts += kBoundary;
}

void CaseFoldedSearch::appendInteger(std::string& texts, qint64 value) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    texts.append(digits, size_t(end - digits));
    texts += kBoundary;
}
