#pragma once
// 64-bit integers split into 32-bit halves, clamped, and written as text.
#include <cstdint>

class StringBuffer;

int64_t int64FromParts(uint32_t low, uint32_t high);
void int64ToParts(int64_t value, uint32_t& low, uint32_t& high);
bool int64IsAbove32Bits(uint32_t low, uint32_t high);   // the high half is not 0 (negatives too)
uint32_t int64ClampTo32(uint32_t low, uint32_t high);   // 0xFFFFFFFF when above 32 bits

// Digits in base 2-36, lower-case letters above 9, '-' before a negative value in base
// 10 (other bases write the two's complement). out holds at least 66 bytes; answers the
// length, 0 for a base outside 2-36 (out then empty).
uint32_t int64ToString(int64_t value, char* out, int base);
bool int64AppendDecimal(int64_t value, StringBuffer& out);
