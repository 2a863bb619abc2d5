/*
 * Builds, on demand, the process-wide conversion tables of a fixed set of code pages from embedded
 * table texts, and keeps each in an atomic slot for the life of the process. A page finds its slot
 * by binary search of the sorted single-byte list or by a scan of the multi-byte list. A loader
 * returns when its slot is filled; otherwise it builds a table and lets publish keep whichever
 * table reached the slot first. The accessors only read slots, so callers load a direction before
 * asking for its table.
 */
#include "text/CodePageTables.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

#include "foundation/ArrayAlloc.h"
#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/TarnvikBzip2.h"
#include "text/CodePageTableTexts.h"

namespace {

constexpr uint32_t kSingleByteFromUnicodeBuckets = 269;
constexpr uint32_t kSingleByteWorkingBuckets = 283;

struct MultiBytePage {
    int codePage;
    uint32_t toUnicodeBuckets;
    uint32_t fromUnicodeBuckets;
};

// Sized so that each bucket holds one to three records.
constexpr MultiBytePage kMultiBytePages[] = {
    {932, 4919, 7669},   {936, 7649, 7649},   {949, 7669, 7669},
    {950, 7649, 7649},   {1361, 7669, 7669},  {10001, 4919, 4919},
    {51932, 4919, 4919}, {51936, 7649, 7649}, {51949, 7669, 7669},
};

// Must stay in ascending order, because singleByteIndex finds pages with std::lower_bound; a
// page's position here is its slot index in g_fromUnicode and g_toUnicodeLookup.
constexpr int kSingleBytePages[] = {
    37,    437,   500,   708,   720,   737,   775,   850,   852,   855,   857,   858,
    860,   861,   862,   863,   864,   865,   866,   869,   870,   874,   875,   1026,
    1047,  1140,  1141,  1142,  1143,  1144,  1145,  1146,  1147,  1148,  1149,  1250,
    1251,  1252,  1253,  1254,  1255,  1256,  1257,  1258,  10000, 10004, 10005, 10006,
    10007, 10010, 10017, 10021, 10029, 10079, 10081, 10082, 20105, 20106, 20107, 20108,
    20127, 20261, 20269, 20273, 20277, 20278, 20280, 20284, 20285, 20290, 20297, 20420,
    20423, 20424, 20838, 20866, 20871, 20880, 20905, 20924, 21025, 21866, 28591, 28592,
    28593, 28594, 28595, 28596, 28597, 28598, 28599, 28600, 28601, 28603, 28605, 38598,
};
constexpr size_t kSingleByteCount = std::size(kSingleBytePages);
constexpr size_t kMultiByteCount = std::size(kMultiBytePages);

// Slots: single-byte pages first, then the multi-byte pages, in the order above.
std::atomic<HashConvert*> g_fromUnicode[kSingleByteCount + kMultiByteCount];
std::atomic<UnicodeLookup*> g_toUnicodeLookup[kSingleByteCount];
std::atomic<HashConvert*> g_toUnicodeHash[kMultiByteCount];

int singleByteIndex(int codePage) {
    const int* end = kSingleBytePages + kSingleByteCount;
    const int* it = std::lower_bound(kSingleBytePages, end, codePage);
    return it != end && *it == codePage ? int(it - kSingleBytePages) : -1;
}

// 52936 is read as 936 here, which is how the two pages share slots and tables.
int multiByteIndex(int codePage) {
    if (codePage == 52936) codePage = 936;
    for (size_t i = 0; i < kMultiByteCount; ++i)
        if (kMultiBytePages[i].codePage == codePage) return int(i);
    return -1;
}

// Multi-byte slots follow the 96 single-byte ones, so 936, at multi-byte index 1, uses slot 97.
int fromUnicodeIndex(int codePage) {
    const int single = singleByteIndex(codePage);
    if (single >= 0) return single;
    const int multi = multiByteIndex(codePage);
    return multi >= 0 ? int(kSingleByteCount) + multi : -1;
}

// Publishes table in an empty slot; a loser destroys its copy. Returns the slot's table.
template <typename T>
T* publish(std::atomic<T*>& slot, T* table) {
    // On failure compare_exchange_strong writes the slot's current table into expected. On
    // success, acq_rel makes the fully built table visible to readers that load the slot with
    // acquire.
    T* expected = nullptr;
    if (slot.compare_exchange_strong(expected, table, std::memory_order_acq_rel,
                                     std::memory_order_acquire))
        return table;
    // Another thread published first, so this copy is deleted and the caller must use the returned
    // table instead of the one it passed.
    delete table;
    return expected;
}

// Returns null only when allocation or bucket setup fails; a table text that does not decode still
// gives a table, only without that text's entries.
HashConvert* buildFromUnicode(int codePage, LogBase& log) {
    const int multi = multiByteIndex(codePage);
    HashConvert* table = newObject<HashConvert>();
    if (!table) return nullptr;
    const uint32_t buckets =
        multi >= 0 ? kMultiBytePages[multi].fromUnicodeBuckets : kSingleByteFromUnicodeBuckets;
    if (!table->setBucketCount(buckets)) {
        delete table;
        return nullptr;
    }
    loadTableText(codePageTableText(codePage), *table, true, log);
    if (codePage == 10001) loadTableText(macJapanesePatchText(), *table, true, log);
    table->buildLatin1Bytes();
    return table;
}

HashConvert* loadFromUnicodeSlot(int codePage, LogBase& log) {
    const int index = fromUnicodeIndex(codePage);
    if (index < 0) return nullptr;
    if (HashConvert* table = g_fromUnicode[index].load(std::memory_order_acquire)) return table;
    HashConvert* table = buildFromUnicode(codePage, log);
    return table ? publish(g_fromUnicode[index], table) : nullptr;
}

// The temporary HashConvert, keyed by single bytes, is flattened into the 256-entry lookup; only
// the lookup is published, and a failure publishes nothing, so a later call tries again.
void loadSingleByteToUnicode(int index, int codePage, LogBase& log) {
    if (g_toUnicodeLookup[index].load(std::memory_order_acquire)) return;
    UnicodeLookup* lookup = newObject<UnicodeLookup>();
    if (!lookup) return;
    HashConvert working;
    if (!working.setBucketCount(kSingleByteWorkingBuckets)) {
        delete lookup;
        return;
    }
    loadTableText(codePageTableText(codePage), working, false, log);
    fillUnicodeLookup(working, *lookup);
    publish(g_toUnicodeLookup[index], lookup);
}

void loadMultiByteToUnicode(int index, int codePage, LogBase& log) {
    if (g_toUnicodeHash[index].load(std::memory_order_acquire)) return;
    HashConvert* table = newObject<HashConvert>();
    if (!table) return;
    if (!table->setBucketCount(kMultiBytePages[index].toUnicodeBuckets)) {
        delete table;
        return;
    }
    if (codePage == 10001) {
        // Mac Japanese decodes by its patched from-Unicode table, read backwards.
        const HashConvert* fromUnicode = loadFromUnicodeSlot(codePage, log);
        if (!fromUnicode) {
            delete table;
            return;
        }
        fromUnicode->copyReversedInto(*table);
    } else {
        loadTableText(codePageTableText(codePage), *table, false, log);
    }
    publish(g_toUnicodeHash[index], table);
}

uint16_t readLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

TablePageKind tablePageKind(int codePage) {
    if (singleByteIndex(codePage) >= 0) return TablePageKind::SingleByte;
    if (multiByteIndex(codePage) >= 0) return TablePageKind::MultiByte;
    return TablePageKind::None;
}

void loadFromUnicodeTable(int codePage, LogBase& log) { loadFromUnicodeSlot(codePage, log); }

void loadToUnicodeTable(int codePage, LogBase& log) {
    const int single = singleByteIndex(codePage);
    if (single >= 0) return loadSingleByteToUnicode(single, codePage, log);
    const int multi = multiByteIndex(codePage);
    if (multi >= 0) loadMultiByteToUnicode(multi, codePage, log);
}

const HashConvert* fromUnicodeTable(int codePage) {
    const int index = fromUnicodeIndex(codePage);
    return index < 0 ? nullptr : g_fromUnicode[index].load(std::memory_order_acquire);
}

const UnicodeLookup* toUnicodeLookup(int codePage) {
    const int index = singleByteIndex(codePage);
    return index < 0 ? nullptr : g_toUnicodeLookup[index].load(std::memory_order_acquire);
}

const HashConvert* toUnicodeHash(int codePage) {
    const int index = multiByteIndex(codePage);
    return index < 0 ? nullptr : g_toUnicodeHash[index].load(std::memory_order_acquire);
}

// The text's first character is a flag and the rest is base64. With 'x' the decoded bytes are the
// table data; with any other flag they are bzip2 data with a header. In that data, byte 0 equal to
// 'a' sets the ASCII flag, and byte 1 equal to 'd' selects a patch list, any other value a delta
// list.
void loadTableText(const char* text, HashConvert& table, bool fromUnicode, LogBase& log) {
    if (!text || !*text) return;
    uint32_t length = 0;
    unsigned char* block = ContentCoding::decodeBase64ToBytes(text + 1, uint32_t(std::strlen(text + 1)), length);
    DataBuffer payload;
    if (block) payload.takeDataBytes(block, length);
    if (payload.getSize() == 0) return;
    DataBuffer unpacked;
    DataBuffer* decoded = &payload;
    if (text[0] != 'x') {
        TarnvikBzip2 bzip2;
        if (!bzip2.decompressWithHeader(payload, unpacked, log)) return;
        decoded = &unpacked;
    }
    if (decoded->getSize() < 2) return;
    const uint8_t* bytes = decoded->getData();
    table.setAsciiFlag(bytes[0] == 'a');
    if (bytes[1] == 'd') {
        // Patch lists apply only to from-Unicode tables; a to-Unicode load only sets the ASCII
        // flag here.
        if (fromUnicode) applyPatchList(bytes + 2, decoded->getSize() - 2, table);
    } else {
        decodeDeltaList(bytes + 2, decoded->getSize() - 2, table, fromUnicode);
    }
}

// Every value is a running sum that wraps. The single-byte section has 3-byte records (a byte
// delta, then a little-endian unit delta) and ends at a zero byte delta: the records 41 41 00 and
// 01 01 00 map 0x41 to U+0041 and 0x42 to U+0042. The double-byte section has 4-byte records (a
// sequence delta, then a unit delta) and ends at a zero sequence delta.
void decodeDeltaList(const uint8_t* body, uint32_t size, HashConvert& table, bool fromUnicode) {
    const uint8_t* p = body;
    const uint8_t* end = body + size;
    uint8_t byte = 0;
    uint16_t unit = 0;
    while (p + 3 <= end && p[0] != 0) {
        byte = uint8_t(byte + p[0]);
        unit = uint16_t(unit + readLe16(p + 1));
        const uint8_t unitLe[2] = {uint8_t(unit), uint8_t(unit >> 8)};
        if (fromUnicode)
            table.insert(unitLe, 2, &byte, 1);
        else
            table.insert(&byte, 1, unitLe, 2);
        p += 3;
    }
    if (p >= end || p[0] != 0) return;   // cut off inside the single-byte section
    ++p;
    uint16_t sequence = 0;
    // The unit sum restarts at 0, so the first double-byte record's delta is an absolute unit.
    unit = 0;
    while (p + 4 <= end && readLe16(p) != 0) {
        sequence = uint16_t(sequence + readLe16(p));
        unit = uint16_t(unit + readLe16(p + 2));
        const uint8_t unitLe[2] = {uint8_t(unit), uint8_t(unit >> 8)};
        // The sequence goes high byte first: 0x8140 becomes the bytes 0x81 0x40.
        const uint8_t bytes[2] = {uint8_t(sequence >> 8), uint8_t(sequence)};
        if (fromUnicode)
            table.insert(unitLe, 2, bytes, 2);
        else
            table.insert(bytes, 2, unitLe, 2);
        p += 4;
    }
}

// Three sections of absolute values. First, 2-byte unit keys to remove, ended by 00 00. Next,
// records of one page byte and a unit key, ended by a zero byte. Last, records of two page bytes
// and a unit key, ended by 00 00. Each insert first removes its key, so the new value replaces any
// old one.
void applyPatchList(const uint8_t* body, uint32_t size, HashConvert& table) {
    const uint8_t* p = body;
    const uint8_t* end = body + size;
    while (p + 2 <= end && (p[0] | p[1]) != 0) {
        table.remove(p, 2);
        p += 2;
    }
    if (p + 2 > end) return;
    p += 2;
    while (p + 3 <= end && p[0] != 0) {
        table.remove(p + 1, 2);
        table.insert(p + 1, 2, p, 1);
        p += 3;
    }
    if (p >= end) return;
    ++p;
    while (p + 4 <= end && (p[0] | p[1]) != 0) {
        table.remove(p + 2, 2);
        table.insert(p + 2, 2, p, 2);
        p += 4;
    }
}

// Byte 0 is never written and keeps the target's value. With the ASCII flag, 0x01-0x7F map to
// themselves without lookups; every other byte keeps its looked-up value only when that value is
// exactly one 2-byte unit, and gets 0 otherwise.
void fillUnicodeLookup(const HashConvert& source, UnicodeLookup& target) {
    for (int b = 1; b < 256; ++b) {
        if (source.getAsciiFlag() && b < 0x80) {
            target.units[b] = uint16_t(b);
            continue;
        }
        const uint8_t key = uint8_t(b);
        uint8_t value[255];
        uint32_t length = 0;
        source.lookup(&key, 1, value, length);
        target.units[b] = length == 2 ? readLe16(value) : 0;
    }
    // Computed from the filled array, so a table without the ASCII flag that maps 0x01-0x7F to
    // themselves also sets asciiSame.
    target.asciiSame = true;
    for (int b = 1; b < 0x80; ++b)
        if (target.units[b] != b) target.asciiSame = false;
}
