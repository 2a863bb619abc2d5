#pragma once
// Scoped owners: ObjectOwner deletes the library object it holds, ByteArrayOwner
// frees the byte array it holds (one from newCharArray/newUcharArray), when they
// go out of scope or are given something else to own.
#include "foundation/ArrayAlloc.h"
#include "foundation/TarnvikObject.h"

template <typename T, void (*Release)(T*)>
class ScopedOwner {
public:
    explicit ScopedOwner(T* owned = nullptr) : m_owned(owned) {}
    ~ScopedOwner() { own(nullptr); }
    ScopedOwner(const ScopedOwner&) = delete;
    ScopedOwner& operator=(const ScopedOwner&) = delete;

    void own(T* owned) {   // releases what it held before
        if (owned == m_owned) return;
        if (m_owned) Release(m_owned);
        m_owned = owned;
    }
    T* get() const { return m_owned; }
    T* release() {         // hands it back; the owner is left empty
        T* owned = m_owned;
        m_owned = nullptr;
        return owned;
    }

private:
    T* m_owned;
};

inline void deleteTarnvikObject(TarnvikObject* object) { delete object; }

using ObjectOwner = ScopedOwner<TarnvikObject, deleteTarnvikObject>;
using ByteArrayOwner = ScopedOwner<void, freeByteArray>;
