#include "email/mime/HtmlHelp.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/StringBuffer.h"

namespace {

const char* findNoCase(const char* text, const char* what) {
    const size_t n = std::strlen(what);
    for (const char* p = text; *p; ++p)
        if (strncasecmp(p, what, n) == 0) return p;
    return nullptr;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The end of a tag: the first ">" outside single or double quotes (null when none).
const char* tagEnd(const char* p) {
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
    raw.appendN(p, static_cast<uint32_t>(end ? end - p : std::strlen(p)));
    raw.appendChar('>');
    HtmlHelp::cleanTag(raw.getString(), tag, nullptr);
    next = end ? end + 1 : p + std::strlen(p);
}

bool isContentTypeMeta(const StringBuffer& tag, StringBuffer& content) {
    StringBuffer equiv;
    HtmlHelp::getAttributeValue(tag.getString(), "HTTP-EQUIV", equiv);
    HtmlHelp::getAttributeValue(tag.getString(), "content", content);
    return equiv.equalsIgnoreCase("content-type") && content.getSize() != 0;
}

}   // namespace

bool HtmlHelp::ensureHtmlStructure(StringBuffer& html) {
    bool changed = false;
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
        cs += 8;
        const char* end = std::strchr(cs, '"');
        if (!end) end = std::strchr(cs, ';');
        if (!end) end = std::strpbrk(cs, " \t\r\n");
        if (!end) end = cs + std::strlen(cs);
        out.appendN(cs, static_cast<uint32_t>(end - cs));
        return;
    }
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
    const char* at = findNoCase(tag, pattern.getString());
    if (!at) {
        pattern.shorten(1);
        pattern.appendChar('\'');
        at = findNoCase(tag, pattern.getString());
    }
    if (!at) return;
    const char quote = pattern.lastChar();
    const char* start = at + pattern.getSize();
    const char* end = std::strchr(start, quote);
    if (!end) return;
    out.appendN(start, static_cast<uint32_t>(end - start));
    out.trimWhitespace();
    out.replaceChar('\\', '/');
}

void HtmlHelp::cleanTag(const char* tag, StringBuffer& out, LogBase* log) {
    (void)log;
    out.clear();
    const char* p = tag ? std::strchr(tag, '<') : nullptr;
    if (!p) return;
    auto finish = [&out]() {
        out.removeCharOccurrences('\r');
        out.replaceChar('\n', ' ');
    };
    auto closeJunk = [&]() {
        out.trimWhitespace();
        if (!out.endsWith(">")) out.appendChar('>');
        finish();
    };
    out.appendChar('<');
    ++p;
    while (isBlank(*p)) ++p;
    while (*p && !isBlank(*p) && *p != '>') out.appendChar(*p++);
    while (isBlank(*p)) ++p;
    if (*p == '>') {
        out.appendChar('>');
        finish();
        return;
    }
    for (int valued = 0; valued <= 100;) {
        while (*p == '"' || *p == '\'') ++p;
        const char* name = p;
        while (*p && !isBlank(*p) && *p != '>' && *p != '=') ++p;
        const uint32_t nameLength = static_cast<uint32_t>(p - name);
        while (isBlank(*p)) ++p;
        if ((std::isalpha(static_cast<unsigned char>(*p)) || *p == '>') && nameLength) {
            out.appendChar(' ');
            out.appendN(name, nameLength);
            if (*p == '>') {
                out.appendChar('>');
                finish();
                return;
            }
            continue;
        }
        if (*p != '=') {
            closeJunk();
            return;
        }
        ++valued;
        out.appendChar(' ');
        out.appendN(name, nameLength);
        out.appendChar('=');
        while (*p == '=' || isBlank(*p)) ++p;
        if (*p == '\\') ++p;
        char quote;
        if (*p == '"' || *p == '\'') {
            quote = *p++;
            out.appendChar(quote);
            while (*p && !(*p == quote && p[-1] != '\\')) out.appendChar(*p++);
            if (*p == quote) ++p;
            out.replaceAll("\\\"", "&quot;");
        } else {
            const char* v = p;
            while (*p && !isBlank(*p) && *p != '>') ++p;
            quote = std::memchr(v, '"', static_cast<size_t>(p - v)) ? '\'' : '"';
            out.appendChar(quote);
            out.appendN(v, static_cast<uint32_t>(p - v));
        }
        while (isBlank(*p)) ++p;
        if (*p == quote) ++p;
        if (out.endsWith("\\")) out.shorten(1);
        out.appendChar(quote);
        if (*p == '>') {
            out.appendChar('>');
            finish();
            return;
        }
        if (!*p) {
            closeJunk();
            return;
        }
    }
    finish();
}

bool addCharsetMetaTag(StringBuffer& html, const char* charset, LogBase& log) {
    LogContextExitor context(log, "addCharsetMetaTag", log.verboseLogging);
    if (log.verboseLogging) log.logData("charset", charset ? charset : "");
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
