#pragma once
// The process-wide code-page tables. Each table page has one slot per direction,
// empty until the first load of that direction and then holding its table for the
// life of the process: a from-Unicode HashConvert (keys are UTF-16LE units, values the
// page's bytes) and a to-Unicode table, a UnicodeLookup for single-byte pages or a
// HashConvert keyed by byte sequences for multi-byte ones. Loaders take no lock: two
// threads may both build a table; one compare-and-set publishes the winner and the
// loser destroys its copy. 936 and 52936 share one pair of slots.
#include <cstdint>

#include "text/HashConvert.h"

class DataBuffer;
class LogBase;

// To-Unicode table of a single-byte page: the unit of each byte, 0 for no mapping.
// asciiSame tells that the bytes 0x01-0x7F read as themselves (set when filled).
struct UnicodeLookup {
    uint16_t units[256] = {};
    bool asciiSame = false;
    virtual ~UnicodeLookup() = default;
};

enum class TablePageKind { None, SingleByte, MultiByte };
TablePageKind tablePageKind(int codePage);

void loadFromUnicodeTable(int codePage, LogBase& log);
void loadToUnicodeTable(int codePage, LogBase& log);

// The published tables; null while a slot is empty or for a page without tables.
const HashConvert* fromUnicodeTable(int codePage);
const UnicodeLookup* toUnicodeLookup(int codePage);
const HashConvert* toUnicodeHash(int codePage);

// Decodes one table text into the table in the from- or to-Unicode orientation and sets
// its ASCII flag. A text that yields no table, or a compressed one that does not unpack,
// leaves the table unchanged.
void loadTableText(const char* text, HashConvert& table, bool fromUnicode, LogBase& log);
// The two body decoders (the body follows the flag and kind bytes). Reading stops at
// the end of the body even inside a section.
void decodeDeltaList(const uint8_t* body, uint32_t size, HashConvert& table, bool fromUnicode);
void applyPatchList(const uint8_t* body, uint32_t size, HashConvert& table);
void fillUnicodeLookup(const HashConvert& source, UnicodeLookup& target);
