#pragma once
// The generated case tables (tools/gen_utf16_case_tables.py), sorted by code.

struct Utf16CasePair {
    char16_t code;
    char16_t mapped;
};

extern const Utf16CasePair kUtf16LowerPairs[];
extern const unsigned kUtf16LowerPairsCount;
extern const Utf16CasePair kUtf16UpperPairs[];
extern const unsigned kUtf16UpperPairsCount;
