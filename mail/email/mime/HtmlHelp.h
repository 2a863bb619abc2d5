#pragma once
// The few HTML text operations an e-mail body needs to declare its charset: completing
// a fragment into a document, reading the charset a text declares (META tags or an XML
// declaration), removing the Content-Type META tags and inserting one. Works on the raw
// bytes; a tag normaliser rewrites one tag with every attribute value quoted so that a
// plain search can read attributes back.
class LogBase;
class ParseEngine;
class StringBuffer;

class HtmlHelp {
public:
    HtmlHelp() = default;
    virtual ~HtmlHelp() = default;

    static bool ensureHtmlStructure(StringBuffer& html);   // true when the text changed
    static void getCharsetFromMeta(const StringBuffer& html, StringBuffer& out);
    static void findMetaCharset(const char* text, StringBuffer& out);
    static void removeCharsetMetaTags(StringBuffer& html, LogBase& log);
    static void getAttributeValue(const char* tag, const char* name, StringBuffer& out);
    static void cleanTag(const char* tag, StringBuffer& out, LogBase* log);
    // The same from the parser's cursor; the cursor ends after the tag's ">", or where the
    // tag broke off.
    static void cleanTagFromParser(ParseEngine& parser, StringBuffer& out, LogBase* log);
};

// Puts a Content-Type META tag naming the charset right after "<head>"; false (and
// "Failed to replace HTML head tag." when verbose) when the text has no such tag.
bool addCharsetMetaTag(StringBuffer& html, const char* charset, LogBase& log);
