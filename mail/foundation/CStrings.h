#pragma once
// Null-safe C-string helpers. No argument is ever dereferenced when null. The
// case-insensitive ones fold only a-z onto A-Z: bytes 0x80 and above compare exactly.
#include <cstdint>

uint32_t strLenSafe(const char* s);                              // 0 for null
const char* strChrSafe(const char* s, char ch);                  // null for a null string
const char* strChrEither(const char* s, char ch1, char ch2);     // first ch1, else first ch2
const char* strStrSafe(const char* haystack, const char* needle);  // null read as empty
int strCmpSafe(const char* a, const char* b);                    // -1, 0 or 1; unsigned bytes, null read as empty

char asciiToUpper(char c);
bool strEqualsNoCase(const char* a, const char* b);              // false when either is null
// At most n bytes: true when all n are equal or both end together before n;
// false when only one ends, on a difference, or when either is null.
bool strNEqualsNoCase(const char* a, const char* b, uint32_t n);
// Null when absent, when either is null, or when needle is empty.
const char* strStrNoCase(const char* haystack, const char* needle);

// First occurrence of str (without its terminator) within the len bytes at p, never
// reading past them; p itself for an empty str; null when absent, for null arguments or len 0.
const char* memFindStr(const void* p, uint32_t len, const char* str);
