/*
 * Exercises StringBuffer's storage rules and text operations. Short text lives inside the object,
 * and longer text moves to a heap block whose spare room follows half the block size. Failed
 * allocations must leave both text and block untouched. Blocks pass to and from other buffers, and
 * appending, reading and comparing are checked on null, empty, overlapping and embedded-zero
 * input. Allocation failures are injected through AllocSeam, and a final death test checks that a
 * damaged integrity marker stops the process.
 */
#include "foundation/StringBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/AllocSeam.h"
#include "foundation/ArrayAlloc.h"
#include "mail/foundation/MarkerTestAccess.h"
#include "foundation/DataBuffer.h"
#include "mail/TestText.h"

namespace {

// Appends n copies of 'x'. A failing ASSERT here returns only from fill, not from the calling
// test.
void fill(StringBuffer& sb, uint32_t n) { ASSERT_TRUE(sb.appendCharN('x', n)); }

// ---- Growth ----

TEST(StringBufferGrowth, ShortTextsStayInsideTheObject) {
    // Up to 81 characters fit in the object itself, where getCapacity reports 0; the 82nd
    // character forces the first heap block.
    StringBuffer sb;
    fill(sb, 81);
    EXPECT_EQ(sb.getCapacity(), 0u);
    ASSERT_TRUE(sb.appendChar('y'));
    // The block is the needed 82 characters plus growBy of 202 spare bytes plus 1 for the
    // terminator.
    EXPECT_EQ(sb.getCapacity(), 81u + 1 + 202 + 1);   // first heap block: 285
    EXPECT_EQ(sb.getGrowBy(), 202u);                    // unchanged by the first move
    EXPECT_EQ(sb.getSize(), 82u);
    // The terminator sits right after the last character, at index getSize().
    EXPECT_EQ(sb.getString()[82], '\0');
}

TEST(StringBufferGrowth, RegrowthTakesOneStepOfHalfTheBlock) {
    StringBuffer grown;
    fill(grown, 82);   // block of 285
    fill(grown, 118);  // 200 bytes, still in the 285 block
    ASSERT_EQ(grown.getCapacity(), 285u);
    fill(grown, 100);
    // Needing 300 characters, the new block is 300 plus the old growBy of 202 plus 1. growBy then
    // becomes half the new block, 503 / 2 = 251.
    EXPECT_EQ(grown.getCapacity(), 100u + 200 + 202 + 1);   // 503
    EXPECT_EQ(grown.getGrowBy(), 251u);
}

TEST(StringBufferGrowth, SpareBytesFollowHalfTheBlockWithNoCap) {
    StringBuffer sb;
    uint32_t lastCapacity = 0;
    // Each pass fills the current block to its capacity so the following fill forces a regrowth,
    // until the block passes four million bytes.
    while (sb.getCapacity() <= 4000000) {
        lastCapacity = sb.getCapacity();
        fill(sb, lastCapacity ? lastCapacity - sb.getSize() : 82);
    }
    for (int i = 0; i < 3; ++i) {
        const uint32_t growBy = sb.getGrowBy();
        ASSERT_EQ(growBy, sb.getCapacity() / 2);
        fill(sb, sb.getCapacity() - sb.getSize());   // exactly full: the next byte regrows
        // Each new block holds the new size plus the previous growBy plus 1, and growBy stays half
        // the block, so spare room keeps scaling with size.
        EXPECT_EQ(sb.getCapacity(), sb.getSize() + growBy + 1);
    }
    EXPECT_GT(sb.getGrowBy(), 3000000u);
}

TEST(StringBufferGrowth, ExactCopiesAndMinimizing) {
    const std::string hundred(100, 'h');
    // createNewFromStr sizes its block exactly, 100 characters plus terminator, yet growBy still
    // starts at 202.
    StringBuffer* copy = StringBuffer::createNewFromStr(hundred.c_str());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getCapacity(), 101u);
    EXPECT_EQ(copy->getGrowBy(), 202u);
    // The copy is also sized exactly and compares equal to its source.
    StringBuffer* second = StringBuffer::createNewCopy(*copy);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getCapacity(), 101u);
    EXPECT_TRUE(second->equalsSb(*copy));
    // Buffers made by the createNew functions are released with deleteSelf.
    copy->deleteSelf();
    second->deleteSelf();

    struct Case { uint32_t length; uint32_t capacity; uint32_t expected; };
    const Case cases[] = {
        {81, 285, 0},        // moves back inside the object
        {1000, 1200, 1200},  // under 256 spare bytes: kept
        {1000, 1300, 1001},  // shrunk to fit
    };
    for (const Case& c : cases) {
        StringBuffer sb;
        // ensureCapacity(n) makes a first block of n + 202 + 1, so asking for capacity minus 203
        // gives exactly the listed block.
        ASSERT_TRUE(sb.ensureCapacity(c.capacity - 1 - 202));   // one block of c.capacity
        ASSERT_EQ(sb.getCapacity(), c.capacity);
        fill(sb, c.length);
        // minimizeMemory moves text of up to 81 characters back inside the object. It keeps a
        // block with fewer than 256 spare bytes and otherwise shrinks the block to length plus 1.
        sb.minimizeMemory();
        EXPECT_EQ(sb.getCapacity(), c.expected) << c.length << " in " << c.capacity;
        EXPECT_EQ(textOf(sb), std::string(c.length, 'x'));
    }
}

TEST(StringBufferGrowth, LengthsNearFourGibibytesFailCleanly) {
    StringBuffer sb;
    sb.append("abc");
    // A request whose block would not fit in 32 bits is refused.
    EXPECT_FALSE(sb.ensureCapacity(0xFFFFFFFFu));
    // 3 existing characters plus 0xFFFFFFFD is 2^32, one past the 32-bit range, so the append
    // fails and the text stays as it was.
    EXPECT_FALSE(sb.appendCharN('x', 0xFFFFFFFDu));
    EXPECT_EQ(textOf(sb), "abc");
}

// ---- Allocation failure ----

TEST(StringBufferMemory, FailedGrowthLeavesTheTextUnchanged) {
    const std::string longer(1000, 'L');   // longer than either starting text
    // Each step would grow the text by about 1000 characters and must return false when its
    // allocation fails.
    struct Step { const char* name; bool (*apply)(StringBuffer&, const std::string&); };
    const Step steps[] = {
        {"append", [](StringBuffer& sb, const std::string& s) { return sb.append(s.c_str()); }},
        {"appendN", [](StringBuffer& sb, const std::string& s) { return sb.appendN(s.data(), uint32_t(s.size())); }},
        {"appendCharN", [](StringBuffer& sb, const std::string& s) { return sb.appendCharN('c', uint32_t(s.size())); }},
        {"prepend", [](StringBuffer& sb, const std::string& s) { return sb.prepend(s.c_str()); }},
        {"setString", [](StringBuffer& sb, const std::string& s) { return sb.setString(s.c_str()); }},
        {"replaceAll", [](StringBuffer& sb, const std::string& s) { return sb.replaceAll("a", s.c_str()) != 0; }},
        {"toCrlf", [](StringBuffer& sb, const std::string&) { return sb.toCrlf() != 0; }},
    };
    // An inline text that must move to the heap, and a heap text in a block without
    // spare bytes that must be resized.
    for (const int lineCount : {30, 300}) {
        // 30 lines make 60 characters, within the inline limit. 300 lines make 600, in a block
        // sized exactly by createNewFromStr.
        std::string lines;
        for (int i = 0; i < lineCount; ++i) lines += "a\n";
        for (const Step& step : steps) {
            StringBuffer* sb = StringBuffer::createNewFromStr(lines.c_str());
            ASSERT_NE(sb, nullptr);
            // The capacity is recorded to prove that a failed step neither resized nor released
            // the block.
            const uint32_t capacity = sb->getCapacity();
            {
                // The failure is injected only for this inner scope, before the text and capacity
                // are checked.
                AllocSeam::ScopedFailure failure(1);
                EXPECT_FALSE(step.apply(*sb, longer)) << step.name << " " << lineCount;
            }
            EXPECT_EQ(textOf(*sb), lines) << step.name << " " << lineCount;
            EXPECT_EQ(sb->getCapacity(), capacity) << step.name << " " << lineCount;
            sb->deleteSelf();
        }
    }
    {
        AllocSeam::ScopedFailure failure(1);
        // Creating a buffer from a string returns null when its allocation fails.
        EXPECT_EQ(StringBuffer::createNewFromStr(longer.c_str()), nullptr);
    }
    AllocSeam::ScopedFailure failure(1);
    // Even an empty createNew allocates the object itself, so it also returns null.
    EXPECT_EQ(StringBuffer::createNew(), nullptr);
}

// ---- Whole-text operations ----

TEST(StringBufferText, ClearKeepsTheBlockResetFreesIt) {
    StringBuffer sb;
    fill(sb, 500);
    const uint32_t capacity = sb.getCapacity();
    // clear empties the text but keeps the heap block for reuse. clearAndFree below also gives the
    // block up, bringing capacity back to 0.
    sb.clear();
    EXPECT_EQ(sb.getCapacity(), capacity);
    EXPECT_EQ(sb.getSize(), 0u);
    EXPECT_STREQ(sb.getString(), "");
    sb.append("again");
    EXPECT_STREQ(sb.getString(), "again");
    sb.clearAndFree();
    EXPECT_EQ(sb.getCapacity(), 0u);
    EXPECT_STREQ(sb.getString(), "");
}

TEST(StringBufferText, SetStringFromItsOwnText) {
    StringBuffer sb("hello");
    // The source points into the buffer's own text, so setString must read it before overwriting;
    // "hello" from offset 2 gives "llo".
    ASSERT_TRUE(sb.setString(sb.getString() + 2));
    EXPECT_EQ(textOf(sb), "llo");
    std::string longText(150, 'a');
    longText += "tail";
    sb.setString(longText.c_str());
    // 154 characters sit in a heap block. Offset 140 leaves 10 'a' and "tail", 14 characters
    // copied from the very block being rewritten.
    ASSERT_TRUE(sb.setString(sb.getString() + 140));
    EXPECT_EQ(textOf(sb), "aaaaaaaaaatail");
    ASSERT_TRUE(sb.appendSb(sb));   // appending itself while growing
    EXPECT_EQ(textOf(sb), "aaaaaaaaaatailaaaaaaaaaatail");
    // Setting a buffer from itself leaves its 28 characters in place.
    ASSERT_TRUE(sb.setSb(sb));
    EXPECT_EQ(sb.getSize(), 28u);
}

TEST(StringBufferText, TakeFromAndReleaseString) {
    StringBuffer source;
    fill(source, 300);
    const uint32_t capacity = source.getCapacity();
    StringBuffer target("old");
    // A heap block moves without copying: target takes source's capacity, and source falls back to
    // empty inline storage that still accepts appends.
    target.takeFrom(source);
    EXPECT_EQ(target.getSize(), 300u);
    EXPECT_EQ(target.getCapacity(), capacity);
    EXPECT_EQ(source.getSize(), 0u);
    EXPECT_EQ(source.getCapacity(), 0u);
    EXPECT_TRUE(source.append("usable"));
    target.takeFrom(source);   // inline text is copied
    EXPECT_EQ(textOf(target), "usable");

    uint32_t n = 99;
    // releaseString gives the block to the caller, who frees it with freeByteArray. It writes the
    // length to n and leaves the buffer empty; inline text has to be copied into a new block
    // first.
    char* released = target.releaseString(n);
    ASSERT_NE(released, nullptr);
    EXPECT_EQ(n, 6u);
    EXPECT_STREQ(released, "usable");
    freeByteArray(released);
    EXPECT_EQ(target.getSize(), 0u);

    StringBuffer heap;
    fill(heap, 100);
    // A heap text of 100 characters is released the same way, with 100 in n.
    char* block = heap.releaseString(n);
    EXPECT_EQ(n, 100u);
    EXPECT_EQ(std::string(block), std::string(100, 'x'));
    freeByteArray(block);
}

TEST(StringBufferText, TakeFromDbAdoptsOwnedBlocksAndCopiesBorrowedOnes) {
    DataBuffer owned;
    owned.append("adopted", 8);   // with its zero byte
    const unsigned char* block = owned.getData();
    StringBuffer sb;
    // A DataBuffer that owns its block hands over that same address and is left with no data.
    ASSERT_TRUE(sb.takeFromDb(owned));
    EXPECT_EQ(textOf(sb), "adopted");
    EXPECT_EQ(sb.getString(), reinterpret_cast<const char*>(block));
    EXPECT_EQ(owned.getData(), nullptr);

    static const char kCallerBytes[] = "borrowed";
    DataBuffer borrowed;
    borrowed.borrowData(kCallerBytes, sizeof kCallerBytes);
    ASSERT_TRUE(sb.takeFromDb(borrowed));
    EXPECT_EQ(textOf(sb), "borrowed");
    EXPECT_NE(sb.getString(), kCallerBytes);   // freed later by sb: must be its own copy

    static const char kInnerZero[] = {'a', 'b', 0, 0};   // a zero of the text, then the terminator
    borrowed.borrowData(kInnerZero, sizeof kInnerZero);
    // The final zero of the data is taken as the terminator and dropped, while the earlier zero
    // stays in the text, giving size 3.
    ASSERT_TRUE(sb.takeFromDb(borrowed));
    EXPECT_EQ(textOf(sb), std::string("ab\0", 3));   // as an adopted block would read

    DataBuffer unterminated;
    unterminated.append("abc", 3);
    // With no trailing zero, all 3 bytes stay text and a terminator is added after them.
    ASSERT_TRUE(sb.takeFromDb(unterminated));
    EXPECT_EQ(textOf(sb), "abc");   // the last byte is kept, the terminator stays
}

// ---- Adding ----

TEST(StringBufferAdd, AppendNDropsOnlyTrailingZeroBytes) {
    // appendN drops zero bytes only at the end of the range, keeping a zero that precedes other
    // bytes. A null source with a nonzero count adds nothing yet succeeds.
    struct Case { const char* bytes; uint32_t n; uint32_t added; };
    const Case cases[] = {{"ab\0\0", 4, 2}, {"a\0b", 3, 3}, {"", 0, 0}, {nullptr, 5, 0}};
    for (const Case& c : cases) {
        StringBuffer sb("x");
        ASSERT_TRUE(sb.appendN(c.bytes, c.n));
        EXPECT_EQ(sb.getSize(), 1 + c.added) << c.n;
    }
}

TEST(StringBufferAdd, EveryFormAppendsAndPrepends) {
    StringBuffer sb;
    // A null string appends nothing and still returns true; append2 below likewise skips its null
    // second part.
    EXPECT_TRUE(sb.append(nullptr));
    EXPECT_TRUE(sb.prepend("c"));   // empty buffer: plain append
    EXPECT_TRUE(sb.appendChar('d'));
    EXPECT_TRUE(sb.appendChar2('e', 'f'));
    EXPECT_TRUE(sb.appendChar3('g', 'h', 'i'));
    EXPECT_TRUE(sb.append2("j", nullptr));
    EXPECT_TRUE(sb.append3("k", "l", "m"));
    EXPECT_TRUE(sb.prepend("ab"));
    EXPECT_EQ(textOf(sb), "abcdefghijklm");
    // 13 characters is odd, so a '0' goes in front; at 14 the second call changes nothing.
    EXPECT_TRUE(sb.prependZeroIfOdd());
    EXPECT_EQ(textOf(sb), "0abcdefghijklm");
    EXPECT_TRUE(sb.prependZeroIfOdd());
    EXPECT_EQ(sb.getSize(), 14u);
    std::string longPrefix(100, 'p');
    EXPECT_TRUE(sb.prepend(longPrefix.c_str()));   // moves to the heap while prepending
    EXPECT_EQ(textOf(sb), longPrefix + "0abcdefghijklm");
    // Offset 110 is past the 100 'p' and "0abcdefghi", so "jklm" is prepended from the buffer's
    // own storage, which the prepend itself shifts.
    EXPECT_TRUE(sb.prepend(sb.getString() + 110));   // its own tail
    EXPECT_EQ(textOf(sb).substr(0, 6), "jklmpp");
}

// ---- Reading and comparing ----

TEST(StringBufferRead, Accessors) {
    StringBuffer sb;
    // Six bytes with a zero at index 3: the size covers all six, but C-string style searches stop
    // at the zero.
    sb.appendN("a,b\0,c", 6);
    EXPECT_EQ(sb.charAt(1), ',');
    // Index 6 is the terminator, read as 0.
    EXPECT_EQ(sb.charAt(6), 0);
    EXPECT_EQ(sb.lastChar(), 'c');
    // countChar, findLastChar and lastChar see all 6 bytes, so the comma and 'c' after the zero
    // count. containsChar and containsSubstring stop at the zero.
    EXPECT_EQ(sb.countChar(','), 2u);
    EXPECT_EQ(sb.findLastChar(','), sb.getString() + 4);
    EXPECT_EQ(sb.findLastChar('z'), nullptr);
    EXPECT_TRUE(sb.containsChar('b'));
    EXPECT_FALSE(sb.containsChar('c'));   // after the zero byte
    EXPECT_TRUE(sb.containsSubstring(",b"));
    EXPECT_FALSE(sb.containsSubstring(nullptr));
    EXPECT_TRUE(sb.containsSubstringNoCase("A,B"));
    // An empty buffer's lastChar is 0.
    EXPECT_EQ(StringBuffer().lastChar(), 0);
}

TEST(StringBufferRead, Comparisons) {
    struct Case {
        const char* text;
        const char* arg;
        bool equals, equalsNoCase, beginsWith, beginsNoCase, endsWith, endsNoCase;
    };
    // A null argument equals only empty text and never begins or ends any text. An empty argument
    // begins and ends any text here without equalling non-empty text.
    const Case cases[] = {
        {"", nullptr, true, true, false, false, false, false},
        {"abc", nullptr, false, false, false, false, false, false},
        {"abc", "", false, false, true, true, true, true},
        {"Hello", "hello", false, true, false, true, false, true},
        {"Hello", "He", false, false, true, true, false, false},
        {"Hello", "LLO", false, false, false, false, false, true},
        {"\xC9", "\xE9", false, false, false, false, false, false},   // only ASCII folds
        {"ab", "abc", false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        StringBuffer sb(c.text);
        const std::string label = std::string(c.text) + " / " + (c.arg ? c.arg : "(null)");
        EXPECT_EQ(sb.equals(c.arg), c.equals) << label;
        EXPECT_EQ(sb.equalsIgnoreCase(c.arg), c.equalsNoCase) << label;
        EXPECT_EQ(sb.beginsWith(c.arg), c.beginsWith) << label;
        EXPECT_EQ(sb.beginsWithNoCase(c.arg), c.beginsNoCase) << label;
        EXPECT_EQ(sb.endsWith(c.arg), c.endsWith) << label;
        EXPECT_EQ(sb.endsWithNoCase(c.arg), c.endsNoCase) << label;
    }
    StringBuffer a("a");
    // compare returns exactly -1, 0 or 1 and orders bytes as unsigned, so 0x80 sorts after 'a'.
    EXPECT_EQ(a.compare("b"), -1);
    EXPECT_EQ(StringBuffer("ab").compare("a"), 1);
    EXPECT_EQ(StringBuffer("\x80").compare("a"), 1);   // unsigned bytes
    EXPECT_EQ(a.compare("a"), 0);
    EXPECT_TRUE(StringBuffer("Content").equalsIgnoreCaseN("CONTENT", 7));
    // The whole text must match the argument's first n characters ignoring case, and "Content" is
    // longer than six.
    EXPECT_FALSE(StringBuffer("Content").equalsIgnoreCaseN("CONTENT", 6));
    // beginsWithNoCaseN compares only the first n characters, 8 here covering "Content-", and n =
    // 0 matches.
    EXPECT_TRUE(StringBuffer("Content-Type").beginsWithNoCaseN("CONTENT-xyz", 8));
    EXPECT_TRUE(StringBuffer("x").beginsWithNoCaseN("zzz", 0));
    EXPECT_TRUE(StringBuffer("AbC").equalsIgnoreCaseSb(StringBuffer("aBc")));
    EXPECT_FALSE(StringBuffer("AbC").equalsSb(StringBuffer("aBc")));
}

// ---- Integrity ----

TEST(StringBufferIntegrityDeathTest, ACorruptMarkerEndsTheProcess) {
    // A damaged internal marker makes the next append end the process with an integrity message
    // instead of going on.
    EXPECT_DEATH(
        {
            StringBuffer sb("text");
            MarkerTestAccess::corruptMarker(sb);
            sb.append("more");
        },
        "internal integrity failure");
}

}  // namespace
