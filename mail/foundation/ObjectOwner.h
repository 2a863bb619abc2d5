#pragma once
// Scoped owners: ObjectOwner deletes the object it holds, ByteArrayOwner frees the
// byte array it holds (one from newCharArray/newUcharArray), when they go out of scope.
#include "foundation/TarnvikObject.h"

class ObjectOwner {
public:
    explicit ObjectOwner(TarnvikObject* object = nullptr) : m_object(object) {}
    ~ObjectOwner();
    ObjectOwner(const ObjectOwner&) = delete;
    ObjectOwner& operator=(const ObjectOwner&) = delete;

    void own(TarnvikObject* object);   // deletes what it held before
    TarnvikObject* get() const { return m_object; }
    TarnvikObject* release();          // hands the object back; the owner is left empty

private:
    TarnvikObject* m_object;
};

class ByteArrayOwner {
public:
    ByteArrayOwner() : m_array(nullptr) {}
    explicit ByteArrayOwner(void* array) : m_array(array) {}
    ~ByteArrayOwner();
    ByteArrayOwner(const ByteArrayOwner&) = delete;
    ByteArrayOwner& operator=(const ByteArrayOwner&) = delete;

    void own(void* array);             // frees what it held before
    void* get() const { return m_array; }
    void* release();                   // hands the array back; the owner is left empty

private:
    void* m_array;
};
