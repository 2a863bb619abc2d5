#pragma once
// The little scanner of date texts: the subset of sscanf that dates use ("%d", "%0Nd",
// literal characters, blanks matching any run of blanks), bounded and without undefined
// behaviour on huge numbers (values are capped at 999,999,999 in magnitude).
#include <cstddef>

namespace DateScan {

// Answers how many values were read before the text stopped matching the pattern.
int scan(const char* text, const char* pattern, int* values);

// Copies at most n bytes, always terminating within size.
void copyBounded(char* out, size_t size, const char* text, size_t n);

}  // namespace DateScan
