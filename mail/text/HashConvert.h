#pragma once
// Hash table from byte keys (1-255 bytes) to byte values (0-255 bytes), the in-memory
// form of a code-page table. A key hashes to its bucket by its first four bytes read
// little-endian (missing bytes 0) modulo the bucket count. Each bucket is one exact-size
// block of records; inserting never replaces, so the first record of a key answers.
// The ASCII flag tells the users of a table that 0x00-0x7F and U+0000-U+007F stand for
// themselves and are not stored.
#include <cstdint>

class HashConvert {
public:
    HashConvert() = default;
    virtual ~HashConvert();
    HashConvert(const HashConvert&) = delete;
    HashConvert& operator=(const HashConvert&) = delete;

    // Empties the table, then makes that many empty buckets; false when memory runs out
    // (the table is then left empty with no buckets).
    bool setBucketCount(uint32_t count);
    void clear();
    uint32_t getBucketCount() const { return m_bucketCount; }

    // Appends the record to its bucket; false when there are no buckets, a length is out
    // of range or memory runs out (the bucket is then unchanged).
    bool insert(const uint8_t* key, int keyLength, const uint8_t* value, int valueLength);
    // Copies the first matching record's value into the caller's buffer (room for the
    // longest value) and sets valueLength; valueLength 0 on a miss.
    void lookup(const uint8_t* key, int keyLength, uint8_t* value, uint32_t& valueLength) const;
    // Removes every record of the key; a bucket left empty is freed.
    void remove(const uint8_t* key, int keyLength);
    // Inserts every record into target with key and value exchanged, buckets in index
    // order and records in stored order, and gives target this table's ASCII flag.
    void copyReversedInto(HashConvert& target) const;

    // A from-Unicode table's single bytes for U+0080-U+00FF, taken from the records as
    // they stand (the answer of lookup); 0 where a unit has none. Built by a loader once
    // the table is complete, so the busiest lookups of Western text need no hashing.
    void buildLatin1Bytes();
    uint8_t latin1Byte(uint32_t unit) const { return m_latin1[unit - 0x80]; }   // unit 0x80-0xFF

    void setAsciiFlag(bool flag) { m_asciiFlag = flag; }
    bool getAsciiFlag() const { return m_asciiFlag; }

    // Two-byte lookups of the conversion routes: the value of a UTF-16 unit (low byte
    // first in the key) or of a byte pair (lead byte first); valueLength 0 on a miss.
    void lookup2(uint8_t k0, uint8_t k1, uint8_t* value, uint32_t& valueLength) const {
        const uint8_t key[2] = {k0, k1};
        lookup(key, 2, value, valueLength);
    }

private:
    uint32_t bucketOf(const uint8_t* key, int keyLength) const;
    static uint32_t usedSize(const uint8_t* block);

    bool m_asciiFlag = false;
    uint8_t m_latin1[128] = {};
    uint32_t m_bucketCount = 0;
    uint8_t** m_buckets = nullptr;
};
