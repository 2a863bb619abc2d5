#pragma once
// A random identifier in the 8-4-4-4-12 form of lower-case hexadecimal digits. It comes
// from 128 random bits as they are: no version or variant bits are set.
class StringBuffer;

// Appends 36 characters. False (nothing appended) when each of three draws held a zero
// 32-bit word (the generator's failure value), or memory ran out.
bool generateRandomUuid(StringBuffer& out);
