#pragma once
// The header-driven decoder that builds AsnItem trees. Universal contents are converted
// by tag number; a universal constructed OCTET STRING becomes one primitive OCTET
// STRING of its pieces. A length beyond the input, or an item nested deeper than
// kMaxAsn1Depth levels, sets the abort flag shared by every level of one decode, and
// the items decoded so far are kept. With the log's verboseAsn1 option every header
// and item is traced.
#include <cstdint>

class AsnItem;
class ExtPtrArray;
class LogBase;

// The first item of the bytes, or null; consumed is what the decode took.
AsnItem* decodeAsn(const void* data, uint32_t length, uint32_t& consumed, LogBase& log);

// A new owning list of the items at this level (depth 1 at the top), or null for no
// input, a nested failure, or a header error with discardOnHeaderError set. firstOnly
// stops after the first constructed item. An end-of-contents pair ends the level.
ExtPtrArray* decodeAsnItems(const void* data, uint32_t length, bool discardOnHeaderError, int32_t depth,
                            bool firstOnly, bool& abort, uint32_t& consumed, LogBase& log);
