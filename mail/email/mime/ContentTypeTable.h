#pragma once
// Content types paired with file-name extensions (lower case, no dot), as one flat
// list: content type, extension, content type, extension ... and an empty text at
// position 394 that ends it. Scanners step through until they meet the empty text.
#include <cstdint>

const char* contentTypeTableEntry(uint32_t n);   // the empty text from 394 on
