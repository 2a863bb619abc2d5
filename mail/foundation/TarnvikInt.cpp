/*
 * Allocates a boxed 32-bit value through newObject.
 */
#include "foundation/TarnvikInt.h"

#include "foundation/ArrayAlloc.h"

TarnvikInt* TarnvikInt::createNewObject(int32_t value) { return newObject<TarnvikInt>(value); }
