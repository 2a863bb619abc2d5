/*
 * Keeps a growable byte block that the buffer either owns or borrows, and implements ownership
 * transfer, growth, appending, removal, searching and byte reordering over it. Every change of
 * block goes through adopt, and every release goes through releaseBlock, which frees and
 * optionally wipes only owned blocks. Any write into content first passes through growFor,
 * makeExactRoom or makeOwned, so a borrowed block is copied before it is changed. Sizes are
 * uint32_t, while sums are computed in uint64_t and checked against kMaxSize so they never wrap.
 */
#include "foundation/DataBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/ByteOrder.h"
#include "foundation/ArrayAlloc.h"
#include "foundation/CStrings.h"
#include "foundation/ValidityMarker.h"
#include "foundation/StringBuffer.h"

namespace {

// The largest size or capacity a uint32_t can hold; uint64_t totals above it are refused or
// clamped.
constexpr uint64_t kMaxSize = 0xFFFFFFFFull;

// A buffer that must grow takes at least half its size again (and at least a smallest
// step), with no cap, so appending piece by piece copies each byte a bounded number of
// times whatever the final size.
constexpr uint32_t kSmallestStep = 20000;
// Growth steps for single-byte appends (appendChar, appendCharN) and for UTF-8 units.
constexpr uint32_t kCharStep = 10000;
constexpr uint32_t kUtf8UnitStep = 20000;
// Extra bytes on the second, smaller growth attempt in expandBuffer, made after the generous one
// fails.
constexpr uint32_t kRetrySlack = 400;

// Example: size 100000, request 10, smallest step 20000 gives 100000 + max(10, 20000, 50000) =
// 150000.
uint64_t grownCapacity(uint32_t size, uint32_t request, uint32_t smallestStep) {
    return uint64_t(size) + std::max<uint64_t>({request, smallestStep, size / 2});
}

// Caps a uint64_t capacity at kMaxSize so reallocate still gets a representable size.
uint32_t clampSize(uint64_t n) { return n > kMaxSize ? uint32_t(kMaxSize) : uint32_t(n); }

// Checks only where the source starts: a start inside the current content counts as overlap. A
// null block never overlaps.
bool overlaps(const void* bytes, const unsigned char* data, uint32_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    return data && p >= data && p < data + size;
}

// The units up to and including the zero unit; a null string is just the zero unit.
template <typename Unit>
bool appendZeroTerminated(DataBuffer& db, const Unit* s) {
    // Static, so the substitute for a null string outlives the call.
    static const Unit kZero = 0;
    if (!s) s = &kZero;
    uint64_t units = 0;
    while (s[units]) ++units;
    // Counts the terminator too: u"ab" is 3 units, 6 bytes; the count is 64-bit, so an overlong
    // string fails instead of wrapping.
    const uint64_t bytes = (units + 1) * sizeof(Unit);
    return bytes <= kMaxSize && db.append(s, uint32_t(bytes));
}

}  // namespace

// Ownership passes to the buffer with size and capacity both n; a null block leaves the buffer
// empty.
DataBuffer::DataBuffer(char* block, uint32_t n) : DataBuffer() {
    if (block) adopt(reinterpret_cast<unsigned char*>(block), n, n, false);
}

DataBuffer* DataBuffer::createNewObject() { return newObject<DataBuffer>(); }

// Frees an owned block (wiped first when secure); a borrowed one is only forgotten.
void DataBuffer::releaseBlock() {
    // The whole capacity is wiped, not just the content, because earlier content may lie past the
    // current size.
    if (m_data && !m_borrowed) {
        if (m_secure) explicit_bzero(m_data, m_capacity);
        freeByteArray(m_data);
    }
    forgetData();
}

// Sets all four block fields together and nothing else; callers release the old block first when
// it must go.
void DataBuffer::adopt(unsigned char* block, uint32_t size, uint32_t capacity, bool borrowed) {
    m_data = block;
    m_size = size;
    m_capacity = capacity;
    m_borrowed = borrowed;
}

void DataBuffer::forgetData() { adopt(nullptr, 0, 0, false); }

// Releases the current block before adopting, so an owned block is never leaked; a null block
// leaves the buffer empty.
void DataBuffer::takeData(char* block, uint32_t n) {
    checkValid();
    releaseBlock();
    if (block) adopt(reinterpret_cast<unsigned char*>(block), n, n, false);
}

void DataBuffer::takeDataBytes(unsigned char* block, uint32_t n) { takeData(reinterpret_cast<char*>(block), n); }
void DataBuffer::takeDataChars(char* block, uint32_t n) { takeData(block, n); }
void DataBuffer::takeDataMem(void* block, uint32_t n) { takeData(static_cast<char*>(block), n); }

void DataBuffer::borrowData(const void* bytes, uint32_t n) {
    checkValid();
    releaseBlock();
    // The const is cast away only to store the pointer; makeOwned copies before any write, so the
    // borrowed memory itself is never changed.
    if (bytes) adopt(static_cast<unsigned char*>(const_cast<void*>(bytes)), n, n, true);
}

void DataBuffer::borrowBytes(const unsigned char* bytes, uint32_t n) { borrowData(bytes, n); }

void DataBuffer::takeBuffer(DataBuffer& other) {
    checkValid();
    other.checkValid();
    // Taking from itself is a no-op; releasing first would free the block it is about to adopt.
    if (&other == this) return;
    releaseBlock();
    adopt(other.m_data, other.m_size, other.m_capacity, other.m_borrowed);
    // Once either buffer is secure the result stays secure; the emptied other keeps its own flag.
    m_secure = m_secure || other.m_secure;
    other.forgetData();
}

void DataBuffer::takeBufferOrClear(DataBuffer* other) {
    if (other) takeBuffer(*other);
    else clear();
}

// A borrowed block is not the buffer's to give away: the caller gets a copy.
unsigned char* DataBuffer::detachData() {
    checkValid();
    // makeOwned copies the borrowed bytes into a fresh block; when that fails the buffer is
    // unchanged and null is returned.
    if (m_borrowed && !makeOwned()) return nullptr;
    unsigned char* block = m_data;
    forgetData();
    return block;
}

const unsigned char* DataBuffer::getDataAt(uint32_t i) const {
    // Null for any index at or past the size, including every index of an empty buffer.
    return m_data && i < m_size ? m_data + i : nullptr;
}

void DataBuffer::clear() {
    // Capacity and the owned bytes stay as they were, for reuse by the next append.
    m_size = 0;
    if (m_borrowed) forgetData();
}

void DataBuffer::clearAndFree() { releaseBlock(); }

unsigned char* DataBuffer::secureClear() {
    // Wipes only the content bytes; a borrowed block is never written, only its size is set to
    // zero.
    if (m_data && !m_borrowed) explicit_bzero(m_data, m_size);
    m_size = 0;
    return m_data;
}

bool DataBuffer::ensureBuffer(uint32_t capacity) {
    // Succeeds without work when the request is zero or already met, and in that case a borrowed
    // block stays borrowed.
    if (capacity == 0 || capacity <= m_capacity) return true;
    return reallocate(capacity);
}

// An owned block is resized in place where the allocator can; a secret one is copied
// instead, so that the old block is wiped before it goes.
bool DataBuffer::reallocate(uint32_t capacity) {
    // Shrinking below the content would drop bytes, so it is refused rather than truncating.
    if (capacity == 0 || capacity < m_size) return false;
    if (m_data && !m_borrowed && !m_secure) {
        auto* block = static_cast<unsigned char*>(resizeByteArray(m_data, capacity));
        if (!block) return false;
        adopt(block, m_size, capacity, false);
        return true;
    }
    // Borrowed, secure or empty: a fresh block gets the content, and releaseBlock then wipes (if
    // secure) and frees only an old owned block.
    unsigned char* block = newUcharArray(capacity);
    if (!block) return false;
    if (m_size) std::memcpy(block, m_data, m_size);
    const uint32_t size = m_size;
    releaseBlock();
    adopt(block, size, capacity, false);
    return true;
}

void DataBuffer::minimizeMemoryUsage() {
    // Keeps four spare bytes; a failed shrink is ignored, since the larger block still holds the
    // content.
    if (uint64_t(m_capacity) > uint64_t(m_size) + 4) reallocate(m_size + 4);
}

// Writing into a borrowed block would change memory that belongs to someone else.
bool DataBuffer::makeOwned() {
    if (!m_borrowed) return true;
    // A borrowed block of capacity 0 still gets a 1-byte owned block, since reallocate refuses 0.
    return reallocate(m_capacity ? m_capacity : 1);
}

bool DataBuffer::expandBuffer(uint32_t request, uint32_t smallestStep) {
    // Refused before any allocation when the final size cannot be a uint32_t.
    if (uint64_t(m_size) + request > kMaxSize) return false;
    if (reallocate(clampSize(grownCapacity(m_size, request, smallestStep)))) return true;
    // Falls back to just the needed room plus kRetrySlack when the generous size cannot be
    // allocated.
    return reallocate(clampSize(uint64_t(m_size) + request + kRetrySlack));
}

bool DataBuffer::growFor(uint32_t request, uint32_t smallestStep) {
    // Content that fits still needs makeOwned, so a write never lands in borrowed memory.
    if (uint64_t(m_size) + request > m_capacity) return expandBuffer(request, smallestStep);
    return makeOwned();
}

// Room for exactly n more bytes: a buffer that is short becomes a block of size + n.
bool DataBuffer::makeExactRoom(uint32_t n) {
    if (uint64_t(m_size) + n > kMaxSize) return false;
    // No extra slack here, unlike growFor: the new capacity is exactly size + n.
    if (uint64_t(m_size) + n > m_capacity) return reallocate(m_size + n);
    return makeOwned();
}

bool DataBuffer::append(const void* bytes, uint32_t n) { return appendBytes(bytes, n, false); }

bool DataBuffer::appendExact(const void* bytes, uint32_t n) { return appendBytes(bytes, n, true); }

bool DataBuffer::appendBytes(const void* bytes, uint32_t n, bool exactGrowth) {
    checkValid();
    if (!bytes || n == 0) return true;
    const bool own = overlaps(bytes, m_data, m_size);   // growing moves this buffer's bytes
    // The offset is recorded because growing may move the block and leave the old source pointer
    // dangling.
    const size_t offset = own ? size_t(static_cast<const unsigned char*>(bytes) - m_data) : 0;
    if (!(exactGrowth ? makeExactRoom(n) : growFor(n, kSmallestStep))) return false;
    if (own) bytes = m_data + offset;
    // memmove because the source may lie inside this buffer's own block.
    std::memmove(m_data + m_size, bytes, n);
    m_size += n;
    return true;
}

bool DataBuffer::appendChar(unsigned char b) {
    checkValid();
    // Grows before writing, so on failure nothing is written and the size is unchanged.
    if (!growFor(1, kCharStep)) return false;
    m_data[m_size++] = b;
    return true;
}

bool DataBuffer::appendCharN(unsigned char b, uint32_t n) {
    checkValid();
    if (n == 0) return true;
    if (!growFor(n, kCharStep)) return false;
    std::memset(m_data + m_size, b, n);
    m_size += n;
    return true;
}

bool DataBuffer::appendBuffer(const DataBuffer& other) { return append(other.m_data, other.m_size); }

bool DataBuffer::appendSb(const StringBuffer& sb) { return append(sb.getString(), sb.getSize()); }

bool DataBuffer::appendStr(const char* str) { return append(str, strLenSafe(str)); }

bool DataBuffer::appendRange(const DataBuffer& other, uint32_t offset, uint32_t n) {
    checkValid();
    // An offset at or past the other buffer's end adds nothing and still succeeds.
    if (offset >= other.m_size) return true;
    const uint32_t available = other.m_size - offset;
    // Copies what remains when n runs past the end: size 10, offset 7, n 5 appends 3 bytes.
    return append(other.m_data + offset, n < available ? n : available);
}

bool DataBuffer::appendUint32Le(uint32_t v) {
    unsigned char bytes[4];
    writeUint32(true, v, bytes);
    // All four bytes are appended, or none.
    return append(bytes, 4);
}

bool DataBuffer::appendUtf16Z(const char16_t* s) { return appendZeroTerminated(*this, s); }

bool DataBuffer::appendUtf32Z(const char32_t* s) { return appendZeroTerminated(*this, s); }

uint32_t DataBuffer::appendUcs2AsUtf8(char16_t unit) {
    unsigned char bytes[3];
    uint32_t n;
    // One UTF-16 unit as 1 to 3 bytes with no surrogate pairing: 0xE9 gives C3 A9, and 0x20AC
    // gives E2 82 AC.
    if (unit < 0x80) {
        bytes[0] = static_cast<unsigned char>(unit);
        n = 1;
    } else if (unit < 0x800) {
        bytes[0] = static_cast<unsigned char>(0xC0 | (unit >> 6));
        bytes[1] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        n = 2;
    } else {
        bytes[0] = static_cast<unsigned char>(0xE0 | (unit >> 12));
        bytes[1] = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        n = 3;
    }
    // Growing after encoding means a failure returns 0 with nothing appended.
    if (!growFor(n, kUtf8UnitStep)) return 0;
    std::memcpy(m_data + m_size, bytes, n);
    m_size += n;
    return n;
}

bool DataBuffer::prepend(const void* bytes, uint32_t n) {
    checkValid();
    if (!bytes || n == 0) return true;
    if (uint64_t(m_size) + n > kMaxSize) return false;
    DataBuffer copy;
    // A source inside this buffer would move or be overwritten by the shift, so it is copied out
    // first.
    if (overlaps(bytes, m_data, m_size)) {
        if (!copy.append(bytes, n)) return false;
        bytes = copy.m_data;
    }
    // ensureBuffer may succeed without copying a borrowed block, so makeOwned must follow before
    // the writes.
    if (!ensureBuffer(m_size + n) || !makeOwned()) return false;
    // The content moves up by n before the new bytes fill the front; memmove handles the overlap.
    std::memmove(m_data + n, m_data, m_size);
    std::memcpy(m_data, bytes, n);
    m_size += n;
    return true;
}

// Drops n bytes from the end; an n larger than the size empties the buffer.
void DataBuffer::shorten(uint32_t n) { m_size = n >= m_size ? 0 : m_size - n; }

void DataBuffer::removeHead(uint32_t n) {
    checkValid();
    if (n >= m_size) {
        clear();
        return;
    }
    if (m_borrowed) {   // step past the head instead of writing into the owner's memory
        // The start moves forward by n and the capacity shrinks to match, so the block's end stays
        // where it was.
        adopt(m_data + n, m_size - n, m_capacity - n, true);
        return;
    }
    std::memmove(m_data, m_data + n, m_size - n);
    m_size -= n;
}

void DataBuffer::removeChunk(int32_t pos, int32_t n) {
    checkValid();
    // A negative position or length, or a position past the end, leaves the content unchanged.
    if (pos < 0 || n <= 0 || uint32_t(pos) >= m_size) return;
    const uint32_t start = uint32_t(pos);
    // A chunk reaching the end only lowers the size, so no copy is needed even for a borrowed
    // block.
    if (uint64_t(start) + uint32_t(n) >= m_size) {
        m_size = start;
        return;
    }
    if (!makeOwned()) return;
    // Example: size 10, pos 2, n 3 moves bytes 5..9 down to 2 and leaves size 7.
    std::memmove(m_data + start, m_data + start + n, m_size - start - n);
    m_size -= uint32_t(n);
}

bool DataBuffer::equals(const DataBuffer& other) const {
    // Two empty buffers are equal whatever their block pointers are.
    return m_size == other.m_size && (m_size == 0 || std::memcmp(m_data, other.m_data, m_size) == 0);
}

bool DataBuffer::equalsBytes(const void* bytes, uint32_t n) const {
    if (n != m_size) return false;
    if (n == 0) return true;
    // A null source matches only an empty buffer.
    return bytes && std::memcmp(m_data, bytes, n) == 0;
}

bool DataBuffer::containsChar(unsigned char b) const {
    return m_size && std::memchr(m_data, b, m_size) != nullptr;
}

const unsigned char* DataBuffer::findBytes(const void* bytes, uint32_t n) const {
    return findBytesIn(m_data, m_size, bytes, n);
}

const unsigned char* DataBuffer::findBytesIn(const void* range, uint32_t rangeLength, const void* bytes,
                                             uint32_t n) {
    // Null for an empty pattern or one longer than the range; memmem does the search.
    if (!range || !bytes || n == 0 || n > rangeLength) return nullptr;
    return static_cast<const unsigned char*>(memmem(range, rangeLength, bytes, n));
}

bool DataBuffer::findSubstring(const char* str, uint32_t start, uint32_t span, uint32_t& pos) const {
    // pos is set to start even on failure, and a hit gives its offset from the start of the
    // buffer, not from start.
    pos = start;
    if (!str || start >= m_size) return false;
    const uint32_t rest = m_size - start;
    // A span of 0 or one beyond the end searches to the end: size 10, start 4, span 0 searches 6
    // bytes.
    const uint32_t searched = span == 0 || span > rest ? rest : span;
    const uint32_t n = strLenSafe(str);
    if (searched < n) return false;
    const auto* hit = reinterpret_cast<const unsigned char*>(
        memFindStr(reinterpret_cast<const char*>(m_data + start), searched, str));
    if (!hit) return false;
    pos = uint32_t(hit - m_data);
    return true;
}

bool DataBuffer::containsSubstring(const char* str, uint32_t span) const {
    uint32_t pos;
    return findSubstring(str, 0, span, pos);
}

uint32_t DataBuffer::replaceAllOccurrences(const void* pattern, uint32_t patternLength, const void* with,
                                           uint32_t withLength) {
    // The return value is the number of replacements; 0 also covers no pattern, an empty buffer
    // and a failure.
    if (!pattern || patternLength == 0 || m_size == 0) return 0;
    if (!with) withLength = 0;
    // Count first so the result is built in one block of its final size.
    uint32_t count = 0;
    const unsigned char* end = m_data + m_size;
    // Each search resumes after the previous match, so matches never overlap: "aa" in "aaa" counts
    // once.
    for (const unsigned char* p = findBytes(pattern, patternLength); p;
         p = findBytesIn(p + patternLength, uint32_t(end - p - patternLength), pattern, patternLength)) {
        ++count;
    }
    if (count == 0) return 0;
    // Example: size 10, two 2-byte matches, a 5-byte replacement gives 10 - 4 + 10 = 16.
    const uint64_t resultSize = uint64_t(m_size) - uint64_t(count) * patternLength + uint64_t(count) * withLength;
    if (resultSize > kMaxSize) return 0;
    DataBuffer result;
    // The result takes the secure flag, so the copy is treated as secret too.
    result.m_secure = m_secure;
    if (resultSize && !result.reallocate(uint32_t(resultSize))) return 0;
    const unsigned char* from = m_data;
    for (uint32_t i = 0; i < count; ++i) {
        // Repeats the counting search from the same points, so each of the count searches finds a
        // match.
        const unsigned char* hit = findBytesIn(from, uint32_t(end - from), pattern, patternLength);
        result.append(from, uint32_t(hit - from));
        result.append(with, withLength);
        from = hit + patternLength;
    }
    result.append(from, uint32_t(end - from));
    // Replaces the content in one step; the old block is released (wiped when secure) by
    // takeBuffer.
    takeBuffer(result);
    return count;
}

void DataBuffer::reverseBytes() {
    if (m_size < 2 || !makeOwned()) return;
    // Reverses the whole content in place.
    for (uint32_t i = 0, j = m_size - 1; i < j; ++i, --j) std::swap(m_data[i], m_data[j]);
}

void DataBuffer::byteSwap21() {
    if (m_size < 2 || !makeOwned()) return;
    // Swaps each byte pair; an odd last byte stays where it is.
    for (uint32_t i = 0; i + 1 < m_size; i += 2) std::swap(m_data[i], m_data[i + 1]);
}

void DataBuffer::byteSwap4321() {
    if (m_size < 2 || !makeOwned()) return;
    uint32_t i = 0;
    for (; i + 3 < m_size; i += 4) {
        std::swap(m_data[i], m_data[i + 3]);
        std::swap(m_data[i + 1], m_data[i + 2]);
    }
    const uint32_t rest = m_size - i;
    // A tail of 2 bytes is swapped and a tail of 3 has its outer bytes swapped; a single last byte
    // is untouched.
    if (rest == 2) std::swap(m_data[i], m_data[i + 1]);
    if (rest == 3) std::swap(m_data[i], m_data[i + 2]);
}

bool DataBuffer::setToXor(const DataBuffer& a, const DataBuffer& b) {
    if (a.m_size != b.m_size) return false;
    const uint32_t n = a.m_size;
    if (n == 0) {
        clear();
        return true;
    }
    // Built in a new block before the old one is released, so a or b may be this buffer.
    unsigned char* block = newUcharArray(n);
    if (!block) return false;
    for (uint32_t i = 0; i < n; ++i) block[i] = a.m_data[i] ^ b.m_data[i];
    releaseBlock();
    // The capacity is exactly n, and the secure flag stays as it was.
    adopt(block, n, n, false);
    return true;
}

bool DataBuffer::is7bit(uint32_t n) const {
    // n of 0, or beyond the size, checks the whole content; an empty buffer is 7-bit.
    const uint32_t count = n == 0 || n > m_size ? m_size : n;
    for (uint32_t i = 0; i < count; ++i) {
        if (m_data[i] & 0x80) return false;
    }
    return true;
}
