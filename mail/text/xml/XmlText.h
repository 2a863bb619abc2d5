#pragma once
// Text as it goes into and out of XML markup.
#include <cstdint>

class StringBuffer;

// Appends n bytes with "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" and the character
// references "&#N;" and "&#xH;" decoded in one pass, so nothing is decoded twice. A
// reference is decoded (to UTF-8) only when it names a Unicode scalar value other than
// 0; every other '&' stays as written. False when memory runs out.
bool appendXmlDecoded(StringBuffer& out, const char* text, uint32_t n);

// Element text with '<', '>' and '&' escaped.
bool appendXmlEscaped(StringBuffer& out, const char* text, uint32_t n);

// One CDATA section, or several in a row where the text holds "]]>", so that any text
// reads back unchanged.
bool appendCdataSections(StringBuffer& out, const char* text, uint32_t n);
