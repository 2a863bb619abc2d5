#pragma once
// Each CJK radical (U+2E80 to U+2FDF) with the unified ideograph a font draws it as, in the
// order of the radicals; generated from Unicode's data (tools/gen_cjk_radical_ideographs.py).
struct CjkRadicalIdeograph {
    char16_t radical;
    char32_t ideograph;
};

extern const CjkRadicalIdeograph kCjkRadicalIdeographs[328];
