#pragma once
// Two strings kept together: a name and its value, or a pattern and its replacement.
// Either may be absent, and then reads as "".
#include "foundation/TarnvikObject.h"

class StringBuffer;

class StringPair : public NonRefCountedObj {
public:
    StringPair() = default;
    ~StringPair() override;
    StringPair(const StringPair&) = delete;
    StringPair& operator=(const StringPair&) = delete;
    static StringPair* createNewObject(const char* name, const char* value);   // null when memory runs out

    const char* getName() const;
    const char* getValue() const;
    StringBuffer* name = nullptr;    // owned
    StringBuffer* value = nullptr;   // owned
};
