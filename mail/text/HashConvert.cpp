/*
 * Stores a code-page table as a hash of byte-string records and answers its lookups. Each bucket
 * is one heap block of length-prefixed records closed by a zero byte, and every change replaces
 * the whole block with a newly allocated one of the right size. setBucketCount must run before
 * insert, lookup or remove do anything. copyReversedInto builds the opposite direction of a table
 * from the records as they stand, and buildLatin1Bytes caches single-byte answers once loading is
 * finished.
 */
#include "text/HashConvert.h"

#include <cstring>

#include "foundation/ArrayAlloc.h"

HashConvert::~HashConvert() { clear(); }

void HashConvert::clear() {
    // Each bucket block is freed before the array itself, so clear also serves as the reset at the
    // start of setBucketCount.
    for (uint32_t i = 0; i < m_bucketCount; ++i) freeByteArray(m_buckets[i]);
    delete[] m_buckets;
    m_buckets = nullptr;
    m_bucketCount = 0;
}

bool HashConvert::setBucketCount(uint32_t count) {
    clear();
    // A count of 0 leaves a valid empty table on which insert fails and lookup misses.
    if (count == 0) return true;
    if (AllocSeam::allocationFails()) return false;
    m_buckets = new (std::nothrow) uint8_t*[count]();
    if (!m_buckets) return false;
    m_bucketCount = count;
    return true;
}

uint32_t HashConvert::bucketOf(const uint8_t* key, int keyLength) const {
    uint32_t h = 0;
    // Example: key {0x41, 0x00} in 7 buckets gives h = 0x0041 = 65 and bucket 65 % 7 = 2; a
    // five-byte key hashes on its first four bytes only.
    for (int i = 0; i < keyLength && i < 4; ++i) h |= uint32_t(key[i]) << (8 * i);
    return h % m_bucketCount;
}

// Records: key length, key, value length, value; a 0 key length ends the block.
uint32_t HashConvert::usedSize(const uint8_t* block) {
    // Skips pairs of length-prefixed fields until the terminator. Example: block {2, a, b, 1, x,
    // 0} steps p to 3 and then 5, and returns 5 + 1 = 6, counting the zero.
    const uint8_t* p = block;
    while (*p) {
        p += 1 + *p;
        p += 1 + *p;
    }
    return uint32_t(p - block) + 1;
}

bool HashConvert::insert(const uint8_t* key, int keyLength, const uint8_t* value, int valueLength) {
    if (m_bucketCount == 0 || keyLength < 1 || keyLength > 255 || valueLength < 0 || valueLength > 255)
        return false;
    uint8_t*& bucket = m_buckets[bucketOf(key, keyLength)];
    // An absent bucket counts as the bare terminator, so the copy below moves 0 bytes and the
    // record starts at offset 0.
    const uint32_t oldSize = bucket ? usedSize(bucket) : 1;
    const uint32_t recordSize = uint32_t(keyLength + valueLength + 2);
    uint8_t* block = newUcharArray(oldSize + recordSize);
    if (!block) return false;
    // The old terminator is left out of the copy because the new record is written over its place.
    if (bucket) std::memcpy(block, bucket, oldSize - 1);
    uint8_t* p = block + oldSize - 1;
    *p++ = uint8_t(keyLength);
    std::memcpy(p, key, size_t(keyLength));
    p += keyLength;
    *p++ = uint8_t(valueLength);
    if (valueLength) std::memcpy(p, value, size_t(valueLength));
    // Re-closes the block; a key of 2 bytes with a value of 1 makes a 5-byte record, and a 6-byte
    // block when the bucket was empty.
    p[valueLength] = 0;
    freeByteArray(bucket);
    bucket = block;
    return true;
}

void HashConvert::lookup(const uint8_t* key, int keyLength, uint8_t* value, uint32_t& valueLength) const {
    valueLength = 0;
    if (m_bucketCount == 0 || keyLength < 1) return;
    const uint8_t* p = m_buckets[bucketOf(key, keyLength)];
    if (!p) return;
    while (*p) {
        const uint8_t* recordKey = p + 1;
        const uint8_t* recordValue = recordKey + *p;
        if (*p == keyLength && std::memcmp(recordKey, key, size_t(keyLength)) == 0) {
            std::memcpy(value, recordValue + 1, *recordValue);
            valueLength = *recordValue;
            return;
        }
        p = recordValue + 1 + *recordValue;
    }
}

void HashConvert::remove(const uint8_t* key, int keyLength) {
    if (m_bucketCount == 0 || keyLength < 1) return;
    uint8_t*& bucket = m_buckets[bucketOf(key, keyLength)];
    if (!bucket) return;
    // Compact in place, then move into a block of the exact new size.
    uint8_t* write = bucket;
    const uint8_t* read = bucket;
    // write never passes read, so memmove can shift the records that are kept down over the
    // removed ones.
    while (*read) {
        const uint8_t* recordValue = read + 1 + *read;
        const uint32_t recordSize = uint32_t(recordValue + 1 + *recordValue - read);
        const bool match = *read == keyLength && std::memcmp(read + 1, key, size_t(keyLength)) == 0;
        if (!match) {
            std::memmove(write, read, recordSize);
            write += recordSize;
        }
        read += recordSize;
    }
    *write = 0;
    const uint32_t newSize = uint32_t(write - bucket) + 1;
    // Only the terminator is left, so the bucket goes back to null, which lookup treats as a miss.
    if (newSize == 1) {
        freeByteArray(bucket);
        bucket = nullptr;
        return;
    }
    uint8_t* exact = newUcharArray(newSize);
    if (!exact) return;   // the compacted block stays; it is merely larger than needed
    std::memcpy(exact, bucket, newSize);
    freeByteArray(bucket);
    bucket = exact;
}

void HashConvert::copyReversedInto(HashConvert& target) const {
    target.setAsciiFlag(m_asciiFlag);
    for (uint32_t i = 0; i < m_bucketCount; ++i) {
        const uint8_t* p = m_buckets[i];
        if (!p) continue;
        while (*p) {
            const uint8_t* recordValue = p + 1 + *p;
            // Records with an empty value are skipped because a key must be at least one byte
            // long.
            if (*recordValue) target.insert(recordValue + 1, *recordValue, p + 1, *p);
            p = recordValue + 1 + *recordValue;
        }
    }
}

void HashConvert::buildLatin1Bytes() {
    for (uint32_t unit = 0x80; unit <= 0xFF; ++unit) {
        uint8_t value[255];
        uint32_t length = 0;
        // The key puts the low byte first, so unit 0xE9 is looked up as {0xE9, 0x00}; a 0 entry
        // makes encodeUnit fall back to the hash lookup.
        lookup2(uint8_t(unit), 0, value, length);
        m_latin1[unit - 0x80] = length == 1 ? value[0] : 0;
    }
}
