/*
 * Attribute pairs are kept as one string of name and value bytes laid back to back, with an
 * integer array holding each pair's name length and value length in turn. A pair's position is
 * found by summing the lengths before it, and forEachNamed does this walk for every lookup and
 * removal. Names match by exact bytes and length. For example, adding ("id","7") and then
 * ("class","") gives the text "id7class" and the lengths [2,1,5,0].
 */
#include "foundation/AttributeSet.h"

#include <cstring>
#include <new>

#include "foundation/ExtIntArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/Wildcard.h"

// The set owns both storage objects, and either may still be null if nothing was ever added.
AttributeSet::~AttributeSet() {
    delete m_lengths;
    delete m_text;
}

AttributeSet* AttributeSet::createNewObject() { return new (std::nothrow) AttributeSet(); }

void AttributeSet::addAttribute(const char* name, uint32_t nameLength, const char* value, uint32_t valueLength) {
    if (name == nullptr || *name == '\0' || nameLength == 0) return;
    StringBuffer copy;
    // The name is copied because addAttributeSb may lower-case it in place. A failed copy silently
    // adds nothing.
    if (!copy.appendN(name, nameLength)) return;
    addAttributeSb(copy, value, valueLength);
}

bool AttributeSet::addAttributeSb(StringBuffer& name, const char* value, uint32_t valueLength) {
    // An empty name counts as success without adding anything.
    if (name.getSize() == 0) return true;
    if (m_lowercaseNames) name.toLowerCase();
    // The name is lower-cased before this check, so it matches names that were stored lower-cased.
    // Every earlier pair with that name is removed first, leaving the new pair as the only one.
    if (m_noDuplicates && hasAttribute(name.getString())) removeAllNamed(name.getString());
    if (m_lengths == nullptr) {
        m_lengths = ExtIntArray::createNewObject();
        if (m_lengths == nullptr) return false;
        m_lengths->initialize(6, 15);
    }
    if (m_text == nullptr) {
        m_text = StringBuffer::createNewWithIncrement(50);
        if (m_text == nullptr) return false;
    }
    if (value == nullptr) valueLength = 0;
    // The lengths record what the text really took (a string drops trailing zero bytes),
    // and a pair goes in whole or not at all: a half-added pair would shift every later one.
    const uint32_t before = m_text->getSize();
    const int32_t pairs = m_lengths->getSize();
    bool added = m_text->appendN(name.getString(), name.getSize());
    const uint32_t nameLength = m_text->getSize() - before;
    added = added && (valueLength == 0 || m_text->appendN(value, valueLength));
    const uint32_t storedValueLength = m_text->getSize() - before - nameLength;
    added = added && m_lengths->append(static_cast<int32_t>(nameLength)) &&
            m_lengths->append(static_cast<int32_t>(storedValueLength));
    if (!added) {
        while (m_lengths->getSize() > pairs) m_lengths->removeAt(m_lengths->getSize() - 1);
        m_text->shorten(m_text->getSize() - before);
    }
    return true;
}

template <typename Visit>
bool AttributeSet::forEachNamed(const char* name, Visit visit) const {
    // A null or empty name, or a set with no storage yet, answers false without calling visit.
    if (name == nullptr || *name == '\0' || m_lengths == nullptr || m_text == nullptr) return false;
    const uint32_t length = static_cast<uint32_t>(std::strlen(name));
    uint32_t offset = 0;
    // The i + 1 bound skips a lone trailing length. The offset advances past the name and value of
    // every pair, whether it matched or not.
    for (int32_t i = 0; i + 1 < m_lengths->getSize(); i += 2) {
        const uint32_t nameLength = static_cast<uint32_t>(m_lengths->elementAt(i));
        const uint32_t valueLength = static_cast<uint32_t>(m_lengths->elementAt(i + 1));
        const uint32_t valueOffset = offset + nameLength;
        // A visit that answers false lets the search continue, so hasAttrWithValue checks each
        // pair of that name until one has the value.
        if (nameLength == length && std::memcmp(m_text->getString() + offset, name, length) == 0 &&
            visit(i, valueOffset, valueLength))
            return true;
        offset = valueOffset + valueLength;
    }
    return false;
}

bool AttributeSet::getAttrValue(const char* name, StringBuffer& out) const {
    out.clear();
    // Only the first, earliest-added pair of that name is copied.
    return forEachNamed(name, [&](int32_t, uint32_t offset, uint32_t n) {
        out.appendN(m_text->getString() + offset, n);
        return true;
    });
}

bool AttributeSet::hasAttribute(const char* name) const {
    return forEachNamed(name, [](int32_t, uint32_t, uint32_t) { return true; });
}

bool AttributeSet::hasAttrWithValue(const char* name, const char* value) const {
    if (value == nullptr) value = "";
    const uint32_t length = static_cast<uint32_t>(std::strlen(value));
    return forEachNamed(name, [&](int32_t, uint32_t offset, uint32_t n) {
        return n == length && std::memcmp(m_text->getString() + offset, value, n) == 0;
    });
}

bool AttributeSet::hasAttrWithValueMatch(const char* name, const char* pattern) const {
    if (pattern == nullptr) pattern = "";
    return forEachNamed(name, [&](int32_t, uint32_t offset, uint32_t n) {
        // An empty value and an empty pattern match at once. Otherwise the value is copied into
        // its own buffer so matchesWildcard gets a zero-terminated string.
        if (n == 0 && *pattern == '\0') return true;
        StringBuffer value;
        return value.appendN(m_text->getString() + offset, n) && matchesWildcard(value.getString(), pattern, true);
    });
}

// Halving the count of lengths ignores a lone trailing entry.
int32_t AttributeSet::getNumAttributes() const { return m_lengths != nullptr ? m_lengths->getSize() / 2 : 0; }

void AttributeSet::appendAttributesXml(StringBuffer& out) const {
    if (m_lengths == nullptr || m_text == nullptr) return;
    const char* text = m_text->getString();
    uint32_t offset = 0;
    for (int32_t i = 0; i + 1 < m_lengths->getSize(); i += 2) {
        const uint32_t nameLength = static_cast<uint32_t>(m_lengths->elementAt(i));
        const uint32_t valueLength = static_cast<uint32_t>(m_lengths->elementAt(i + 1));
        out.appendChar(' ');
        out.appendN(text + offset, nameLength);
        out.appendChar2('=', '"');
        offset += nameLength;
        // Writing stops at the first zero byte in a value, and the rest of that value is not
        // output.
        for (uint32_t k = 0; k < valueLength && text[offset + k] != '\0'; ++k) {
            switch (text[offset + k]) {
            case '"': out.append("&quot;"); break;
            case '&': out.append("&amp;"); break;
            case '>': out.append("&gt;"); break;
            case '<': out.append("&lt;"); break;
            case '\'': out.append("&apos;"); break;
            // A reader turns a raw tab or line break in a value into a space; a reference
            // keeps it.
            case '\t': out.append("&#9;"); break;
            case '\n': out.append("&#10;"); break;
            case '\r': out.append("&#13;"); break;
            default: out.appendChar(text[offset + k]);
            }
        }
        out.appendChar('"');
        offset += valueLength;
    }
}

bool AttributeSet::removeAttribute(const char* name) {
    uint32_t nameOffset = 0;
    // Returning true right after the removal stops forEachNamed before it uses offsets made stale
    // by the edit.
    return forEachNamed(name, [&](int32_t i, uint32_t valueOffset, uint32_t valueLength) {
        const uint32_t nameLength = static_cast<uint32_t>(m_lengths->elementAt(i));
        nameOffset = valueOffset - nameLength;
        // The name and value bytes are contiguous, so one chunk removal deletes both.
        m_text->removeChunk(nameOffset, nameLength + valueLength);
        // The value length is removed before the name length, so index i still points at the right
        // entry.
        m_lengths->removeAt(i + 1);
        m_lengths->removeAt(i);
        return true;
    });
}

void AttributeSet::removeAllNamed(const char* name) {
    // At most 101 pairs of that name are removed per call.
    for (int i = 0; i < 101 && removeAttribute(name); ++i) {}
}
