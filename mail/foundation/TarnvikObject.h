#pragma once
// Roots of the library's objects. Every object takes a process-wide serial number
// at construction: the first object of a process gets 100, each later one the next
// number, whatever its class. The counter is atomic, so objects made on several
// threads never share a serial. A copy is a new object with a serial of its own.
#include <cstdint>

class TarnvikObject {
public:
    TarnvikObject();
    TarnvikObject(const TarnvikObject&);
    TarnvikObject& operator=(const TarnvikObject&) { return *this; }  // keeps its own serial
    virtual ~TarnvikObject() = default;

    uint64_t getObjectSerial() const { return m_serial; }

protected:
    // An object whose members are library objects too takes the serials of all of them
    // in one atomic step: this object the first, and the next `members` objects made on
    // this thread (its members, as they are constructed) the ones after it, so serials
    // come out as they would one by one.
    struct WithMembers { uint32_t members; };
    explicit TarnvikObject(WithMembers reserve);

private:
    uint64_t m_serial;
};

// Base of value-like classes owned by exactly one holder (strings, buffers, map values).
class NonRefCountedObj : public TarnvikObject {
public:
    NonRefCountedObj() = default;
    NonRefCountedObj(const NonRefCountedObj&) = default;
    NonRefCountedObj& operator=(const NonRefCountedObj&) = default;
    ~NonRefCountedObj() override = default;
};
