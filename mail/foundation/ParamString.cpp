#include "foundation/ParamString.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kMaxInput = 100000000;

}  // namespace

ParamString::ParamString() { params_.ownsItems = true; }

ParamString::~ParamString() { params_.removeAllSbs(); }

void ParamString::clear() {
    params_.removeAllSbs();
    text_.clear();
}

const char* ParamString::getParam(int32_t i) const {
    const StringBuffer* part = params_.sbAt(i);
    return part ? part->getString() : nullptr;
}

void ParamString::setString(const char* str, bool escapes) {
    clear();
    if (!str) return;
    const size_t n = strnlen(str, kMaxInput + 1);
    if (n == 0 || n > kMaxInput) return;
    StringBuffer copy;   // the input may be this object's own text
    if (!copy.appendN(str, uint32_t(n)) || !scan(copy.getString(), uint32_t(n), escapes)) clear();
}

// Completes the current part's placeholder and files the part.
bool ParamString::closePart(StringBuffer*& part) {
    char index[16];
    std::snprintf(index, sizeof index, "%d]]>", params_.getSize());
    if (!text_.append(index) || !params_.appendPtr(part)) return false;
    part = nullptr;
    return true;
}

bool ParamString::scan(const char* str, uint32_t n, bool escapes) {
    StringBuffer* part = nullptr;
    bool ok = true;
    for (uint32_t i = 0; i < n && ok; ++i) {
        const char c = str[i];
        if (!part) {
            if (c != '"') {
                ok = text_.appendChar(c);
                continue;
            }
            part = StringBuffer::createNew();
            ok = part && text_.append("<[[");
            continue;
        }
        if (escapes && c == '\\') {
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
    delete part;
    return ok;
}
