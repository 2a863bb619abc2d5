/*
 * Converts the UTF-16 texts handed to the library into UTF-8, splits ";" lists, and turns an HTML
 * mail body into plain text. Utf8 joins surrogate pairs and writes each code point through
 * AppendCodePoint. HtmlToText walks the markup once: it copies text, decodes entities through
 * DecodeEntity, drops tags and turns block tags into newlines. It then hands the raw result to
 * Tidy, which closes up blanks and empty lines. FindNoCase gives the case-blind matching that both
 * LooksLikeHtml and the skipping of head, script and style rely on.
 */
#include "MailText.h"

#include <algorithm>
#include <cstdint>

namespace brimutil {
namespace {

// Values past U+10FFFF and lone surrogate halves become U+FFFD before encoding; for example U+00E9
// gives 0xC0|3 = C3, then 0x80|0x29 = A9.
void AppendCodePoint(std::string& out, uint32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Only ASCII letters change; the bytes of multi-byte UTF-8 characters pass through as they are.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Position of `needle` (lower case) in `text` from `from` on, ignoring ASCII case.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t from) {
    // Only the text is lowered, so a needle holding an upper-case letter never matches. A `from`
    // past the end returns npos because the loop condition fails at once.
    if (needle.size() > text.size()) return std::string_view::npos;
    for (size_t i = from; i + needle.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && Lower(text[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Tags after which the text goes on on a new line.
bool BreaksLine(std::string_view name) {
    // HtmlToText passes the lowered name of opening and ending tags alike, so both <p> and </p>
    // start a new line.
    static constexpr std::string_view kBlocks[] = {"br", "p", "div", "tr", "li", "ul", "ol", "table", "blockquote",
                                                   "h1", "h2", "h3", "h4", "h5", "h6", "hr", "pre", "title"};
    return std::find(std::begin(kBlocks), std::end(kBlocks), name) != std::end(kBlocks);
}

// Decodes the entity at text[at] == '&'; returns the characters it used, 0 when it is none.
size_t DecodeEntity(std::string_view text, size_t at, std::string& out) {
    // The ';' must lie within 10 characters of the '&', so a name has at most 9 characters.
    // Numeric forms take decimal or x/X hex digits: &#65; and &#x41; both give 'A'. The value is
    // capped at 0x110000 after each digit so it cannot overflow, and AppendCodePoint turns that
    // cap into U+FFFD. &nbsp; becomes an ordinary space, which Tidy then treats like any other
    // blank.
    const size_t end = text.find(';', at);
    if (end == std::string_view::npos || end - at > 10) return 0;
    const std::string_view name = text.substr(at + 1, end - at - 1);
    static constexpr std::pair<std::string_view, uint32_t> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '},
        {"euro", 0x20AC}, {"copy", 0xA9}, {"reg", 0xAE}};
    for (const auto& [entity, code] : kNamed) {
        if (name == entity) {
            AppendCodePoint(out, code);
            return end - at + 1;
        }
    }
    if (name.size() < 2 || name[0] != '#') return 0;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    uint32_t code = 0;
    for (char c : digits) {
        int value = -1;
        if (c >= '0' && c <= '9') value = c - '0';
        else if (hex && Lower(c) >= 'a' && Lower(c) <= 'f') value = Lower(c) - 'a' + 10;
        if (value < 0) return 0;
        code = std::min<uint32_t>(code * (hex ? 16 : 10) + uint32_t(value), 0x110000);
    }
    AppendCodePoint(out, code);
    return end - at + 1;
}

// Blank runs become one blank, lines lose their edge blanks, and at most one empty line
// stands between paragraphs.
std::string Tidy(const std::string& raw) {
    // `newlines` counts the line breaks since the last visible character; the first two are kept
    // and later ones dropped, so three block ends in a row leave one empty line. A blank is only
    // remembered, and written as one space before the next visible character on the same line,
    // which drops blanks at both edges of a line. Breaks before any text are dropped because `out`
    // is still empty.
    std::string out;
    size_t newlines = 0;
    bool blank = false;
    for (char c : raw) {
        if (c == '\n') {
            while (!out.empty() && out.back() == ' ') out.pop_back();
            if (!out.empty() && newlines < 2) out += '\n';
            ++newlines;
            blank = false;
        } else if (IsBlank(c)) {
            blank = true;
        } else {
            if (blank && newlines == 0 && !out.empty()) out += ' ';
            out += c;
            newlines = 0;
            blank = false;
        }
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace

// A high surrogate is joined with the next unit only when that unit is a low surrogate: D83D DE00
// gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Reading p[1] stays inside the string, since the
// terminating 0 is no low surrogate. A null pointer gives an empty string.
std::string Utf8(const char16_t* text) {
    std::string out;
    for (const char16_t* p = text; p && *p; ++p) {
        uint32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(p[1]) - 0xDC00);
            ++p;
        }
        AppendCodePoint(out, c);
    }
    return out;
}

// The `<=` lets the loop take the piece after the last ';'. For example "a; b" yields "a" then
// "b", and an empty list yields nothing.
std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        size_t first = start, last = end;
        while (first < last && IsBlank(list[first])) ++first;
        while (last > first && IsBlank(list[last - 1])) --last;
        if (last > first) pieces.push_back(list.substr(first, last - first));
        start = end + 1;
    }
    return pieces;
}

bool LooksLikeHtml(std::string_view text) { return FindNoCase(text, "<html", 0) != std::string_view::npos; }

std::string HtmlToText(std::string_view html) {
    std::string raw;
    size_t i = 0;
    while (i < html.size()) {
        const char c = html[i];
        if (c == '&') {
            const size_t used = DecodeEntity(html, i, raw);
            if (used) {
                i += used;
                continue;
            }
            raw += c;
            ++i;
            continue;
        }
        if (c != '<') {
            raw += c;
            ++i;
            continue;
        }
        // A comment is skipped whole; one that is never closed drops the rest of the text.
        if (html.substr(i, 4) == "<!--") {
            const size_t end = html.find("-->", i + 4);
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        // Everything from '<' to the next '>' is taken as a tag, so a lone '<' followed later by a
        // '>' removes the text between them.
        const size_t close = html.find('>', i);
        if (close == std::string_view::npos) break;   // an unfinished tag shows nothing
        size_t n = i + 1;
        const bool ending = n < close && html[n] == '/';
        if (ending) ++n;
        // The name is the run of letters and digits after '<' or '</', lowered and cut at 16
        // characters, so "<BR/>" and "<br class=x>" both read "br".
        std::string name;
        while (n < close && IsAlnum(html[n]) && name.size() < 16) name += Lower(html[n++]);
        i = close + 1;
        // An opening head, script or style tag skips on to the '>' of its ending tag, found
        // ignoring case; without such a tag, the rest of the text is dropped.
        if (!ending && (name == "head" || name == "script" || name == "style")) {
            const size_t end = FindNoCase(html, "</" + name, i);
            const size_t after = end == std::string_view::npos ? std::string_view::npos : html.find('>', end);
            i = after == std::string_view::npos ? html.size() : after + 1;
            continue;
        }
        // Any other tag vanishes; table cells leave a space so that neighbouring cells do not run
        // together.
        if (BreaksLine(name)) raw += '\n';
        else if (name == "td" || name == "th") raw += ' ';
    }
    return Tidy(raw);
}

}  // namespace brimutil
