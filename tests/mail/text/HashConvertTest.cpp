/*
 * Tests HashConvert, a table from byte keys to byte values kept in buckets, through insertion,
 * lookup, removal and copying into a table with keys and values swapped. The two helpers turn C
 * strings into the pointer-and-length calls. Buckets are set before any insert, since a table
 * without buckets refuses every record.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text/HashConvert.h"

namespace {

// Lookup copies the value into the caller's buffer and sets length; the last test shows it sets
// length to 0 for a missing key even when length starts at 7. The buffer must hold the longest
// value, so the tests pass 255 bytes.
uint32_t valueOf(const HashConvert& table, const char* key, uint8_t* value) {
    uint32_t length = 0;
    table.lookup(reinterpret_cast<const uint8_t*>(key), int(strlen(key)), value, length);
    return length;
}

// ASSERT_TRUE in a void helper returns only from the helper, so a failed insert is reported but
// the calling test goes on.
void insert(HashConvert& table, const char* key, const char* value) {
    ASSERT_TRUE(table.insert(reinterpret_cast<const uint8_t*>(key), int(strlen(key)),
                             reinterpret_cast<const uint8_t*>(value), int(strlen(value))));
}

// With one bucket all four records share a chain, so lookup must compare whole keys: "ab" is a
// prefix of "abcd". Of the two "ab" records the first inserted, "1", answers, and one remove call
// drops both.
TEST(HashConvert, FirstInsertionAnswersAndRemoveTakesEveryRecordOfTheKey) {
    HashConvert table;
    ASSERT_TRUE(table.setBucketCount(1));   // every record in one bucket
    insert(table, "ab", "1");
    insert(table, "ab", "22");
    insert(table, "abcd", "x");   // same first bytes, other key
    insert(table, "d", "y");
    uint8_t value[255];
    ASSERT_EQ(valueOf(table, "ab", value), 1u);
    EXPECT_EQ(value[0], '1');
    // A second lookup gives the same answer, so lookup leaves the record in place.
    ASSERT_EQ(valueOf(table, "ab", value), 1u);
    table.remove(reinterpret_cast<const uint8_t*>("ab"), 2);
    EXPECT_EQ(valueOf(table, "ab", value), 0u);
    EXPECT_EQ(valueOf(table, "abcd", value), 1u);
    EXPECT_EQ(valueOf(table, "d", value), 1u);
    table.remove(reinterpret_cast<const uint8_t*>("abcd"), 4);
    table.remove(reinterpret_cast<const uint8_t*>("d"), 1);
    table.remove(reinterpret_cast<const uint8_t*>("d"), 1);   // an empty bucket
    EXPECT_EQ(valueOf(table, "d", value), 0u);
}

// The reversed table has its own bucket count, 7 against 5, so every record is hashed again as it
// is copied.
TEST(HashConvert, ReversedCopyKeepsOrderAndFlag) {
    HashConvert table;
    table.setBucketCount(5);
    table.setAsciiFlag(true);
    insert(table, "k1", "v");
    insert(table, "k2", "v");   // both map to "v": the first one in walking order answers
    insert(table, "k3", "w");
    HashConvert reversed;
    reversed.setBucketCount(7);
    table.copyReversedInto(reversed);
    EXPECT_TRUE(reversed.getAsciiFlag());
    uint8_t value[255];
    ASSERT_EQ(valueOf(reversed, "w", value), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(value), 2), "k3");
    ASSERT_EQ(valueOf(reversed, "v", value), 2u);
    // "k1" hashes to bucket 0x316B % 5 = 1, "k2" to 0x326B % 5 = 2: k1 is walked first.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(value), 2), "k1");
}

// A default table has no buckets: insert returns false, and lookup and remove must cope with the
// empty table.
TEST(HashConvert, WithoutBucketsNothingIsStored) {
    HashConvert table;
    uint8_t value[4];
    const uint8_t key = 1;
    EXPECT_FALSE(table.insert(&key, 1, &key, 1));
    uint32_t length = 7;
    table.lookup(&key, 1, value, length);
    EXPECT_EQ(length, 0u);
    table.remove(&key, 1);
}

}  // namespace
