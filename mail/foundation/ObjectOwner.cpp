/*
 * Each destructor owns null, which frees whatever is held. own skips the same pointer, so a held
 * object is never freed while it is kept.
 */
#include "foundation/ObjectOwner.h"

#include "foundation/ArrayAlloc.h"

ObjectOwner::~ObjectOwner() { own(nullptr); }

void ObjectOwner::own(TarnvikObject* object) {
    if (object == m_object) return;
    delete m_object;
    m_object = object;
}

TarnvikObject* ObjectOwner::release() {
    TarnvikObject* object = m_object;
    // Cleared before returning, so the destructor no longer frees what the caller now holds.
    m_object = nullptr;
    return object;
}

ByteArrayOwner::~ByteArrayOwner() { own(nullptr); }

void ByteArrayOwner::own(void* array) {
    if (array == m_array) return;
    freeByteArray(m_array);
    m_array = array;
}

void* ByteArrayOwner::release() {
    void* array = m_array;
    m_array = nullptr;
    return array;
}
