#pragma once
// The tree a Logger keeps: a root context and the stack of open contexts. A context
// holds at most 10,000 children; further entries are dropped, as are entries that
// cannot be allocated. Renders as XML (always well-formed), HTML or indented text.
// No lock: Logger serialises its calls.
#include <cstdint>

#include "foundation/ExtPtrArray.h"
#include "foundation/TarnvikObject.h"

class StringBuffer;

// One node: 'C' context (tag, children, milliseconds), 'T' tag/value, 'E' error,
// 'I' information, 'X' raw XML (text).
class LogEntry2 : public TarnvikObject {
public:
    explicit LogEntry2(char kind) : m_kind(kind) {}
    ~LogEntry2() override;

    char m_kind;
    uint32_t m_milliseconds = 0;   // start tick while a timed context is open, then its length
    StringBuffer* m_tag = nullptr;
    StringBuffer* m_text = nullptr;
    ExtPtrArray* m_children = nullptr;
};

class ErrorLog {
public:
    static constexpr int32_t kMaxChildren = 10000;

    explicit ErrorLog(const char* rootTag);
    ~ErrorLog();
    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;

    void add(char kind, const char* tag, const char* text);
    void enterContext(const char* tag, uint32_t startTick);   // startTick 0: untimed
    // Closes the innermost context (never the root); when timed (nowTick set) its
    // length becomes its milliseconds, which are answered (0 when untimed). An empty
    // context left inside another disappears.
    uint32_t leaveContext(bool timed, uint32_t nowTick);

    void renderXml(StringBuffer& out) const;
    void renderHtml(StringBuffer& out) const;
    void renderText(StringBuffer& out) const;

private:
    LogEntry2* currentWithRoom() const;
    LogEntry2* newEntry(char kind, const char* tag, const char* text) const;

    LogEntry2* m_root;
    ExtPtrArray m_stack;   // open contexts, the root first; owns nothing
};
