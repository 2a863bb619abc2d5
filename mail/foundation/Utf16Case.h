#pragma once
// Case mapping of single UTF-16 code units: the simple one-to-one mappings of the
// Unicode 5.0 letters (Lu, Ll) of the Basic Multilingual Plane. ASCII and Latin-1
// are mapped by range; U+00DF (sharp s) has no single-unit upper case and stays
// itself, and U+00FF upper-cases to U+0178. Units without a mapping come back unchanged.
char16_t utf16CharToLower(char16_t u);
char16_t utf16CharToUpper(char16_t u);
