#pragma once
// A charset as the library knows it: its written name and its Windows code page
// (0: none). The only place where charset names become code pages and back. Names are
// read trimmed, lower-cased and with "_" as "-"; fewer than three characters or "ansi"
// mean the process ANSI code page.
#include "foundation/StringBuffer.h"

class _tvCharset {
public:
    _tvCharset() = default;
    virtual ~_tvCharset() = default;

    bool copyFrom(const _tvCharset& other);   // false only when memory runs out
    const char* getName() const;              // never null; empty without a written name
    int getCodePage() const { return m_codePage; }
    void clear();
    // Sets the page and its written name; clears the object when the page has none.
    void setByCodePage(int codePage);
    // Null or empty reads as "ansi"; exactly "default" or "x-user-defined" clear and
    // succeed; "ansi" and "oem" (any case) set the process pages. Otherwise the page of
    // the name, with its written name when it has one; an unknown name clears and fails.
    bool setByName(const char* name);

    // The page of a name, 0 when unknown. Normalises the buffer in place.
    static int charsetNameToCodePage(StringBuffer& name);
    // Replaces out with the written name; false with out empty when the page has none.
    static bool codePageToCharsetName(int codePage, StringBuffer& out);
    static bool isValidCharsetName(StringBuffer& name);

private:
    StringBuffer m_name;
    int m_codePage = 0;
};
