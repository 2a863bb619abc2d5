/*
 * Implements storage, transfers and searches. The text lives in m_inlineArea or in the owned
 * m_heapBlock; m_data points at whichever holds it and a capacity of 0 marks inline, so each
 * change of storage sets these fields together. Appends test hasRoomFor and call grow only when
 * the bytes plus terminator do not fit; grow moves an inline text to the heap on first need.
 */
#include "foundation/StringBuffer.h"

#include <cstring>

#include "foundation/ArrayAlloc.h"
#include "foundation/CStrings.h"
#include "foundation/DataBuffer.h"

namespace {

constexpr uint64_t kMaxLength = 0xFFFFFFFFull - 1;   // the length plus its terminator fits 32 bits

}  // namespace

StringBuffer::StringBuffer(const char* str) : StringBuffer() { append(str); }

StringBuffer* StringBuffer::createNew() { return newObject<StringBuffer>(); }

StringBuffer* StringBuffer::createNewWithIncrement(uint32_t growBy) {
    StringBuffer* sb = createNew();
    if (sb) sb->m_growBy = growBy;
    return sb;
}

// Copies get a heap block of exactly their length plus the terminator.
StringBuffer* StringBuffer::createExactCopy(const char* bytes, uint32_t n) {
    // growBy starts at 0 so the block is exact: for n = 100, grow(100) asks for 100 + 0 + 1 = 101
    // bytes. A text of 81 bytes or fewer stays inline. On failure the object is deleted, not
    // returned.
    StringBuffer* sb = createNewWithIncrement(0);
    if (!sb) return nullptr;
    if (!sb->appendN(bytes, n)) {
        delete sb;
        return nullptr;
    }
    sb->m_growBy = kInitialGrowBy;
    return sb;
}

StringBuffer* StringBuffer::createNewFromStr(const char* str) { return createExactCopy(str, strLenSafe(str)); }

StringBuffer* StringBuffer::createNewCopy(const StringBuffer& other) {
    return createExactCopy(other.m_data, other.m_length);
}

void StringBuffer::deleteSelf() {
    checkValid();
    delete this;
}

bool StringBuffer::ensureCapacity(uint32_t moreBytes) {
    checkValid();
    if (hasRoomFor(moreBytes)) return true;
    return grow(moreBytes);
}

// Moves the text into a block with room for n more bytes, the terminator and growBy
// spare bytes. growBy then follows the block (half of it) in one step, with no cap, so
// a text built piece by piece is copied a bounded number of times whatever its length.
// A heap block is resized rather than copied, so that large texts grow in place; when
// a large spare cannot be had, the block is resized to just what is needed.
bool StringBuffer::grow(uint32_t n) {
    // Example: a heap text of 290 bytes in a 293-byte block, growBy 202, appending 10: needed 300,
    // size 300 + 202 + 1 = 503, then growBy becomes 251. Leaving the inline area, growBy is kept
    // as it is.
    const uint64_t needed = uint64_t(m_length) + n;
    if (needed > kMaxLength) return false;
    const uint64_t wanted = needed + m_growBy + 1;
    // needed is at most kMaxLength, so needed + 1 always fits; only the spare is clipped.
    const uint32_t size = wanted > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(wanted);
    if (m_heapBlock) {
        uint32_t got = size;
        char* block = static_cast<char*>(resizeByteArray(m_heapBlock, got));
        // Only a spare of 1 MiB or more leads to a second, exact request; the growBy update below
        // then works from the smaller capacity.
        if (!block && m_growBy >= kLargeSpare) {
            got = uint32_t(needed + 1);
            block = static_cast<char*>(resizeByteArray(m_heapBlock, got));
        }
        if (!block) return false;
        // The resize may move the block, so m_data follows it.
        m_heapBlock = m_data = block;
        m_capacity = got;
        if (m_growBy < m_capacity) m_growBy = m_capacity / 2;
        return true;
    }
    char* block = newCharArray(size);
    if (!block) return false;
    // m_length + 1 carries the terminator into the new block.
    std::memcpy(block, m_inlineArea, m_length + 1);
    m_heapBlock = m_data = block;
    m_capacity = size;
    return true;
}

// Small texts go back inline and free their block. Larger ones move to an exact block only when
// the block has more than 256 bytes beyond the text: length 1000 in capacity 1300 shrinks to 1001,
// in 1200 it stays. A failed allocation changes nothing.
void StringBuffer::minimizeMemory() {
    checkValid();
    if (!m_heapBlock) return;
    if (m_length <= kMaxInlineText) {
        std::memcpy(m_inlineArea, m_heapBlock, m_length + 1);
        freeByteArray(m_heapBlock);
        m_heapBlock = nullptr;
        m_capacity = 0;
        m_data = m_inlineArea;
        return;
    }
    if (uint64_t(m_length) + 256 >= m_capacity) return;
    char* block = newCharArray(m_length + 1);
    if (!block) return;
    std::memcpy(block, m_heapBlock, m_length + 1);
    freeByteArray(m_heapBlock);
    adoptHeapBlock(block, m_length + 1, m_length, m_growBy);
}

// Sets all storage fields at once and frees nothing: each caller has freed or handed off the
// previous block first.
void StringBuffer::adoptHeapBlock(char* block, uint32_t capacity, uint32_t length, uint32_t growBy) {
    m_heapBlock = block;
    m_data = block;
    m_capacity = capacity;
    m_length = length;
    m_growBy = growBy;
}

// Writes the terminator at n, so n must be below the storage limit.
void StringBuffer::setLength(uint32_t n) {
    m_length = n;
    m_data[n] = '\0';
}

// Both areas get a zero because m_data may point at either; the heap block and its capacity stay
// for reuse.
void StringBuffer::clear() {
    checkValid();
    m_length = 0;
    m_inlineArea[0] = '\0';
    if (m_heapBlock) m_heapBlock[0] = '\0';
    m_growBy = kInitialGrowBy;
}

void StringBuffer::reset() {
    checkValid();
    freeByteArray(m_heapBlock);
    m_heapBlock = nullptr;
    m_capacity = 0;
    m_data = m_inlineArea;
    setLength(0);
    m_growBy = kInitialGrowBy;
}

void StringBuffer::clearAndFree() { reset(); }

void StringBuffer::secureClear() {
    checkValid();
    explicit_bzero(m_data, m_length);
    reset();
}

bool StringBuffer::setString(const char* str) {
    checkValid();
    if (!str || !*str) {
        clear();
        return true;
    }
    // Clearing first would overwrite a str inside this text, so it is copied out and the copy's
    // storage adopted.
    if (str >= m_data && str < m_data + m_length) {
        StringBuffer copy;
        if (!copy.append(str)) return false;
        takeFrom(copy);
        return true;
    }
    const uint32_t n = strLenSafe(str);
    // Room is made before clear, so a failed allocation leaves the old text. Example: length 10
    // and a 30-byte str ask for 20 more bytes, room for 31 with the terminator.
    if (!ensureCapacity(n > m_length ? n - m_length : 0)) return false;
    clear();
    return appendN(str, n);
}

bool StringBuffer::setSb(const StringBuffer& sb) {
    checkValid();
    if (&sb == this) return true;
    if (sb.m_length > m_length && !ensureCapacity(sb.m_length - m_length)) return false;
    clear();
    return appendN(sb.m_data, sb.m_length);
}

void StringBuffer::takeFrom(StringBuffer& sb) {
    checkValid();
    sb.checkValid();
    if (&sb == this) return;
    // An inline source longer than the inline area is reported through Psdk::corruptObjectFound.
    if (!sb.m_heapBlock && sb.m_length > kMaxInlineText + 1) Psdk::corruptObjectFound();
    reset();
    if (sb.m_heapBlock) {
        adoptHeapBlock(sb.m_heapBlock, sb.m_capacity, sb.m_length, sb.m_growBy);
    } else {
        std::memcpy(m_inlineArea, sb.m_inlineArea, sb.m_length + 1);
        m_length = sb.m_length;
        m_growBy = sb.m_growBy;
    }
    // sb loses its pointer to the adopted block, so its destructor or next reset does not free it.
    sb.m_heapBlock = nullptr;
    sb.m_capacity = 0;
    sb.m_data = sb.m_inlineArea;
    sb.setLength(0);
    sb.m_growBy = kInitialGrowBy;
}

char* StringBuffer::releaseString(uint32_t& length) {
    checkValid();
    // length is written before the allocation, so it is set even when null comes back; the text
    // then stays unchanged.
    length = m_length;
    char* block = m_heapBlock;
    if (!block) {
        block = newCharArray(m_length + 1);
        if (!block) return nullptr;
        std::memcpy(block, m_inlineArea, m_length + 1);
    }
    m_heapBlock = nullptr;
    m_capacity = 0;
    m_data = m_inlineArea;
    setLength(0);
    m_growBy = kInitialGrowBy;
    return block;
}

// Adopting the buffer's block saves a copy; a borrowed block (not the buffer's to give)
// or one without the closing zero is copied instead, to the same text.
bool StringBuffer::takeFromDb(DataBuffer& db) {
    reset();
    const uint32_t size = db.getSize();
    // A db of 0 or 1 bytes leaves the text empty.
    if (size < 2) return true;
    if (db.isBorrowed() || db.lastByte() != 0) {
        // Example: a borrowed "abc" with its zero (size 4) copies 3 bytes; "abc" without one (size
        // 3) copies all 3.
        const uint32_t textLength = db.lastByte() == 0 ? size - 1 : size;
        return appendRaw(reinterpret_cast<const char*>(db.getData()), textLength);
    }
    const uint32_t capacity = db.getCapacity();
    char* block = reinterpret_cast<char*>(db.getData());
    // db forgets the block before it is adopted, so the two never both free it.
    db.forgetData();
    adoptHeapBlock(block, capacity, size - 1, kInitialGrowBy);
    return true;
}

bool StringBuffer::append(const char* str) {
    if (!str) return true;
    return appendN(str, strLenSafe(str));
}

bool StringBuffer::appendN(const char* bytes, uint32_t n) {
    checkValid();
    if (!bytes) return true;
    // Trailing zero bytes are looked for in the source: a byte read back from the text
    // just copied waits for the copy's wide stores to land.
    while (n > 0 && bytes[n - 1] == '\0') --n;
    // Example: a, b and two zero bytes with n = 4 append 2 bytes; all zero bytes append nothing.
    if (n == 0) return true;
    if (!hasRoomFor(n)) {
        // The bytes may be this very text, which growing moves.
        const bool own = bytes >= m_data && bytes < m_data + m_length + 1;
        // The + 1 counts the terminator as own bytes; the offset is reapplied once grow has moved
        // the text.
        const size_t offset = own ? size_t(bytes - m_data) : 0;
        if (!grow(n)) return false;
        if (own) bytes = m_data + offset;
    }
    std::memmove(m_data + m_length, bytes, n);
    setLength(m_length + n);
    return true;
}

// Unlike appendN, keeps zero bytes, skips the validity check and does not allow for a source
// inside this text.
bool StringBuffer::appendRaw(const char* bytes, uint32_t n) {
    if (n == 0) return true;
    if (!hasRoomFor(n) && !grow(n)) return false;
    std::memcpy(m_data + m_length, bytes, n);
    setLength(m_length + n);
    return true;
}

bool StringBuffer::appendSb(const StringBuffer& sb) { return appendN(sb.m_data, sb.m_length); }

bool StringBuffer::appendDb(const DataBuffer& db) {
    return appendN(reinterpret_cast<const char*>(db.getData()), db.getSize());
}

bool StringBuffer::appendChar2(char b1, char b2) {
    checkValid();
    if (!hasRoomFor(2) && !grow(2)) return false;
    m_data[m_length] = b1;
    m_data[m_length + 1] = b2;
    setLength(m_length + 2);
    return true;
}

bool StringBuffer::appendChar3(char b1, char b2, char b3) {
    checkValid();
    if (!hasRoomFor(3) && !grow(3)) return false;
    m_data[m_length] = b1;
    m_data[m_length + 1] = b2;
    m_data[m_length + 2] = b3;
    setLength(m_length + 3);
    return true;
}

bool StringBuffer::appendCharN(char ch, uint32_t n) {
    checkValid();
    if (n == 0) return true;
    if (!hasRoomFor(n) && !grow(n)) return false;
    std::memset(m_data + m_length, ch, n);
    setLength(m_length + n);
    return true;
}

bool StringBuffer::append2(const char* s1, const char* s2) { return append(s1) && append(s2); }

bool StringBuffer::append3(const char* s1, const char* s2, const char* s3) {
    return append(s1) && append(s2) && append(s3);
}

bool StringBuffer::prepend(const char* str) {
    checkValid();
    const uint32_t n = strLenSafe(str);
    if (n == 0) return true;
    if (m_length == 0) return appendN(str, n);
    // A str inside this text, terminator included, would be shifted by the move below, so it is
    // prepended from a copy; the copy's text is separate, so the inner call takes the direct path.
    if (str >= m_data && str <= m_data + m_length) {
        StringBuffer copy;
        return copy.appendN(str, n) && prepend(copy.m_data);
    }
    if (!hasRoomFor(n) && !grow(n)) return false;
    // Moving m_length + 1 bytes carries the terminator, which is why m_length is set directly
    // instead of through setLength.
    std::memmove(m_data + n, m_data, m_length + 1);
    std::memcpy(m_data, str, n);
    m_length += n;
    return true;
}

// Example: a length of 3 gets a leading '0' and becomes 4; even lengths are left.
bool StringBuffer::prependZeroIfOdd() {
    if (m_length % 2 == 0) return true;
    return prepend("0");
}

unsigned char StringBuffer::lastChar() const {
    checkValid();
    return m_length ? static_cast<unsigned char>(m_data[m_length - 1]) : 0;
}

const char* StringBuffer::findLastChar(char ch) const {
    // Scans from the end; the pointer is into the current storage and is left dangling by a later
    // grow that moves the block.
    for (uint32_t i = m_length; i > 0; --i) {
        if (m_data[i - 1] == ch) return m_data + i - 1;
    }
    return nullptr;
}

uint32_t StringBuffer::countChar(char ch) const {
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_length; ++i) count += m_data[i] == ch;
    return count;
}

bool StringBuffer::containsChar(char ch) const {
    checkValid();
    // strchr finds the terminator for a zero ch, so containsChar with a zero byte always answers
    // true.
    return std::strchr(m_data, ch) != nullptr;
}

bool StringBuffer::containsSubstring(const char* str) const {
    checkValid();
    return str && std::strstr(m_data, str) != nullptr;
}

bool StringBuffer::containsSubstringNoCase(const char* str) const {
    checkValid();
    if (!str) return false;
    return !*str || strStrNoCase(m_data, str) != nullptr;
}

bool StringBuffer::equals(const char* str) const {
    checkValid();
    if (!str) return m_length == 0;
    return std::strcmp(m_data, str) == 0;
}

bool StringBuffer::equalsSb(const StringBuffer& sb) const {
    checkValid();
    // Unlike equals, compares all m_length bytes, zero bytes in the middle included.
    return m_length == sb.m_length && std::memcmp(m_data, sb.m_data, m_length) == 0;
}

bool StringBuffer::equalsIgnoreCase(const char* str) const {
    checkValid();
    if (!str) return m_length == 0;
    return strEqualsNoCase(m_data, str);
}

bool StringBuffer::equalsIgnoreCaseN(const char* str, uint32_t n) const {
    checkValid();
    if (!str) return m_length == 0;
    return m_length == n && strNEqualsNoCase(m_data, str, n);
}

bool StringBuffer::equalsIgnoreCaseSb(const StringBuffer& sb) const {
    checkValid();
    if (m_length != sb.m_length) return false;
    for (uint32_t i = 0; i < m_length; ++i) {
        if (asciiToUpper(m_data[i]) != asciiToUpper(sb.m_data[i])) return false;
    }
    return true;
}

bool StringBuffer::beginsWith(const char* str) const {
    checkValid();
    if (!str) return false;
    // An empty str is a prefix of any text; the comparison stops at the first zero byte of either.
    return std::strncmp(m_data, str, std::strlen(str)) == 0;
}

bool StringBuffer::beginsWithNoCase(const char* str) const {
    checkValid();
    if (!str) return false;
    return beginsWithNoCaseN(str, strLenSafe(str));
}

bool StringBuffer::beginsWithNoCaseN(const char* str, uint32_t n) const {
    checkValid();
    if (!str) return false;
    // The prefix ends at the first zero in str or at n: for "ab" followed by a zero and n = 4,
    // only 2 bytes are compared.
    const uint32_t prefix = static_cast<uint32_t>(strnlen(str, n));
    if (prefix > m_length) return false;
    for (uint32_t i = 0; i < prefix; ++i) {
        if (asciiToUpper(m_data[i]) != asciiToUpper(str[i])) return false;
    }
    return true;
}

bool StringBuffer::endsWith(const char* str) const {
    if (!str) return false;
    const uint32_t n = strLenSafe(str);
    // Raw bytes are compared, so zero bytes in the text's tail count; an empty str always matches.
    return n <= m_length && std::memcmp(m_data + m_length - n, str, n) == 0;
}

bool StringBuffer::endsWithNoCase(const char* str) const {
    if (!str) return false;
    const uint32_t n = strLenSafe(str);
    if (n > m_length) return false;
    const char* tail = m_data + m_length - n;
    for (uint32_t i = 0; i < n; ++i) {
        if (asciiToUpper(tail[i]) != asciiToUpper(str[i])) return false;
    }
    return true;
}

int StringBuffer::compare(const char* str) const {
    checkValid();
    return strCmpSafe(m_data, str);
}
