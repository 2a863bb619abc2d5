#pragma once
// The wrappers' view of their arguments: a UTF-16 text in as the XString the
// implementation reads (null reads as empty, wiped when the call returns), and a
// TvString out as the XString the implementation writes.
#include "email/api/TvMail.h"
#include "foundation/XString.h"

// A UTF-16 argument as the XString the implementation reads; null reads as empty.
class WideArg {
public:
    explicit WideArg(const char16_t* text) { m_text.setFromWideStr(text); }
    ~WideArg() { m_text.secureClear(); }
    WideArg(const WideArg&) = delete;
    WideArg& operator=(const WideArg&) = delete;
    operator XString&() { return m_text; }

private:
    XString m_text;
};

// The TvString's text, or a scratch text when the TvString has none.
class WideOut {
public:
    explicit WideOut(TvString& target) : m_text(target.text() ? *target.text() : m_scratch) {}
    operator XString&() { return m_text; }

private:
    XString m_scratch;
    XString& m_text;
};
