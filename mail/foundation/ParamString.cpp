/*
 * setString clears the state, copies the input, and scan walks it byte by byte. Outside quotes,
 * bytes go to m_text. An opening quote starts a part and writes "<[[", and closePart adds the
 * index and "]]>" and files the part.
 */
#include "foundation/ParamString.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kMaxInput = 100000000;

}  // namespace

ParamString::ParamString() { m_params.ownsItems = true; }

ParamString::~ParamString() { m_params.removeAllSbs(); }

void ParamString::clear() {
    m_params.removeAllSbs();
    m_text.clear();
}

const char* ParamString::getParam(int32_t i) const {
    const StringBuffer* part = m_params.sbAt(i);
    return part ? part->getString() : nullptr;
}

void ParamString::setString(const char* str, bool escapes) {
    clear();
    if (!str) return;
    // The bound of one past the limit detects an over-long input without reading all of it.
    const size_t n = strnlen(str, kMaxInput + 1);
    if (n == 0 || n > kMaxInput) return;
    StringBuffer copy;   // the input may be this object's own text
    if (!copy.appendN(str, uint32_t(n)) || !scan(copy.getString(), uint32_t(n), escapes)) clear();
}

// Completes the current part's placeholder and files the part.
bool ParamString::closePart(StringBuffer*& part) {
    char index[16];
    // The index is the number of parts filed so far, so the first part is 0.
    std::snprintf(index, sizeof index, "%d]]>", m_params.getSize());
    if (!m_text.append(index) || !m_params.appendPtr(part)) return false;
    part = nullptr;
    return true;
}

// Example: a "b c" d becomes a <[[0]]> d, with part 0 being b c.
bool ParamString::scan(const char* str, uint32_t n, bool escapes) {
    StringBuffer* part = nullptr;
    bool ok = true;
    for (uint32_t i = 0; i < n && ok; ++i) {
        const char c = str[i];
        if (!part) {
            if (c != '"') {
                ok = m_text.appendChar(c);
                continue;
            }
            part = StringBuffer::createNew();
            ok = part && m_text.append("<[[");
            continue;
        }
        if (escapes && c == '\\') {
            // A trailing backslash is dropped; the open part is still closed after the loop.
            if (++i == n) break;
            if (str[i] != '"') ok = part->appendChar('\\');
            ok = ok && part->appendChar(str[i]);
        } else if (c == '"' || c == '\r' || c == '\n') {
            ok = closePart(part);
        } else {
            ok = part->appendChar(c);
        }
    }
    if (ok && part) ok = closePart(part);
    // Non-null here only after a failure, when the part was never filed.
    delete part;
    return ok;
}
