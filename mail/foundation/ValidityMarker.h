#pragma once
// Validity markers: a constructor writes its class's marker, every fatal check
// compares it, and the destructor clears it, so a destroyed object or stray memory
// fails its next check. Classes give the test-only struct MarkerTestAccess friend
// access to their marker; the library never defines it.
#include "foundation/Psdk.h"

struct MarkerTestAccess;

template <typename Marker>
inline void checkMarker(const Marker& marker, Marker expected) {
    if (*static_cast<const volatile Marker*>(&marker) != expected) Psdk::corruptObjectFound();
}

// A volatile store: a plain one in a destructor is dead to the optimiser and may vanish.
template <typename Marker>
inline void clearMarker(Marker& marker) {
    *static_cast<volatile Marker*>(&marker) = 0;
}
