/*
 * Builds a name/value pair of two owned StringBuffers and returns their text, with "" for a
 * missing half. createNewObject returns either a complete pair or nothing.
 */
#include "foundation/StringPair.h"

#include <new>

#include "foundation/StringBuffer.h"

StringPair::~StringPair() {
    delete name;
    delete value;
}

// Both copies are attempted before either is checked. On failure the half-built pair is deleted,
// and the destructor frees whichever buffer was made.
StringPair* StringPair::createNewObject(const char* nameText, const char* valueText) {
    auto* pair = new (std::nothrow) StringPair();
    if (pair == nullptr) return nullptr;
    pair->name = StringBuffer::createNewFromStr(nameText);
    pair->value = StringBuffer::createNewFromStr(valueText);
    if (pair->name == nullptr || pair->value == nullptr) {
        delete pair;
        return nullptr;
    }
    return pair;
}

const char* StringPair::getName() const { return name != nullptr ? name->getString() : ""; }
const char* StringPair::getValue() const { return value != nullptr ? value->getString() : ""; }
