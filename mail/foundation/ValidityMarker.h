#pragma once
// Validity markers: a constructor writes its class's marker, every fatal check
// compares it, and the destructor clears it, so a destroyed object or stray memory
// fails its next check. A class names its marker m_marker and makes the test-only
// struct MarkerTestAccess (tests/mail/foundation/MarkerTestAccess.h) a friend, so
// death tests can corrupt a live object; the library itself never defines it.
#include <type_traits>

#include "foundation/Psdk.h"

struct MarkerTestAccess;

template <typename Marker>
inline void checkMarker(const Marker& marker, std::type_identity_t<Marker> expected) {
    if (*static_cast<const volatile Marker*>(&marker) != expected) Psdk::corruptObjectFound();
}

// A volatile store: a plain one in a destructor is dead to the optimiser and may vanish.
template <typename Marker>
inline void clearMarker(Marker& marker) {
    *static_cast<volatile Marker*>(&marker) = 0;
}
