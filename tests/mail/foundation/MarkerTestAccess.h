#pragma once
// Test-only access to the validity markers of library objects (classes name this
// struct a friend). Corrupting a live object's marker must end the process at its
// next fatal check.
#include <type_traits>

#include "foundation/ValidityMarker.h"

struct MarkerTestAccess {
    template <typename T>
    static void corruptMarker(T& object) {
        using Marker = std::remove_reference_t<decltype(object.m_marker)>;
        object.m_marker = static_cast<Marker>(~object.m_marker);
    }
    // The second marker of an implementation object, kept by its interface part.
    template <typename T>
    static void corruptInterfaceMarker(T& object) {
        object.m_interfaceMarker = ~object.m_interfaceMarker;
    }
};
