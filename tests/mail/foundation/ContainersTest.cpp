/*
 * Exercises the foundation containers. It covers HashMap's bucket sizing, replacement, lookups and
 * value ownership, a list that yields its newest item first, and a pointer queue in push order. It
 * also covers AttributeSet's ordering, escaping, removal and name folding. Tracked counts its own
 * destructions so tests can see which values a map deleted. AllocSeam makes one allocation fail,
 * to show that an insert that fails leaves its value with the caller.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/AllocSeam.h"
#include "foundation/AttributeSet.h"
#include "foundation/HashMap.h"
#include "foundation/NamedObject.h"
#include "foundation/StringBuffer.h"
#include "foundation/TarnvikInt.h"
#include "foundation/TvList.h"
#include "foundation/TvQueue.h"

namespace {

// Counts its own destructions, so a test can see which values the map deleted.
class Tracked : public NonRefCountedObj {
public:
    // Holds a reference, so the counter must outlive every Tracked made with it.
    explicit Tracked(int& deleted) : m_deleted(deleted) {}
    ~Tracked() override { ++m_deleted; }

private:
    int& m_deleted;
};

// The default is 400 buckets, and zero falls back to 100. Any other count is kept as asked, as 499
// shows.
TEST(HashMap, BucketCounts) {
    EXPECT_EQ(HashMap().getBucketCount(), 400);
    EXPECT_EQ(HashMap(0).getBucketCount(), 100);
    EXPECT_EQ(HashMap(499).getBucketCount(), 499);
}

TEST(HashMap, InsertReplaceAndLookUp) {
    int deleted = 0;
    {
        HashMap map(7);   // few buckets: several keys share one
        auto* first = new Tracked(deleted);
        EXPECT_TRUE(map.hashInsert("key", first));
        EXPECT_TRUE(map.hashInsert("key", first));   // the same object stays
        EXPECT_EQ(deleted, 0);
        auto* second = new Tracked(deleted);
        // A different object under the same key deletes the old one at once, which takes deleted
        // to 1.
        EXPECT_TRUE(map.hashInsert("key", second));
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(map.hashLookup("key"), second);
        for (int i = 0; i < 50; ++i) EXPECT_TRUE(map.hashInsertString(("k" + std::to_string(i)).c_str(), "v"));
        EXPECT_TRUE(map.hashInsertString("Key", "upper"));   // keys match case-sensitively
        StringBuffer value("stale");
        EXPECT_TRUE(map.hashLookupString("Key", value));
        EXPECT_STREQ(value.getString(), "upper");
        EXPECT_FALSE(map.hashLookupString("absent", value));
        // A failed lookup empties the buffer instead of leaving the earlier "upper" in it.
        EXPECT_EQ(value.getSize(), 0u);
        EXPECT_FALSE(map.hashLookupString(nullptr, value));
        EXPECT_TRUE(map.hashContains("k49"));
        // k0 through k49 were inserted, so k50 is the first absent key.
        EXPECT_FALSE(map.hashContains("k50"));
        EXPECT_FALSE(map.hashInsert(nullptr, nullptr));
        int32_t bucket = -1;
        NamedObject* entry = map.findNamedObject(StringBuffer("k7"), bucket);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->getName(), "k7");
        // findNamedObject reports the bucket it searched. That must match bucketOf for "k7" given
        // 2, the key's length, and 7, this map's bucket count.
        EXPECT_EQ(uint32_t(bucket), HashMap::bucketOf("k7", 2, 7));
    }
    EXPECT_EQ(deleted, 2);   // the map deletes its values
}

TEST(HashMap, RunningOutOfMemoryLeavesTheValueWithTheCaller) {
    HashMap map;
    int deleted = 0;
    Tracked value(deleted);
    {
        AllocSeam::ScopedFailure noMemory(1);
        // The first allocation after the failure is armed fails, so the insert returns false. The
        // stack value is never handed to the map, and the map never deletes it.
        EXPECT_FALSE(map.hashInsert("key", &value));
    }
    EXPECT_FALSE(map.hashContains("key"));
    EXPECT_EQ(deleted, 0);
}

TEST(TV_List, NewestFirst) {
    TV_List list;
    list.addNamedObject(new NamedObject("old", nullptr));
    // A null item is ignored, which leaves the count at 2.
    list.addNamedObject(nullptr);
    list.addNamedObject(new NamedObject("new", TarnvikInt::createNewObject(1)));
    ASSERT_EQ(list.getCount(), 2);
    EXPECT_STREQ(list.getFirstItem()->getObject()->getName(), "new");
    EXPECT_STREQ(list.getFirstItem()->getNext()->getObject()->getName(), "old");
    // Items link both ways: the second item's previous is the first.
    EXPECT_EQ(list.getFirstItem()->getNext()->getPrevious(), list.getFirstItem());
    list.removeAll();
    EXPECT_EQ(list.getFirstItem(), nullptr);
}

TEST(TvQueue, PopsInPushOrder) {
    _tvQueue queue;
    int a = 1, b = 2, c = 3;
    EXPECT_EQ(queue.pop(), nullptr);
    queue.push(&a);
    queue.push(&b);
    EXPECT_EQ(queue.pop(), &a);
    queue.push(&c);
    EXPECT_EQ(queue.pop(), &b);
    EXPECT_EQ(queue.pop(), &c);
    EXPECT_FALSE(queue.hasObjects());
    queue.push(&a);   // left queued: the queue frees its nodes, never the objects
}

// Each attribute comes out as a space, its name, = and its value in double quotes.
std::string xmlOf(const AttributeSet& set) {
    StringBuffer out;
    set.appendAttributesXml(out);
    return out.getString();
}

void add(AttributeSet& set, const char* name, const char* value) {
    set.addAttribute(name, uint32_t(strlen(name)), value, value ? uint32_t(strlen(value)) : 0);
}

TEST(AttributeSet, KeepsOrderAndEscapesValues) {
    AttributeSet set;
    EXPECT_EQ(set.getNumAttributes(), 0);
    add(set, "id", "7");
    add(set, "title", "say \"hi\" & <bye> 'now'");
    add(set, "empty", nullptr);
    add(set, "", "ignored");
    add(set, "id", "8");
    // The empty name is dropped, and the repeated "id" is kept as a second entry, which leaves
    // four.
    EXPECT_EQ(set.getNumAttributes(), 4);
    // All five XML special characters are escaped, and a null value writes as empty quotes.
    EXPECT_EQ(xmlOf(set), " id=\"7\" title=\"say &quot;hi&quot; &amp; &lt;bye&gt; &apos;now&apos;\" empty=\"\" id=\"8\"");
    StringBuffer value;
    // With two "id" entries, getAttrValue returns the first.
    EXPECT_TRUE(set.getAttrValue("id", value));
    EXPECT_STREQ(value.getString(), "7");
    EXPECT_TRUE(set.hasAttrWithValue("id", "8"));   // the second of two same-named ones
    EXPECT_TRUE(set.hasAttrWithValue("empty", nullptr));
    EXPECT_FALSE(set.hasAttrWithValue("id", "9"));
    // Matching uses * wildcards and is case-sensitive.
    EXPECT_TRUE(set.hasAttrWithValueMatch("title", "say*bye*"));
    EXPECT_FALSE(set.hasAttrWithValueMatch("title", "SAY*"));
    EXPECT_TRUE(set.hasAttrWithValueMatch("empty", ""));
    EXPECT_FALSE(set.hasAttribute("ID"));
    EXPECT_FALSE(set.getAttrValue("missing", value));
}

TEST(AttributeSet, Removals) {
    AttributeSet set;
    add(set, "a", "1");
    add(set, "b", "2");
    add(set, "a", "3");
    add(set, "c", "4");
    // removeAttribute takes out only the first "a". removeAllNamed below takes every one.
    EXPECT_TRUE(set.removeAttribute("a"));
    EXPECT_EQ(xmlOf(set), " b=\"2\" a=\"3\" c=\"4\"");
    add(set, "a", "5");
    set.removeAllNamed("a");
    EXPECT_EQ(xmlOf(set), " b=\"2\" c=\"4\"");
    EXPECT_FALSE(set.removeAttribute("a"));
    EXPECT_FALSE(set.removeAttribute(nullptr));
}

TEST(AttributeSet, NoDuplicatesAndLowercaseNames) {
    AttributeSet set;
    set.setNoDuplicates(true);
    set.setLowercaseNames(true);
    add(set, "Href", "first");
    add(set, "rel", "x");
    add(set, "HREF", "second");
    // With both settings on, "HREF" is lowercased and replaces "Href". The replacement lands at
    // the end, after rel, instead of in the old entry's place.
    EXPECT_EQ(xmlOf(set), " rel=\"x\" href=\"second\"");
    EXPECT_FALSE(set.hasAttribute("HREF"));
    EXPECT_TRUE(set.hasAttribute("href"));
}

}  // namespace
