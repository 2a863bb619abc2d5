/*
 * Text-level HTML helpers built around one tag normaliser. cleanTagFromParser rewrites a single
 * tag with each attribute value in quotes, takeMetaTag feeds each META tag through it, and
 * getAttributeValue then finds values by a case-insensitive search for name="…" or name='…'.
 * findMetaCharset and removeCharsetMetaTags both walk the text from one "<meta" to the next with
 * that pair: the first reads the charset, the second rebuilds the text without the Content-Type
 * tags. ensureHtmlStructure and addCharsetMetaTag edit the text with literal replacements.
 */
#include "email/mime/HtmlHelp.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/ParseEngine.h"
#include "foundation/StringBuffer.h"

namespace {

// Tries strncasecmp at each position in turn; null when what is not found.
const char* findNoCase(const char* text, const char* what) {
    const size_t n = std::strlen(what);
    for (const char* p = text; *p; ++p)
        if (strncasecmp(p, what, n) == 0) return p;
    return nullptr;
}

// The end of a tag: the first ">" outside single or double quotes (null when none).
const char* tagEnd(const char* p) {
    // A '>' inside a quoted attribute value does not end the tag; an unclosed quote runs to the
    // end of the text.
    char quote = 0;
    for (; *p; ++p) {
        if (quote) {
            if (*p == quote) quote = 0;
        } else if (*p == '"' || *p == '\'') {
            quote = *p;
        } else if (*p == '>') {
            return p;
        }
    }
    return nullptr;
}

// The normalised form of the META tag that starts at p; next is set after it.
void takeMetaTag(const char* p, StringBuffer& tag, const char*& next) {
    const char* end = tagEnd(p);
    StringBuffer raw;
    // An unclosed tag is taken to the end of the text, and the added '>' makes the normaliser see
    // a closed tag even then. next then lands on the terminator, so the caller's loop stops.
    raw.appendN(p, static_cast<uint32_t>(end ? end - p : std::strlen(p)));
    raw.appendChar('>');
    HtmlHelp::cleanTag(raw.getString(), tag, nullptr);
    next = end ? end + 1 : p + std::strlen(p);
}

// True only for http-equiv "content-type" (any case) with a non-empty content, which is left in
// content for the caller.
bool isContentTypeMeta(const StringBuffer& tag, StringBuffer& content) {
    StringBuffer equiv;
    HtmlHelp::getAttributeValue(tag.getString(), "HTTP-EQUIV", equiv);
    HtmlHelp::getAttributeValue(tag.getString(), "content", content);
    return equiv.equalsIgnoreCase("content-type") && content.getSize() != 0;
}

}   // namespace

bool HtmlHelp::ensureHtmlStructure(StringBuffer& html) {
    bool changed = false;
    // Each step checks with a case-insensitive search but edits with literal replacements of the
    // lower- and upper-case forms. For "hello" the steps give "<html>hello</html>", then
    // "<html><head></head>hello</html>", then "<html><head></head><body>hello</html>", and finally
    // "<html><head></head><body>hello</body></html>".
    if (!html.containsSubstringNoCase("<html")) {
        html.prepend("<html>");
        changed = true;
    }
    if (!html.containsSubstringNoCase("</html>")) {
        html.append("</html>");
        changed = true;
    }
    if (!html.containsSubstringNoCase("<head")) {
        html.replaceFirst("<HTML>", "<html>");
        html.replaceFirst("<html>", "<html><head>");
        if (html.containsSubstringNoCase("<body")) {
            html.replaceFirst("<BODY", "<body");
            // When a body exists the new head is closed just before it, so "<html><body>x</html>"
            // becomes "<html><head></head><body>x</html>".
            html.replaceFirst("<body", "</head><body");
        } else {
            html.replaceFirst("</HTML>", "</html>");
            html.replaceFirst("<head>", "<head></head>");
        }
        changed = true;
    }
    if (!html.containsSubstringNoCase("<body")) {
        html.replaceFirst("</HEAD>", "</head>");
        html.replaceFirst("</head>", "</head><body>");
        changed = true;
    }
    if (!html.containsSubstringNoCase("</body>")) {
        html.replaceFirst("</HTML>", "</html>");
        html.replaceFirst("</html>", "</body></html>");
        changed = true;
    }
    return changed;
}

void HtmlHelp::getCharsetFromMeta(const StringBuffer& html, StringBuffer& out) { findMetaCharset(html.getString(), out); }

void HtmlHelp::findMetaCharset(const char* text, StringBuffer& out) {
    out.clear();
    if (!text) return;
    // META tags are taken in order and the first answer wins. That answer is either a charset
    // attribute, or the text after "charset=" in the content of the first Content-Type tag.
    for (const char* p = findNoCase(text, "<meta"); p; p = findNoCase(p, "<meta")) {
        StringBuffer tag;
        takeMetaTag(p, tag, p);
        getAttributeValue(tag.getString(), "charset", out);
        if (out.getSize() != 0) return;
        StringBuffer content;
        if (!isContentTypeMeta(tag, content)) continue;
        const char* cs = findNoCase(content.getString(), "CHARSET=");
        if (!cs) {
            getAttributeValue(tag.getString(), "CHARSET", out);
            return;
        }
        // The value ends at the first double quote, else at a ';', else at a blank, else at the
        // end; "text/html; charset=utf-8" gives "utf-8".
        cs += 8;
        const char* end = std::strchr(cs, '"');
        if (!end) end = std::strchr(cs, ';');
        if (!end) end = std::strpbrk(cs, " \t\r\n");
        if (!end) end = cs + std::strlen(cs);
        out.appendN(cs, static_cast<uint32_t>(end - cs));
        return;
    }
    // With no charset from META tags, an XML declaration's encoding is used. "encoding=" is
    // searched from the start of the text, and "utf-16" is answered as empty.
    if (!findNoCase(text, "<?xml ")) return;
    const char* enc = findNoCase(text, "encoding=\"");
    if (!enc) return;
    enc += 10;
    const char* end = std::strchr(enc, '"');
    if (!end) return;
    out.appendN(enc, static_cast<uint32_t>(end - enc));
    if (out.equalsIgnoreCase("utf-16")) out.clear();
}

void HtmlHelp::removeCharsetMetaTags(StringBuffer& html, LogBase& log) {
    (void)log;
    StringBuffer result;
    const char* p = html.getString();
    // Text before each tag is copied. Content-Type META tags are dropped whole, other META tags
    // are copied in their raw form, and p moves past the tag either way. The text after the last
    // tag is appended, and the result replaces html.
    for (const char* meta = findNoCase(p, "<meta"); meta; meta = findNoCase(p, "<meta")) {
        result.appendN(p, static_cast<uint32_t>(meta - p));
        StringBuffer tag, content;
        takeMetaTag(meta, tag, p);
        if (!isContentTypeMeta(tag, content)) result.appendN(meta, static_cast<uint32_t>(p - meta));
    }
    result.append(p);
    html.takeFrom(result);
}

void HtmlHelp::getAttributeValue(const char* tag, const char* name, StringBuffer& out) {
    out.clear();
    if (!tag || !name) return;
    StringBuffer pattern(name);
    pattern.append("=\"");
    // Only quoted values are found, which is why tags are normalised first; double quotes are
    // tried before single ones.
    const char* at = findNoCase(tag, pattern.getString());
    if (!at) {
        pattern.shorten(1);
        pattern.appendChar('\'');
        at = findNoCase(tag, pattern.getString());
    }
    if (!at) return;
    // The closing quote is the same kind as the opening one, taken from the pattern; the value is
    // then trimmed and its backslashes become '/'.
    const char quote = pattern.lastChar();
    const char* start = at + pattern.getSize();
    const char* end = std::strchr(start, quote);
    if (!end) return;
    out.appendN(start, static_cast<uint32_t>(end - start));
    out.trimWhitespace();
    out.replaceChar('\\', '/');
}

void HtmlHelp::cleanTag(const char* tag, StringBuffer& out, LogBase* log) {
    ParseEngine parser;
    parser.setString(tag);
    cleanTagFromParser(parser, out, log);
}

void HtmlHelp::cleanTagFromParser(ParseEngine& parser, StringBuffer& out, LogBase* log) {
    (void)log;
    out.clear();
    static constexpr char kBlanks[] = " \t\r\n";
    const auto peek = [&parser] { return parser.getString()[parser.getCursor()]; };
    StringBuffer skipped;
    // Text before the first '<' is skipped; without a '<' out stays empty.
    parser.captureToChar('<', skipped);
    if (parser.nextChar() != '<') return;
    auto finish = [&out]() {
        out.removeCharOccurrences('\r');
        out.replaceChar('\n', ' ');
    };
    // closeJunk ends a tag that broke off, making sure out ends with '>'; close instead consumes
    // the real '>' from the parser.
    auto closeJunk = [&]() {
        out.trimWhitespace();
        if (!out.endsWith(">")) out.appendChar('>');
        finish();
    };
    auto close = [&]() {
        parser.nextChar();
        out.appendChar('>');
        finish();
    };
    out.appendChar('<');
    parser.skipChars(kBlanks);
    parser.captureUntilAnyOf(" \t\r\n>", out);
    parser.skipChars(kBlanks);
    if (peek() == '>') return close();
    // A name followed by a letter or '>' is a valueless attribute, a name followed by '=' takes a
    // value, and anything else ends the tag. After 101 valued attributes the loop stops and out
    // has no closing '>'. E.g. "<meta charset=utf-8>" becomes "<meta charset="utf-8">".
    for (int valued = 0; valued <= 100;) {
        parser.skipChars("\"'");
        StringBuffer name;
        parser.captureUntilAnyOf(" \t\r\n>=", name);
        parser.skipChars(kBlanks);
        if ((std::isalpha(static_cast<unsigned char>(peek())) || peek() == '>') && name.getSize()) {
            out.appendChar(' ');
            out.appendSb(name);
            if (peek() == '>') return close();
            continue;
        }
        if (peek() != '=') return closeJunk();
        ++valued;
        out.appendChar(' ');
        out.appendSb(name);
        out.appendChar('=');
        parser.skipChars("= \t\r\n");
        // A backslash before the value, as in charset=\"x\", is skipped so the quote after it
        // opens the value.
        if (peek() == '\\') parser.nextChar();
        char quote;
        if (peek() == '"' || peek() == '\'') {
            quote = parser.nextChar();
            out.appendChar(quote);
            const char closing[] = {quote, 0};
            parser.captureUntilAnyOfUnescaped(closing, out);
            if (peek() == quote) parser.nextChar();
            // Escaped double quotes anywhere in out become &quot;, so they no longer look like the
            // end of a value.
            out.replaceAll("\\\"", "&quot;");
        } else {
            StringBuffer value;
            parser.captureUntilAnyOf(" \t\r\n>", value);
            // An unquoted value is wrapped in double quotes, or in single quotes when it contains
            // a double quote.
            quote = value.containsChar('"') ? '\'' : '"';
            out.appendChar(quote);
            out.appendSb(value);
        }
        parser.skipChars(kBlanks);
        // A leftover quote after the value, such as the second half of an escaped pair, is
        // consumed, and a trailing backslash is dropped before the closing quote is written.
        if (peek() == quote) parser.nextChar();
        if (out.endsWith("\\")) out.shorten(1);
        out.appendChar(quote);
        if (peek() == '>') return close();
        if (parser.atEnd()) return closeJunk();
    }
    finish();
}

bool addCharsetMetaTag(StringBuffer& html, const char* charset, LogBase& log) {
    LogContextExitor context(log, "addCharsetMetaTag", log.verboseLogging);
    if (log.verboseLogging) log.logData("charset", charset ? charset : "");
    // ensureHtmlStructure adds "<head>" only when the text has no head at all. So an existing head
    // with attributes, or in a capitalisation other than "<head>" or "<HEAD>", makes the
    // replacement below fail.
    HtmlHelp::ensureHtmlStructure(html);
    html.replaceFirst("<HEAD>", "<head>");
    StringBuffer meta("<head><META http-equiv=\"Content-Type\" content=\"text/html;charset=");
    meta.append2(charset ? charset : "", "\">");
    if (!html.replaceFirst("<head>", meta.getString())) {
        if (log.verboseLogging) log.logError("Failed to replace HTML head tag.");
        return false;
    }
    return true;
}
